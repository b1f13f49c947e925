// bitmap_copy.h: the canvas into Allegro 5 bitmaps (private; for the
// loaders, the animation, the frame-by-frame reader and tests).
//
// The canvas is ABGR_8888_LE (see rgba_colours.h). A bitmap is locked
// write-only. A memory bitmap of that format, or of the other 32-bit
// formats with 8 bits a component (ARGB_8888, the usual one of memory
// bitmaps), is locked in its own format and the rows copied as they are
// or with red and blue swapped. Any other bitmap, and every video bitmap
// (OpenGL's textures take ABGR_8888_LE as it is), is locked in
// ABGR_8888_LE, and Allegro converts to the bitmap's format when it
// unlocks.
//
// ALLEGRO_NO_PREMULTIPLIED_ALPHA changes nothing here: every canvas pixel
// has alpha 255 (the colour as it is) or is transparent black (0 in every
// component), which premultiplying leaves as it is.
#ifndef GIFANIM5_BITMAP_COPY_H
#define GIFANIM5_BITMAP_COPY_H

#include <allegro5/allegro.h>

#include "raster.h"

namespace gifanim {

// Copies the canvas onto `into` at (0, 0), cut to the smaller of the two.
// False when the bitmap cannot be locked (it is locked already, or a video
// bitmap's lock fails).
bool copy_canvas(const raster& canvas, ALLEGRO_BITMAP* into) noexcept;

// A new bitmap of the canvas's size, made with al_create_bitmap under the
// calling thread's new-bitmap flags and format (the format forced to
// ABGR_8888_LE when `keep_format`, Allegro's ALLEGRO_KEEP_BITMAP_FORMAT),
// holding the canvas. NULL when it cannot be made or filled.
ALLEGRO_BITMAP* bitmap_of(const raster& canvas, bool keep_format = false) noexcept;

}  // namespace gifanim

#endif
