// gif_saver.cpp: the public savers, the animation writer object and
// save_gif_animation().
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "allegro_ptr.h"
#include "failure.h"
#include "frame_writer.h"
#include "gif_encoder.h"
#include "gifanim.h"
#include "indexed_still.h"
#include "key_converter.h"
#include "packfile_sink.h"
#include "palette_colours.h"
#include "whole_file.h"

namespace gifanim {

namespace {

// The library's temporary files: .gifanim-PID-N.tmp.
constexpr char temp_kind[] = "gifanim";

bool valid_size(int w, int h) noexcept { return w > 0 && h > 0 && w <= gif_max_side && h <= gif_max_side; }
bool can_save(const BITMAP* bmp) noexcept { return bmp && valid_size(bmp->w, bmp->h); }

// Why a bitmap could not be turned into colours: a depth Allegro has not,
// else no memory for the copy of a video or system bitmap.
failure unconvertible(BITMAP* bmp) noexcept {
  const int depth = bitmap_color_depth(bmp);
  const bool known = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
  return known ? failure::out_of_memory : failure::bad_depth;
}

// Reports a write that failed: for a file, with the system's reason where
// the write left one in errno (cleared before the writing began); into
// memory, memory ran out.
void report_write_failure(bool into_memory) noexcept {
  if (into_memory) {
    report(failure::out_of_memory);
  } else {
    report(failure::write_failed, errno);
  }
}

// Reports why a file could not be made or named: the system's reason, or
// that the name is held by something other than a regular file.
void report_file_failure(failure what, const base::whole_file& file) noexcept {
  if (file.error() == base::whole_file::not_regular_file) {
    report(failure::not_regular_file);
  } else {
    report(what, file.error());
  }
}

// An 8-bit bitmap keeps its indices: the global colour table is the
// palette (pal, or the current one when pal is null), and with
// transparency index 0, the mask colour, is the transparent index. A bitmap
// that is not a memory bitmap, or whose rows are not evenly spaced, is read
// from a memory copy.
void encode_indexed(gif_output& out, BITMAP* bmp, const RGB* pal, bool transparency) {
  bitmap_ptr copy;
  BITMAP* src = bmp;
  const std::ptrdiff_t pitch = bmp->h > 1 ? bmp->line[1] - bmp->line[0] : 0;
  bool even = is_memory_bitmap(bmp);
  for (int y = 1; even && y < bmp->h; ++y) even = bmp->line[y] == bmp->line[0] + y * pitch;
  if (!even) {
    copy.reset(create_bitmap_ex(8, bmp->w, bmp->h));
    if (!copy) throw std::bad_alloc();
    blit(bmp, copy.get(), 0, 0, 0, 0, bmp->w, bmp->h);
    src = copy.get();
  }
  const RGB* p = pal ? pal : _current_palette;
  gif_colour colours[PAL_SIZE];
  for (int i = 0; i < PAL_SIZE; ++i) colours[i] = palette_colour(p[i]);
  indexed_picture picture;
  picture.width = src->w;
  picture.height = src->h;
  picture.indices = src->line[0];
  picture.pitch = src->h > 1 ? src->line[1] - src->line[0] : 0;
  picture.colours = colours;
  picture.colour_count = PAL_SIZE;
  picture.transparent = transparency ? bitmap_mask_color(src) : -1;
  write_indexed_still(out, picture);
}

// Writes bmp as a still GIF; false, reported, when a write fails or the
// bitmap's depth is none of Allegro's.
bool encode_still(byte_sink& sink, BITMAP* bmp, const RGB* pal, int flags, bool into_memory = false) {
  const bool transparency = (flags & GIF_SAVE_TRANSPARENT) != 0;
  errno = 0;
  if (bitmap_color_depth(bmp) == 8) {
    gif_output out(sink);
    encode_indexed(out, bmp, pal, transparency);
    if (out.flush()) return true;
    report_write_failure(into_memory);
    return false;
  }
  frame_options options;
  options.still = true;
  options.dither = (flags & GIF_SAVE_DITHER) != 0;
  auto writer = std::make_unique<frame_writer>(sink, bmp->w, bmp->h, options);
  key_converter keys;
  if (!keys.convert(bmp, pal, transparency, bmp->w, bmp->h, writer->next_frame())) {
    return failed(unconvertible(bmp), false);
  }
  if (writer->add(0) && writer->finish()) return true;
  report_write_failure(into_memory);
  return false;
}

}  // namespace

}  // namespace gifanim

using namespace gifanim;

// The animation writer: documented in gifanim.h.
struct GIF_WRITER {
  std::unique_ptr<base::whole_file> file;  // when written by name
  std::unique_ptr<byte_sink> sink;
  std::unique_ptr<frame_writer> frames;  // broken when a write failed or memory ran out
  key_converter keys;
  int w = 0, h = 0;
  bool transparency = false;
};

namespace {

GIF_WRITER* open_writer(std::unique_ptr<base::whole_file> file, PACKFILE* f, int w, int h, int loop_count, int flags) {
  auto writer = std::make_unique<GIF_WRITER>();
  if (file) {
    writer->sink = std::make_unique<descriptor_sink>(file->fd());
  } else {
    writer->sink = std::make_unique<packfile_sink>(f);
  }
  writer->file = std::move(file);
  frame_options options;
  options.dither = (flags & GIF_SAVE_DITHER) != 0;
  options.loop_count = loop_count;
  writer->frames = std::make_unique<frame_writer>(*writer->sink, w, h, options);
  writer->w = w;
  writer->h = h;
  writer->transparency = (flags & GIF_SAVE_TRANSPARENT) != 0;
  return writer.release();  // the caller's until close_gif_writer()
}

// Reports a size or loop count that no writer takes; true when both are good.
bool valid_writer(int w, int h, int loop_count) noexcept {
  if (!valid_size(w, h)) return failed(failure::bad_writer_size, false);
  if (loop_count < -1 || loop_count > gif_max_loop_count) return failed(failure::bad_loop_count, false);
  return true;
}

}  // namespace

// The public savers: documented in gifanim.h.

int save_gif(AL_CONST char* filename, BITMAP* bmp, AL_CONST RGB* pal) { return save_gif_ex(filename, bmp, pal, 0); }

int save_gif_ex(AL_CONST char* filename, BITMAP* bmp, AL_CONST RGB* pal, int flags) {
  try {
    if (!filename) return failed(failure::no_file_name, -1);
    if (!can_save(bmp)) return failed(failure::bad_bitmap, -1);
    base::whole_file file(temp_kind);
    if (!file.open(filename)) {
      report_file_failure(failure::cannot_create, file);
      return -1;
    }
    descriptor_sink sink(file.fd());
    if (!encode_still(sink, bmp, pal, flags)) return -1;
    if (file.commit()) return 0;
    report_file_failure(failure::cannot_finish, file);
    return -1;
  } catch (...) {
    return failed(failure::out_of_memory, -1);
  }
}

int save_gif_pf(PACKFILE* f, BITMAP* bmp, AL_CONST RGB* pal) { return save_gif_pf_ex(f, bmp, pal, 0); }

int save_gif_pf_ex(PACKFILE* f, BITMAP* bmp, AL_CONST RGB* pal, int flags) {
  try {
    if (!f) return failed(failure::no_packfile, -1);
    if (!can_save(bmp)) return failed(failure::bad_bitmap, -1);
    packfile_sink sink(f);
    return encode_still(sink, bmp, pal, flags) ? 0 : -1;
  } catch (...) {
    return failed(failure::out_of_memory, -1);
  }
}

void* save_memory_gif(BITMAP* bmp, AL_CONST RGB* pal, int flags, int* size) {
  if (size) *size = 0;
  try {
    if (!size) return failed(failure::no_result_pointer, nullptr);
    if (!can_save(bmp)) return failed(failure::bad_bitmap, nullptr);
    memory_sink sink;
    if (!encode_still(sink, bmp, pal, flags, /*into_memory=*/true)) return nullptr;
    const std::vector<std::uint8_t>& bytes = sink.bytes();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return failed(failure::too_large_for_memory_block, nullptr);
    void* block = std::malloc(bytes.size());
    if (!block) return failed(failure::out_of_memory, nullptr);
    std::memcpy(block, bytes.data(), bytes.size());
    *size = static_cast<int>(bytes.size());
    return block;  // the caller's, to free()
  } catch (...) {
    return failed(failure::out_of_memory, nullptr);
  }
}

GIF_WRITER* open_gif_writer(AL_CONST char* filename, int w, int h, int loop_count, int flags) {
  try {
    if (!filename) return failed(failure::no_file_name, nullptr);
    if (!valid_writer(w, h, loop_count)) return nullptr;
    auto file = std::make_unique<base::whole_file>(temp_kind);
    if (!file->open(filename)) {
      report_file_failure(failure::cannot_create, *file);
      return nullptr;
    }
    return open_writer(std::move(file), nullptr, w, h, loop_count, flags);
  } catch (...) {
    return failed(failure::out_of_memory, nullptr);
  }
}

GIF_WRITER* open_gif_writer_pf(PACKFILE* f, int w, int h, int loop_count, int flags) {
  try {
    if (!f) return failed(failure::no_packfile, nullptr);
    if (!valid_writer(w, h, loop_count)) return nullptr;
    return open_writer(nullptr, f, w, h, loop_count, flags);
  } catch (...) {
    return failed(failure::out_of_memory, nullptr);
  }
}

int gif_writer_add_frame(GIF_WRITER* writer, BITMAP* bmp, AL_CONST RGB* pal, int delay) {
  if (!writer) return failed(failure::no_writer, -1);
  if (writer->frames->broken()) return failed(failure::writer_broken, -1);
  if (!bmp) return failed(failure::bad_bitmap, -1);
  if (bmp->w < writer->w || bmp->h < writer->h) return failed(failure::bitmap_too_small, -1);
  if (delay < 0 || delay > gif_max_delay) return failed(failure::bad_delay, -1);
  try {
    // A bitmap that cannot be read leaves the writer as it was.
    if (!writer->keys.convert(bmp, pal, writer->transparency, writer->w, writer->h, writer->frames->next_frame())) {
      return failed(unconvertible(bmp), -1);
    }
  } catch (...) {
    return failed(failure::out_of_memory, -1);
  }
  errno = 0;
  try {
    if (writer->frames->add(delay)) return 0;
    report_write_failure(false);
  } catch (...) {
    report(failure::out_of_memory);
  }
  return -1;  // the writer is broken
}

int close_gif_writer(GIF_WRITER* writer) {
  std::unique_ptr<GIF_WRITER> owner(writer);
  if (!writer) return failed(failure::no_writer, -1);
  if (writer->frames->broken()) return failed(failure::writer_broken, -1);
  if (writer->frames->frames() == 0) return failed(failure::no_frame_added, -1);
  try {
    errno = 0;
    if (!writer->frames->finish()) {
      report_write_failure(false);
      return -1;
    }
    if (!writer->file || writer->file->commit()) return 0;
    report_file_failure(failure::cannot_finish, *writer->file);
    return -1;
  } catch (...) {
    return failed(failure::out_of_memory, -1);
  }
}

namespace {

// The flags that write what load_gif() gave back: the mask colour as
// transparency, except in 8-bit frames whose palette's entry 0 is not magic
// pink. The loader puts magic pink there whenever index 0 stands for
// transparent pixels; otherwise (a GIF of one table and no transparent
// index) index 0 is the file's colour 0, an opaque colour.
int animation_flags(BITMAP* bmp, const RGB* pal) noexcept {
  if (bitmap_color_depth(bmp) != 8) return GIF_SAVE_TRANSPARENT;
  const RGB& zero = (pal ? pal : _current_palette)[0];
  return (zero.r & 63) == 63 && (zero.g & 63) == 0 && (zero.b & 63) == 63 ? GIF_SAVE_TRANSPARENT : 0;
}

// save_gif_animation() and save_gif_animation_pf(): the frames of an
// animated bitmap through a writer that `open` makes.
template <typename Open, typename Still>
int save_animation(BITMAP* bmp, const RGB* pal, Open open, Still still) {
  if (!can_save(bmp)) return failed(failure::bad_bitmap, -1);
  const int count = gif_frame_count(bmp);
  if (count < 0) return still();
  try {
    // The writer's calls report their own failures.
    std::vector<int> delays(static_cast<std::size_t>(count));
    if (!gif_frame_delays(bmp, delays.data())) return failed(failure::frame_copy_failed, -1);
    std::unique_ptr<GIF_WRITER> writer(open(bmp->w, bmp->h, gif_loop_count(bmp)));
    if (!writer) return -1;
    for (int i = 0; i < count; ++i) {
      bitmap_ptr frame(gif_copy_frame(bmp, i));
      if (!frame) return failed(failure::frame_copy_failed, -1);
      if (gif_writer_add_frame(writer.get(), frame.get(), pal, delays[static_cast<std::size_t>(i)]) != 0) return -1;
    }
    return close_gif_writer(writer.release()) == 0 ? 0 : -1;
  } catch (...) {
    return failed(failure::out_of_memory, -1);
  }
}

}  // namespace

int save_gif_animation(AL_CONST char* filename, BITMAP* bmp, AL_CONST RGB* pal) {
  if (!filename) return failed(failure::no_file_name, -1);
  const int flags = can_save(bmp) ? animation_flags(bmp, pal) : 0;  // save_animation() refuses the rest
  return save_animation(
      bmp, pal, [&](int w, int h, int loop) { return open_gif_writer(filename, w, h, loop, flags); },
      [&] { return save_gif_ex(filename, bmp, pal, flags); });
}

int save_gif_animation_pf(PACKFILE* f, BITMAP* bmp, AL_CONST RGB* pal) {
  if (!f) return failed(failure::no_packfile, -1);
  const int flags = can_save(bmp) ? animation_flags(bmp, pal) : 0;  // save_animation() refuses the rest
  return save_animation(
      bmp, pal, [&](int w, int h, int loop) { return open_gif_writer_pf(f, w, h, loop, flags); },
      [&] { return save_gif_pf_ex(f, bmp, pal, flags); });
}
