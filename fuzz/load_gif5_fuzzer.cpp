// load_gif5_fuzzer.cpp: the Allegro 5 add-on's loaders and reader under
// arbitrary input, as a libFuzzer target (and, linked with replay_main.cpp,
// as a plain program that replays a corpus). A program of its own, apart
// from load_gif_fuzzer: Allegro 4 and Allegro 5 both export internal
// functions of the same names (_al_rand, _al_sane_realloc...), so the two
// are not linked into one program.
//
// Every input is loaded from memory, in place (the fuzzer's buffer is
// exactly the input's size, so a read past its end is a finding of
// AddressSanitizer): with al_load_gif_animation_memory(), again through a
// memory ALLEGRO_FILE with al_load_gif_animation_f() (the file left
// standing within the input), with al_load_bitmap_f() (the first frame,
// after al_identify_bitmap_f() has said whether the input is a GIF), and
// frame by frame with a reader.
// Whatever the bytes, each gives a result or NULL, never a crash; and the
// results agree: the same frames pixel for pixel, the same delays and loop
// count; the reader opens whenever the animation loads, gives exactly the
// frames it counted and gives them again after a rewind. The frame clock's
// answers are checked against the delays. A broken invariant calls
// abort(), so that the fuzzer keeps the input as a finding. Memory
// bitmaps throughout: no display.
#include <allegro5/allegro.h>
#include <allegro5/allegro_memfile.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gifanim5.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "load_gif5_fuzzer: broken invariant: %s\n", what);
    std::abort();
  }
}

void start_allegro_once() {
  static bool started = false;
  if (started) return;
  started = true;
  check(al_init(), "Allegro 5 starts without a display");
  check(al_init_gifanim_addon(), "the add-on starts");
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
}

struct animation_deleter {
  void operator()(ALLEGRO_GIF_ANIMATION* a) const { al_destroy_gif_animation(a); }
};
using animation_ptr = std::unique_ptr<ALLEGRO_GIF_ANIMATION, animation_deleter>;
struct reader_closer {
  void operator()(ALLEGRO_GIF_READER* r) const { al_close_gif_reader(r); }
};
using reader_ptr = std::unique_ptr<ALLEGRO_GIF_READER, reader_closer>;
struct bitmap_deleter {
  void operator()(ALLEGRO_BITMAP* b) const { al_destroy_bitmap(b); }
};
using bitmap_ptr = std::unique_ptr<ALLEGRO_BITMAP, bitmap_deleter>;
struct file_closer {
  void operator()(ALLEGRO_FILE* f) const { al_fclose(f); }
};
using file_ptr = std::unique_ptr<ALLEGRO_FILE, file_closer>;

// A memory ALLEGRO_FILE over the input, read only (the memfile add-on
// neither copies nor writes the bytes).
file_ptr open_input(const std::uint8_t* data, std::size_t size) {
  return file_ptr(al_open_memfile(const_cast<std::uint8_t*>(data), static_cast<int64_t>(size), "r"));
}

// The pixels of a bitmap as bytes R, G, B, A, row after row.
std::vector<std::uint8_t> pixels_of(ALLEGRO_BITMAP* bmp) {
  const int w = al_get_bitmap_width(bmp), h = al_get_bitmap_height(bmp);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  ALLEGRO_LOCKED_REGION* region = al_lock_bitmap(bmp, ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, ALLEGRO_LOCK_READONLY);
  check(region != nullptr, "a memory bitmap locks");
  for (int y = 0; y < h; ++y) {
    std::memcpy(out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4,
                static_cast<const std::uint8_t*>(region->data) + static_cast<std::ptrdiff_t>(y) * region->pitch,
                static_cast<std::size_t>(w) * 4);
  }
  al_unlock_bitmap(bmp);
  return out;
}

bool same_pixels(ALLEGRO_BITMAP* a, ALLEGRO_BITMAP* b) {
  return al_get_bitmap_width(a) == al_get_bitmap_width(b) && al_get_bitmap_height(a) == al_get_bitmap_height(b) &&
         pixels_of(a) == pixels_of(b);
}

// True when two animations hold the same frames, delays and loop count.
bool same_animation(const ALLEGRO_GIF_ANIMATION* a, const ALLEGRO_GIF_ANIMATION* b) {
  if (!a || !b) return a == b;
  const int count = al_get_gif_frame_count(a);
  if (count != al_get_gif_frame_count(b) || al_get_gif_loop_count(a) != al_get_gif_loop_count(b)) return false;
  for (int i = 0; i < count; ++i) {
    if (al_get_gif_frame_delay(a, i) != al_get_gif_frame_delay(b, i)) return false;
    if (!same_pixels(al_get_gif_frame(a, i), al_get_gif_frame(b, i))) return false;
  }
  return true;
}

// What holds for any animation that loads: its frames, delays and frame
// clock.
void check_animation(ALLEGRO_GIF_ANIMATION* anim) {
  const int count = al_get_gif_frame_count(anim);
  const int w = al_get_gif_animation_width(anim), h = al_get_gif_animation_height(anim);
  check(count >= 1, "an animation has a frame");
  check(w >= 1 && h >= 1 && w <= 65535 && h <= 65535, "an animation has an area");
  const int loops = al_get_gif_loop_count(anim);
  check(loops >= -1 && loops <= 65535, "the loop count is -1 or a 16-bit value");
  double length = 0;
  for (int i = 0; i < count; ++i) {
    ALLEGRO_BITMAP* frame = al_get_gif_frame(anim, i);
    check(frame != nullptr, "every frame is there");
    check(al_get_bitmap_width(frame) == w && al_get_bitmap_height(frame) == h, "a frame has the screen's size");
    const int delay = al_get_gif_frame_delay(anim, i);
    check(delay >= 0 && delay <= 65535, "delays are 16-bit values");
    const double duration = al_get_gif_frame_duration(anim, i);
    check(std::abs(duration - (delay <= 1 ? 0.1 : delay / 100.0)) < 1e-9, "a frame plays for its delay, 0 and 1 as 0.1 s");
    length += duration;
  }
  check(al_get_gif_frame(anim, -1) == nullptr && al_get_gif_frame(anim, count) == nullptr,
        "out-of-range frame indices give NULL");
  check(al_get_gif_frame_delay(anim, count) == -1, "an out-of-range delay is -1");
  check(std::abs(al_get_gif_animation_length(anim) - length) < 1e-6, "the length is the sum of the durations");
  check(al_get_gif_frame_index_at(anim, -1.0) == 0 && al_get_gif_frame_index_at(anim, 0.0) == 0,
        "frame 0 shows at the start");
  // Halfway through each frame's time of the first play, that frame shows.
  double start = 0;
  for (int i = 0; i < count; ++i) {
    const double duration = al_get_gif_frame_duration(anim, i);
    check(al_get_gif_frame_index_at(anim, start + duration / 2) == i, "each frame shows within its time");
    start += duration;
  }
  // Played once, it ends on its last frame.
  al_set_gif_animation_plays(anim, 1);
  check(al_is_gif_animation_finished(anim, length + 1), "played once, it finishes after its length");
  check(!al_is_gif_animation_finished(anim, length / 2), "played once, it has not finished halfway");
  check(al_get_gif_frame_index_at(anim, length * 3 + 1) == count - 1, "after its plays, the last frame shows");
  al_set_gif_animation_plays(anim, 0);
  check(!al_is_gif_animation_finished(anim, length * 1000 + 1), "played for ever, it never finishes");
  al_set_gif_animation_plays(anim, ALLEGRO_GIF_PLAYS_FROM_FILE);
}

// The reader on the same bytes: it opens when the animation loads, counts
// the same frames with the same delays and loop count, gives exactly that
// many, equal to the animation's, and gives them again after a rewind.
void check_reader(const std::uint8_t* data, std::size_t size, const ALLEGRO_GIF_ANIMATION* anim) {
  reader_ptr reader(al_open_gif_reader_memory(data, size));
  if (!reader) {
    check(anim == nullptr, "a GIF that loads opens a reader");
    return;
  }
  ALLEGRO_GIF_READER* r = reader.get();
  const int count = al_get_gif_reader_frame_count(r);
  const int w = al_get_gif_reader_width(r), h = al_get_gif_reader_height(r);
  check(count >= 1, "an open reader counts a frame or more");
  for (int i = 0; i < count; ++i) {
    const int delay = al_get_gif_reader_frame_delay(r, i);
    check(delay >= 0 && delay <= 65535, "the reader's delays are 16-bit values");
  }
  check(al_get_gif_reader_frame_delay(r, count) == -1, "the reader's out-of-range delay is -1");
  if (anim) {
    check(count == al_get_gif_frame_count(anim), "the reader counts the animation's frames");
    check(w == al_get_gif_animation_width(anim) && h == al_get_gif_animation_height(anim),
          "the reader has the animation's size");
    check(al_get_gif_reader_loop_count(r) == al_get_gif_loop_count(anim), "the reader has the animation's loop count");
    for (int i = 0; i < count; ++i) {
      check(al_get_gif_reader_frame_delay(r, i) == al_get_gif_frame_delay(anim, i),
            "the reader's delays are the animation's");
    }
  }
  bitmap_ptr into(al_create_bitmap(w, h));
  if (!into) return;  // no room for a frame: nothing more to compare
  for (int pass = 0; pass < 2; ++pass) {
    int given = 0;
    int delay = -7;
    while (al_read_gif_frame(r, into.get(), &delay)) {
      check(given < count, "the reader gives no more frames than it counted");
      check(delay == al_get_gif_reader_frame_delay(r, given), "a frame comes with its delay");
      if (anim) check(same_pixels(into.get(), al_get_gif_frame(anim, given)), "the reader's frames are the animation's");
      ++given;
      check(al_get_gif_reader_position(r) == given, "the position follows the frames read");
    }
    // A frame that fails to decode ends the reading early; an animation
    // that loaded has every frame.
    if (anim) check(given == count, "the reader gives every frame of an animation that loads");
    check(al_rewind_gif_reader(r), "a reader of memory rewinds");
    check(al_get_gif_reader_position(r) == 0, "a rewound reader stands at frame 0");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#if defined(GIFANIM_LIBFUZZER)
  // While fuzzing, logical screens of more than a million pixels are passed
  // over, as load_gif_fuzzer does: they spend their time filling fresh
  // memory. So are animations whose frames together hold more than 4
  // million pixels (the add-on has no frame memory limit, and each frame
  // is loaded, copied and compared several times here): only the reader,
  // in the memory of a frame, reads those. The replay program runs every
  // input whole.
  constexpr long max_fuzzed_screen = 1L << 20;
  constexpr long max_fuzzed_frames = 1L << 22;  // pixels, all frames together
  if (size >= 10 && static_cast<long>(data[6] | data[7] << 8) * (data[8] | data[9] << 8) > max_fuzzed_screen) {
    return 0;
  }
  start_allegro_once();
  {
    reader_ptr counter(al_open_gif_reader_memory(data, size));
    if (counter && static_cast<long>(al_get_gif_reader_frame_count(counter.get())) *
                           al_get_gif_reader_width(counter.get()) * al_get_gif_reader_height(counter.get()) >
                       max_fuzzed_frames) {
      counter.reset();
      check_reader(data, size, nullptr);
      return 0;
    }
  }
#endif
  start_allegro_once();

  animation_ptr anim(al_load_gif_animation_memory(data, size));
  if (anim) check_animation(anim.get());

  // The same through a memory ALLEGRO_FILE (which cannot be of 0 bytes).
  if (size > 0) {
    file_ptr file = open_input(data, size);
    check(file != nullptr, "a memory file opens");
    animation_ptr from_file(al_load_gif_animation_f(file.get()));
    check(same_animation(anim.get(), from_file.get()), "al_load_gif_animation_f gives what the memory load gives");
    const int64_t at = al_ftell(file.get());
    check(at >= 0 && static_cast<std::size_t>(at) <= size, "the file stands within the input");
  }

  // The first frame through Allegro's own loader.
  if (size > 0) {
    file_ptr file = open_input(data, size);
    check(file != nullptr, "a memory file opens");
    const char* kind = al_identify_bitmap_f(file.get());
    const bool signature = size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
    check(signature == (kind != nullptr && std::strcmp(kind, ".gif") == 0), "a GIF is known by its signature");
    check(al_fseek(file.get(), 0, ALLEGRO_SEEK_SET), "a memory file seeks");
    bitmap_ptr first(al_load_bitmap_f(file.get(), ".gif"));
    if (anim) {
      check(first != nullptr, "an animation that loads has a first frame that loads");
      check(same_pixels(first.get(), al_get_gif_frame(anim.get(), 0)), "al_load_bitmap_f gives frame 0");
    }
  }

  check_reader(data, size, anim.get());
  return 0;
}
