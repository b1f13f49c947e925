// key_reader.h: the pixels of an Allegro 5 bitmap as the keys that the
// frame encoder takes (private; for the saver and the writer of the
// Allegro 5 add-on).
//
// A pixel of alpha 128 or more is its colour, as the bitmap holds it; a
// pixel of alpha below 128 is transparent. The colour is taken as stored,
// not divided by its alpha, as Allegro's own savers take it: a pixel of
// alpha 255, the only kind a GIF shows, is the same whether the bitmap
// holds premultiplied colours (Allegro's default for loaded pictures) or
// not; one of alpha 128 to 254 is written as its stored colour, which is
// what the bitmap shows drawn over black. A bitmap of a format without
// alpha is opaque.
#ifndef GIFANIM5_KEY_READER_H
#define GIFANIM5_KEY_READER_H

#include <allegro5/allegro.h>

#include <cstdint>

namespace gifanim {

// Reads the pixels of `bmp` into `keys`, width x height of them row by
// row: its top-left pixels, cut to width x height, and the transparent
// key wherever the bitmap is smaller. Memory and video bitmaps alike (the
// bitmap is locked for reading in ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, which
// Allegro converts any format to). False, with `keys` left partly written,
// when the bitmap cannot be locked (it is locked already, for one).
bool read_keys(ALLEGRO_BITMAP* bmp, int width, int height, std::uint32_t* keys) noexcept;

}  // namespace gifanim

#endif
