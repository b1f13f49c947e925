// gif_saver.cpp: the public savers, the animation writer object and
// save_gif_animation().
#include <allegro.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "allegro_ptr.h"
#include "frame_encoder.h"
#include "gif_encoder.h"
#include "gifanim.h"
#include "lzw_encoder.h"
#include "output_file.h"

namespace gifanim {

namespace {

bool valid_size(int w, int h) noexcept { return w > 0 && h > 0 && w <= gif_max_side && h <= gif_max_side; }
bool can_save(const BITMAP* bmp) noexcept { return bmp && valid_size(bmp->w, bmp->h); }

// An 8-bit bitmap keeps its indices: the global colour table is the
// palette, as far as the highest index that the bitmap uses, and with
// transparency index 0 (the mask colour) is the transparent index.
void encode_indexed(gif_output& out, BITMAP* bmp, const RGB* pal, bool transparency) {
  bitmap_ptr copy;
  BITMAP* src = bmp;
  if (!is_memory_bitmap(bmp)) {
    copy.reset(create_bitmap_ex(8, bmp->w, bmp->h));
    if (!copy) throw std::bad_alloc();
    blit(bmp, copy.get(), 0, 0, 0, 0, bmp->w, bmp->h);
    src = copy.get();
  }
  int top = 0;
  for (int y = 0; y < src->h; ++y) {
    const std::uint8_t* row = src->line[y];
    for (int x = 0; x < src->w; ++x) top = std::max(top, static_cast<int>(row[x]));
  }
  const RGB* p = pal ? pal : _current_palette;
  std::vector<gif_colour> table(static_cast<std::size_t>(top) + 1);
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = {static_cast<std::uint8_t>(_rgb_scale_6[p[i].r & 63]), static_cast<std::uint8_t>(_rgb_scale_6[p[i].g & 63]),
                static_cast<std::uint8_t>(_rgb_scale_6[p[i].b & 63])};
  }
  out.header(src->w, src->h, &table);
  if (transparency) out.graphic_control(0, 0, bitmap_mask_color(src));
  out.image_descriptor(0, 0, src->w, src->h, nullptr);
  auto lzw = std::make_unique<lzw_encoder>();
  std::vector<std::uint8_t> data;
  lzw->start(data, std::max(2, colour_table_field(static_cast<int>(table.size())) + 1));
  for (int y = 0; y < src->h; ++y) lzw->add(src->line[y], static_cast<std::size_t>(src->w));
  lzw->finish();
  out.put(data.data(), data.size());
  out.trailer();
}

// Writes bmp as a still GIF; false when a write fails or the bitmap's depth
// is none of Allegro's.
bool encode_still(gif_output& out, BITMAP* bmp, const RGB* pal, int flags) {
  const bool transparency = (flags & GIF_SAVE_TRANSPARENT) != 0;
  if (bitmap_color_depth(bmp) == 8) {
    encode_indexed(out, bmp, pal, transparency);
    return out.flush();
  }
  frame_options options;
  options.still = true;
  options.dither = (flags & GIF_SAVE_DITHER) != 0;
  auto encoder = std::make_unique<frame_encoder>(out, bmp->w, bmp->h, options);
  key_converter keys;
  if (!keys.convert(bmp, pal, transparency, bmp->w, bmp->h, encoder->next_frame())) return false;
  encoder->add(0);
  encoder->finish();
  return out.flush();
}

}  // namespace

}  // namespace gifanim

using namespace gifanim;

// The animation writer: documented in gifanim.h.
struct GIF_WRITER {
  std::unique_ptr<output_file> file;  // when written by name
  std::unique_ptr<byte_sink> sink;
  std::unique_ptr<gif_output> out;
  std::unique_ptr<frame_encoder> encoder;
  key_converter keys;
  int w = 0, h = 0;
  bool transparency = false;
  bool broken = false;  // a write failed or memory ran out
};

namespace {

GIF_WRITER* open_writer(std::unique_ptr<output_file> file, PACKFILE* f, int w, int h, int loop_count, int flags) {
  auto writer = std::make_unique<GIF_WRITER>();
  if (file) {
    writer->sink = std::make_unique<descriptor_sink>(file->fd());
  } else {
    writer->sink = std::make_unique<packfile_sink>(f);
  }
  writer->file = std::move(file);
  writer->out = std::make_unique<gif_output>(*writer->sink);
  frame_options options;
  options.dither = (flags & GIF_SAVE_DITHER) != 0;
  options.loop_count = loop_count;
  writer->encoder = std::make_unique<frame_encoder>(*writer->out, w, h, options);
  writer->w = w;
  writer->h = h;
  writer->transparency = (flags & GIF_SAVE_TRANSPARENT) != 0;
  return writer.release();  // the caller's until close_gif_writer()
}

bool valid_writer(int w, int h, int loop_count) noexcept {
  return valid_size(w, h) && loop_count >= -1 && loop_count <= gif_max_loop_count;
}

}  // namespace

// The public savers: documented in gifanim.h.

int save_gif(AL_CONST char* filename, BITMAP* bmp, AL_CONST RGB* pal) { return save_gif_ex(filename, bmp, pal, 0); }

int save_gif_ex(AL_CONST char* filename, BITMAP* bmp, AL_CONST RGB* pal, int flags) {
  try {
    if (!filename || !can_save(bmp)) return -1;
    output_file file(filename);
    if (!file.ok()) return -1;
    descriptor_sink sink(file.fd());
    gif_output out(sink);
    if (!encode_still(out, bmp, pal, flags)) return -1;
    return file.commit() ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

int save_gif_pf(PACKFILE* f, BITMAP* bmp, AL_CONST RGB* pal) { return save_gif_pf_ex(f, bmp, pal, 0); }

int save_gif_pf_ex(PACKFILE* f, BITMAP* bmp, AL_CONST RGB* pal, int flags) {
  try {
    if (!f || !can_save(bmp)) return -1;
    packfile_sink sink(f);
    gif_output out(sink);
    return encode_still(out, bmp, pal, flags) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

void* save_memory_gif(BITMAP* bmp, AL_CONST RGB* pal, int flags, int* size) {
  if (size) *size = 0;
  try {
    if (!size || !can_save(bmp)) return nullptr;
    memory_sink sink;
    gif_output out(sink);
    if (!encode_still(out, bmp, pal, flags)) return nullptr;
    const std::vector<std::uint8_t>& bytes = sink.bytes();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    void* block = std::malloc(bytes.size());
    if (!block) return nullptr;
    std::memcpy(block, bytes.data(), bytes.size());
    *size = static_cast<int>(bytes.size());
    return block;  // the caller's, to free()
  } catch (...) {
    return nullptr;
  }
}

GIF_WRITER* open_gif_writer(AL_CONST char* filename, int w, int h, int loop_count, int flags) {
  try {
    if (!filename || !valid_writer(w, h, loop_count)) return nullptr;
    auto file = std::make_unique<output_file>(filename);
    if (!file->ok()) return nullptr;
    return open_writer(std::move(file), nullptr, w, h, loop_count, flags);
  } catch (...) {
    return nullptr;
  }
}

GIF_WRITER* open_gif_writer_pf(PACKFILE* f, int w, int h, int loop_count, int flags) {
  try {
    if (!f || !valid_writer(w, h, loop_count)) return nullptr;
    return open_writer(nullptr, f, w, h, loop_count, flags);
  } catch (...) {
    return nullptr;
  }
}

int gif_writer_add_frame(GIF_WRITER* writer, BITMAP* bmp, AL_CONST RGB* pal, int delay) {
  if (!writer || writer->broken) return -1;
  if (!bmp || bmp->w < writer->w || bmp->h < writer->h || delay < 0 || delay > gif_max_delay) return -1;
  try {
    // A bitmap that cannot be read leaves the writer as it was.
    if (!writer->keys.convert(bmp, pal, writer->transparency, writer->w, writer->h, writer->encoder->next_frame())) {
      return -1;
    }
  } catch (...) {
    return -1;
  }
  try {
    writer->encoder->add(delay);
    if (writer->out->flush()) return 0;
  } catch (...) {
  }
  writer->broken = true;
  return -1;
}

int close_gif_writer(GIF_WRITER* writer) {
  std::unique_ptr<GIF_WRITER> owner(writer);
  if (!writer || writer->broken || writer->encoder->frames() == 0) return -1;
  try {
    writer->encoder->finish();
    if (!writer->out->flush()) return -1;
    return !writer->file || writer->file->commit() ? 0 : -1;
  } catch (...) {
    return -1;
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
  if (!can_save(bmp)) return -1;
  const int count = gif_frame_count(bmp);
  if (count < 0) return still();
  try {
    std::vector<int> delays(static_cast<std::size_t>(count));
    if (!gif_frame_delays(bmp, delays.data())) return -1;
    std::unique_ptr<GIF_WRITER> writer(open(bmp->w, bmp->h, gif_loop_count(bmp)));
    if (!writer) return -1;
    for (int i = 0; i < count; ++i) {
      bitmap_ptr frame(gif_copy_frame(bmp, i));
      if (!frame || gif_writer_add_frame(writer.get(), frame.get(), pal, delays[static_cast<std::size_t>(i)]) != 0) {
        return -1;
      }
    }
    return close_gif_writer(writer.release()) == 0 ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

}  // namespace

int save_gif_animation(AL_CONST char* filename, BITMAP* bmp, AL_CONST RGB* pal) {
  if (!filename || !can_save(bmp)) return -1;
  const int flags = animation_flags(bmp, pal);
  return save_animation(
      bmp, pal, [&](int w, int h, int loop) { return open_gif_writer(filename, w, h, loop, flags); },
      [&] { return save_gif_ex(filename, bmp, pal, flags); });
}

int save_gif_animation_pf(PACKFILE* f, BITMAP* bmp, AL_CONST RGB* pal) {
  if (!f || !can_save(bmp)) return -1;
  const int flags = animation_flags(bmp, pal);
  return save_animation(
      bmp, pal, [&](int w, int h, int loop) { return open_gif_writer_pf(f, w, h, loop, flags); },
      [&] { return save_gif_pf_ex(f, bmp, pal, flags); });
}
