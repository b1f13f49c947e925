// rgba_colours.h: the canvas of the Allegro 5 add-on, in the bytes of
// ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE (private; for the add-on's reader and
// tests).
//
// Each canvas pixel is four bytes in memory: red, green, blue, alpha, the
// file's 8-bit colours as they are and alpha 255. A pixel that no image
// covers, or that an image leaves transparent, is 0: transparent black,
// which is the same whether Allegro premultiplies alpha or not, so a
// canvas row goes into a locked bitmap of that format with one copy.
#ifndef GIFANIM5_RGBA_COLOURS_H
#define GIFANIM5_RGBA_COLOURS_H

#include <cstdint>

#include "colour_target.h"

namespace gifanim {

// The canvas value of an opaque colour: R, G, B, A in memory order on a
// little-endian machine, the order of ABGR_8888_LE.
constexpr std::uint32_t rgba_value(const colour& c) noexcept {
  return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | 0xFF000000u;
}

class rgba_colours final : public colour_target {
 public:
  int bytes() const noexcept override { return 4; }
  std::uint32_t clear_value() const noexcept override { return 0; }
  void lookup(const colour* table, int transparent_index, std::uint32_t* out) const noexcept override {
    for (int i = 0; i < table_entries; ++i) out[i] = rgba_value(table[i]);
    if (transparent_index >= 0 && transparent_index < table_entries) out[transparent_index] = 0;
  }
};

}  // namespace gifanim

#endif
