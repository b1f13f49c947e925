// palette_colours.h: the 8-bit colour of an entry of an Allegro palette
// (private; for the savers, the key converter and the frame converter).
//
// Palette entries have 6-bit components (0..63). Allegro widens each to 8
// bits through its table _rgb_scale_6, whose entry v is v's six bits
// followed by their top two: 0 -> 0, 32 -> 130, 63 -> 255. blit() converts
// an 8-bit pixel with it, getr8() and its kind read colours with it, and so
// the library writes and shows palette colours with the same values.
#ifndef GIFANIM_PALETTE_COLOURS_H
#define GIFANIM_PALETTE_COLOURS_H

#include <allegro.h>

#include <cstdint>

#include "gif_encoder.h"

namespace gifanim {

// The 8-bit value of a component of `bits` bits (5 or 6): its bits followed
// by their top ones, as Allegro's tables _rgb_scale_5 and _rgb_scale_6 hold
// it. (gifsplit's frame file writer widens 15- and 16-bit pixels with the
// same function, a copy of its own, since the command uses only the
// library's public header.)
constexpr int widen_to_8(int v, int bits) noexcept { return v << (8 - bits) | v >> (2 * bits - 8); }

// The 8-bit value of a 6-bit component (bits above the sixth ignored).
constexpr int scale_6_to_8(int v) noexcept { return widen_to_8(v & 63, 6); }

// The colour of a palette entry at 8 bits per component.
constexpr gif_colour palette_colour(const RGB& c) noexcept {
  return {static_cast<std::uint8_t>(scale_6_to_8(c.r)), static_cast<std::uint8_t>(scale_6_to_8(c.g)),
          static_cast<std::uint8_t>(scale_6_to_8(c.b))};
}

}  // namespace gifanim

#endif
