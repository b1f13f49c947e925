// frame_converter.cpp: the canvas converted to a frame's depth through a
// table of blit()'s own values, made without Allegro's selected palette.
#include "frame_converter.h"

#include <algorithm>
#include <cstring>

namespace gifanim {

std::uint32_t frame_converter::pixel_of(int depth, const RGB& c) noexcept {
  // What Allegro's palette expansion table holds for the selected palette,
  // which blit() converts an 8-bit pixel with.
  return static_cast<std::uint32_t>(
      makecol_depth(depth, _rgb_scale_6[c.r & 63], _rgb_scale_6[c.g & 63], _rgb_scale_6[c.b & 63]));
}

void frame_converter::prepare(int depth, const RGB* palette) noexcept {
  if (depth == depth_ && std::memcmp(palette, palette_, sizeof palette_) == 0) return;
  std::memcpy(palette_, palette, sizeof palette_);
  depth_ = depth;
  for (int i = 0; i < PAL_SIZE; ++i) table_[i] = pixel_of(depth, palette[i]);
}

void frame_converter::convert_rows(const BITMAP* canvas, BITMAP* dest, int w, int h) const noexcept {
  switch (bitmap_color_depth(dest)) {
    case 8:
      for (int y = 0; y < h; ++y) std::memcpy(dest->line[y], canvas->line[y], static_cast<std::size_t>(w));
      break;
    case 15:
    case 16: {
      std::uint16_t table[PAL_SIZE];
      for (int i = 0; i < PAL_SIZE; ++i) table[i] = static_cast<std::uint16_t>(table_[i]);
      for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = canvas->line[y];
        auto* out = reinterpret_cast<std::uint16_t*>(dest->line[y]);
        for (int x = 0; x < w; ++x) out[x] = table[src[x]];
      }
      break;
    }
    case 24:
      for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = canvas->line[y];
        std::uint8_t* out = dest->line[y];
        int x = 0;
        // Four bytes stored for each pixel's three, the fourth overwritten
        // by the next pixel: never past the row's last pixel.
        for (; x + 1 < w; ++x, out += 3) std::memcpy(out, &table_[src[x]], 4);
        if (x < w) {
          const std::uint32_t v = table_[src[x]];
          out[0] = static_cast<std::uint8_t>(v);
          out[1] = static_cast<std::uint8_t>(v >> 8);
          out[2] = static_cast<std::uint8_t>(v >> 16);
        }
      }
      break;
    default:
      for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = canvas->line[y];
        auto* out = reinterpret_cast<std::uint32_t*>(dest->line[y]);
        for (int x = 0; x < w; ++x) out[x] = table_[src[x]];
      }
      break;
  }
}

bool frame_converter::convert(const BITMAP* canvas, const RGB* palette, BITMAP* dest) noexcept {
  const int depth = bitmap_color_depth(dest);
  if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  const int w = std::min(canvas->w, dest->w);
  const int h = std::min(canvas->h, dest->h);
  if (w <= 0 || h <= 0) return true;
  if (depth != 8) prepare(depth, palette);
  if (is_memory_bitmap(dest)) {
    convert_rows(canvas, dest, w, h);
    return true;
  }
  if (!scratch_ || bitmap_color_depth(scratch_.get()) != depth || scratch_->w < w || scratch_->h < h) {
    scratch_.reset(create_bitmap_ex(depth, w, h));
    if (!scratch_) return false;
  }
  convert_rows(canvas, scratch_.get(), w, h);
  blit(scratch_.get(), dest, 0, 0, 0, 0, w, h);
  return true;
}

}  // namespace gifanim
