// frame_converter.h: the canvas as a frame, and the colours of the canvas
// at each depth (private; for the reader, the loaders and tests).
//
// Allegro converts an 8-bit image to another depth, in blit(), through the
// palette that select_palette() made current: each value v becomes
// makecol_depth(depth, scale(r), scale(g), scale(b)) of palette entry v,
// scale being Allegro's 6-to-8-bit table. That palette is one for the whole
// program; two loads on two threads must not share it. pixel_of() gives
// the same value from a colour of a palette of the reader's own, and the
// reader draws each image through those values, so that its canvas holds
// blit()'s pixels without touching Allegro's palette.
#ifndef GIFANIM_FRAME_CONVERTER_H
#define GIFANIM_FRAME_CONVERTER_H

#include <allegro.h>

#include <cstdint>

#include "allegro_ptr.h"

namespace gifanim {

class frame_converter {
 public:
  // The value blit() gives palette entry `c` in a bitmap of `depth` bits
  // (15, 16, 24 or 32), in that bitmap's pixel format.
  static std::uint32_t pixel_of(int depth, const RGB& c) noexcept;

  // Copies the canvas onto `dest`, of the canvas's depth, at its top-left
  // corner, clipped to dest's size. A memory bitmap is written directly;
  // any other (a video or system bitmap) through blit(). False when the
  // depths differ.
  bool convert(const BITMAP* canvas, BITMAP* dest) noexcept;
};

}  // namespace gifanim

#endif
