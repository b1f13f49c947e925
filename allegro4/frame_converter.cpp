// frame_converter.cpp: the canvas copied into a frame; blit()'s colours of
// palette entries.
#include "frame_converter.h"

#include <algorithm>
#include <cstring>

#include "palette_colours.h"

namespace gifanim {

std::uint32_t frame_converter::pixel_of(int depth, const RGB& c) noexcept {
  // What Allegro's palette expansion table holds for the selected palette,
  // which blit() converts an 8-bit pixel with.
  const gif_colour scaled = palette_colour(c);
  return static_cast<std::uint32_t>(makecol_depth(depth, scaled.r, scaled.g, scaled.b));
}

bool frame_converter::convert(const BITMAP* canvas, BITMAP* dest) noexcept {
  const int depth = bitmap_color_depth(dest);
  if (depth != bitmap_color_depth(const_cast<BITMAP*>(canvas))) return false;
  const int w = std::min(canvas->w, dest->w);
  const int h = std::min(canvas->h, dest->h);
  if (w <= 0 || h <= 0) return true;
  if (is_memory_bitmap(dest)) {
    const auto row = static_cast<std::size_t>(w) * static_cast<std::size_t>((depth + 7) / 8);
    for (int y = 0; y < h; ++y) std::memcpy(dest->line[y], canvas->line[y], row);
    return true;
  }
  blit(const_cast<BITMAP*>(canvas), dest, 0, 0, 0, 0, w, h);
  return true;
}

}  // namespace gifanim
