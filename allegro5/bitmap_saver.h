// bitmap_saver.h: al_save_bitmap() and al_save_bitmap_f() for ".gif"
// (private; registered with Allegro by the add-on's set-up).
//
// A bitmap is written as a still GIF of its size: lossless while it has at
// most 256 colours, quantized above; pixels of alpha below 128 are
// transparent (key_reader.h says how colours are read).
#ifndef GIFANIM5_BITMAP_SAVER_H
#define GIFANIM5_BITMAP_SAVER_H

#include <allegro5/allegro.h>

namespace gifanim {

// Writes `bmp` to the file `filename`, whole or not at all: under a
// temporary name that takes the file's name once every byte is written.
// False, with al_get_gif_error() telling why, for a NULL name or bitmap, a
// bitmap wider or higher than 65535, one that cannot be locked, a file that
// cannot be made or written, or no memory.
bool gifanim5_save_bitmap(const char* filename, ALLEGRO_BITMAP* bmp);
// Writes `bmp` to the caller's ALLEGRO_FILE from where it stands (the file
// stays open and the caller's). False as above, and when a write fails;
// what was written before stays in the file.
bool gifanim5_save_bitmap_f(ALLEGRO_FILE* fp, ALLEGRO_BITMAP* bmp);

}  // namespace gifanim

#endif
