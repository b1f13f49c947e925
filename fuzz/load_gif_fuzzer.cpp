// load_gif_fuzzer.cpp: the loader and the animation registry under arbitrary
// input, as a libFuzzer target (and, linked with replay_main.cpp, as a plain
// program that replays a corpus).
//
// Every input is written to a temporary file and loaded with load_gif(),
// and loaded again in place with load_memory_gif() (the fuzzer's buffer is
// exactly the input's size, so a read past its end is a finding of
// AddressSanitizer). Whatever the bytes, the result must be a bitmap or
// NULL, and the same one both ways, palette included; a bitmap is then
// taken through every registry call, and the invariants that hold for any
// loaded GIF are checked with abort() so that a breach is a finding. The
// frame-by-frame reader reads the same bytes and must give what the load
// gave. Finally what was decoded is encoded again (save_gif_animation_pf()
// into memory) and decoded again: the same frames, delays and loop count.
// The colour depth of the frames and whether a palette is passed follow
// from the input's length, so each input is a file exactly as written.
#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "fuzz_support.h"
#include "gif_writer.h"
#include "gifanim.h"
#include "loaded_gif.h"
#include "memory_packfile.h"

namespace {

void check(bool condition, const char* what) { fuzz_support::check("load_gif_fuzzer", condition, what); }

void start_allegro_once() {
  if (!fuzz_support::start_allegro_once("load_gif_fuzzer")) return;
  // A few bytes can ask for many full-screen frames; the loader must then
  // fail cleanly at this limit. Kept low so that such inputs stay well
  // inside the fuzzer's memory and time limits: filling fresh memory is
  // what they spend their time on.
  gif_set_frame_memory_limit(std::size_t{64} << 20);
}

// True when a and b hold the same pixels at the same depth.
bool same_pixels(BITMAP* a, BITMAP* b) {
  if (a->w != b->w || a->h != b->h || bitmap_color_depth(a) != bitmap_color_depth(b)) return false;
  const std::size_t row = static_cast<std::size_t>(a->w) * static_cast<std::size_t>((bitmap_color_depth(a) + 7) / 8);
  for (int y = 0; y < a->h; ++y) {
    if (std::memcmp(a->line[y], b->line[y], row) != 0) return false;
  }
  return true;
}

// True when two loads gave the same: both NULL, or the same frames with the
// same delays.
bool same_result(BITMAP* a, BITMAP* b) {
  if (!a || !b) return a == b;
  const int count = gif_frame_count(a);
  if (count != gif_frame_count(b)) return false;
  if (count < 0) return same_pixels(a, b);
  std::vector<int> da(static_cast<std::size_t>(count)), db(static_cast<std::size_t>(count));
  gif_frame_delays(a, da.data());
  gif_frame_delays(b, db.data());
  if (da != db) return false;
  for (int i = 0; i < count; ++i) {
    gif_test::gif_ptr fa(gif_copy_frame(a, i)), fb(gif_copy_frame(b, i));
    if (!fa || !fb || !same_pixels(fa.get(), fb.get())) return false;
  }
  return true;
}

// Walks an animation through every registry call.
void exercise_animation(BITMAP* bmp, int count) {
  check(count >= 2, "an animation has two or more frames");
  std::vector<int> delays(static_cast<std::size_t>(count), -1);
  check(gif_frame_delays(bmp, delays.data()) == 1, "gif_frame_delays answers for an animation");
  for (int d : delays) check(d >= 0 && d <= 65535, "delays are 16-bit values");
  for (int i = 0; i < count; ++i) {
    gif_test::gif_ptr copy(gif_copy_frame(bmp, i));
    check(copy != nullptr, "every frame can be copied");
    check(copy->w == bmp->w && copy->h == bmp->h, "a frame copy has the display's size");
    check(bitmap_color_depth(copy.get()) == bitmap_color_depth(bmp), "a frame copy has the display's depth");
    check(gif_frame_count(copy.get()) == -1, "a frame copy is no animation");
  }
  check(gif_copy_frame(bmp, -1) == nullptr && gif_copy_frame(bmp, count) == nullptr,
        "out-of-range frame indices give NULL");
  gif_rewind(bmp);
  check(gif_finished(bmp) == 0, "a rewound animation has not finished");
  for (int i = 0; i < 3; ++i) gif_update();
  int finished = gif_finished(bmp);
  check(finished == 0 || finished == 1, "gif_finished answers 0 or 1");
  check(gif_frame_count(bmp) == count, "the frame count stays");
}

// The frame-by-frame reader on the same bytes: it opens exactly when the
// GIF holds a frame that a load could make (a load refused only by the
// frame memory limit still opens a reader), gives exactly the frames it
// counted, and gives the loaded frames and delays where the load made them.
// Its colour tables start from zeros, as a load's without a palette do: the
// pixels beyond the tables' length are compared only with such a load.
void check_reader(const std::uint8_t* data, std::size_t size, BITMAP* loaded, bool same_start) {
  GIF_READER* r = open_memory_gif_reader(data, static_cast<int>(size));
  if (!r) {
    check(loaded == nullptr, "a GIF that loads opens a reader");
    return;
  }
  const int count = gif_reader_frame_count(r);
  check(count >= 1, "an open reader counts one frame or more");
  std::vector<int> delays(static_cast<std::size_t>(count), -1);
  check(gif_reader_frame_delays(r, delays.data()) == 1, "an open reader gives its delays");
  const int loaded_count = loaded ? gif_frame_count(loaded) : 0;
  if (loaded) {
    check(loaded_count == (count == 1 ? -1 : count), "the reader counts the frames that the load makes");
    if (loaded_count > 0) {
      std::vector<int> loaded_delays(static_cast<std::size_t>(count));
      gif_frame_delays(loaded, loaded_delays.data());
      check(delays == loaded_delays, "the reader's delays are the load's");
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    int given = 0;
    for (BITMAP* frame; (frame = gif_reader_next_frame(r, nullptr, nullptr, nullptr)); ++given) {
      check(frame->w == gif_reader_width(r) && frame->h == gif_reader_height(r), "a frame has the screen's size");
      if (loaded && same_start && pass == 0) {
        gif_test::gif_ptr copy(loaded_count > 0 ? gif_copy_frame(loaded, given) : nullptr);
        check(same_pixels(frame, loaded_count > 0 ? copy.get() : loaded), "the reader's frames are the load's");
      }
    }
    check(given == count, "the reader gives every frame it counted, and no more");
    check(gif_reader_frame_index(r) == count, "the index stands at the end");
    check(gif_reader_rewind(r) == 0, "a reader of memory rewinds");
  }
  close_gif_reader(r);
  check(gif_reader_frame_count(r) == -1, "a closed reader answers nothing");
}

// Encodes what was loaded and loads it again at the same depth: the writer
// must give back every frame exactly (a frame that came from a GIF has at
// most 256 colours, and its colours are ones that the loader's 6-bit
// palette reading gives back), with its delay and the loop count. 8-bit
// animations are passed over: the indices of their frames mean palettes
// that the animation does not keep.
void check_reencoding(BITMAP* bmp, const RGB* pal) {
  const int count = gif_frame_count(bmp);
  if (bitmap_color_depth(bmp) == 8 && count >= 0) return;
  gif_test::memory_packfile out;
  check(out.get() != nullptr, "a memory packfile can be made");
  check(save_gif_animation_pf(out.get(), bmp, pal) == 0, "what was loaded can be saved");
  const std::vector<std::uint8_t>& bytes = out.bytes();
  gif_test::gif_ptr again(load_memory_gif(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  check(same_result(bmp, again.get()), "what was saved loads as it was");
  check(gif_loop_count(bmp) == gif_loop_count(again.get()), "the loop count survives saving");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#if defined(GIFANIM_LIBFUZZER)
  // While fuzzing, logical screens of more than a million pixels are passed
  // over. Such an input spends its time filling fresh memory with the
  // canvas and the frames (up to seconds under the sanitizers), which
  // starves the search through the parser and the decoder. Large screens
  // are covered by tests/fuzz_regression_test.cpp, and the replay program
  // runs every input whole.
  constexpr long max_fuzzed_screen = 1L << 20;
  if (size >= 10 && static_cast<long>(data[6] | data[7] << 8) * (data[8] | data[9] << 8) > max_fuzzed_screen) {
    return 0;
  }
#endif
  start_allegro_once();
  static const int depths[] = {8, 15, 16, 24, 32};
  set_color_depth(depths[size % 5]);

  // The input as a file of its own, removed when it goes.
  std::optional<gif_test::temp_file> file;
  try {
    file.emplace(gif_test::bytes(data, data + size));
  } catch (const std::exception&) {
    return 0;  // no room for the file: nothing to load
  }

  PALETTE pal, memory_pal;
  for (int i = 0; i < PAL_SIZE; ++i) pal[i] = memory_pal[i] = RGB{1, 2, 3, 4};
  bool with_palette = (size / 5) % 2 == 1;
  gif_test::gif_ptr loaded(load_gif(file->path(), with_palette ? pal : nullptr));
  BITMAP* bmp = loaded.get();
  {
    gif_test::gif_ptr from_memory(
        load_memory_gif(data, static_cast<int>(size), with_palette ? memory_pal : nullptr));
    check(same_result(bmp, from_memory.get()), "load_memory_gif gives what load_gif gives");
    check(std::memcmp(pal, memory_pal, sizeof pal) == 0, "load_memory_gif writes the palette as load_gif does");
  }
  check_reader(data, size, bmp, !with_palette);
  if (!bmp) return 0;

  check(bmp->w > 0 && bmp->h > 0, "a loaded bitmap has an area");
  int count = gif_frame_count(bmp);
  if (count == -1) {
    int delay = -7;
    check(gif_frame_delays(bmp, &delay) == 0 && delay == -7, "no delays for a plain bitmap");
    check(gif_copy_frame(bmp, 0) == nullptr, "no frame copy of a plain bitmap");
    check(gif_finished(bmp) == 1, "a plain bitmap counts as finished");
  } else {
    exercise_animation(bmp, count);
  }
  check_reencoding(bmp, with_palette ? pal : nullptr);
  return 0;
}
