// frame_converter.h: the 8-bit canvas as a frame of any colour depth
// (private; for the reader and tests).
//
// Allegro converts an 8-bit bitmap to another depth, in blit(), through
// the palette that select_palette() made current: each value v becomes
// makecol_depth(depth, scale(r), scale(g), scale(b)) of palette entry v,
// scale being Allegro's 6-to-8-bit table. That palette is one for the whole
// program; two loads on two threads must not share it. The converter makes
// the same table from a frame palette of its own and converts with it, so
// that its pixels are blit()'s without touching Allegro's palette.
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

  // Draws the 8-bit `canvas` onto `dest` at its top-left corner, clipped to
  // dest's size: at 8 bits the canvas values as they are, at any other
  // depth the colours that `palette` gives them. A memory bitmap is written
  // directly; any other (a video or system bitmap) through a memory bitmap
  // of its depth and blit(). False when that memory bitmap cannot be made
  // or dest has a depth Allegro does not have.
  bool convert(const BITMAP* canvas, const RGB* palette, BITMAP* dest) noexcept;

 private:
  // Makes the table for `depth` and `palette` unless it holds them.
  void prepare(int depth, const RGB* palette) noexcept;
  void convert_rows(const BITMAP* canvas, BITMAP* dest, int w, int h) const noexcept;

  int depth_ = 0;  // the table's depth; 0 before the first table
  RGB palette_[PAL_SIZE] = {};
  std::uint32_t table_[PAL_SIZE] = {};
  bitmap_ptr scratch_;  // for bitmaps other than memory bitmaps
};

}  // namespace gifanim

#endif
