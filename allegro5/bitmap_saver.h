// bitmap_saver.h: what al_init_gifanim_addon() registers with Allegro 5
// to save ".gif" files (private; for the registration and tests).
#ifndef GIFANIM5_BITMAP_SAVER_H
#define GIFANIM5_BITMAP_SAVER_H

#include <allegro5/allegro.h>

namespace gifanim {

// Writes `bmp` as a GIF: lossless up to 256 colours, quantized above,
// pixels of alpha below 128 transparent. False on a failure, with
// al_get_gif_error() telling why.
bool gifanim5_save_bitmap(const char* filename, ALLEGRO_BITMAP* bmp);
bool gifanim5_save_bitmap_f(ALLEGRO_FILE* fp, ALLEGRO_BITMAP* bmp);

}  // namespace gifanim

#endif
