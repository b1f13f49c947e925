// bitmap_loader.h: what al_init_gifanim_addon() registers with Allegro 5
// for ".gif", beside the savers of bitmap_saver.h (private; for the
// registration and tests).
#ifndef GIFANIM5_BITMAP_LOADER_H
#define GIFANIM5_BITMAP_LOADER_H

#include <allegro5/allegro.h>

namespace gifanim {

// The GIF's first frame, composed, in a new bitmap (see bitmap_copy.h).
// `flags` are al_load_bitmap_flags()'s: ALLEGRO_KEEP_BITMAP_FORMAT makes
// the bitmap ABGR_8888_LE; ALLEGRO_NO_PREMULTIPLIED_ALPHA changes nothing
// (alpha is 0 or 255); ALLEGRO_KEEP_INDEX is not kept (the frame is
// colours). The ALLEGRO_FILE is read from its present position and left
// right after the GIF. NULL on a failure, with al_get_gif_error() telling
// why.
ALLEGRO_BITMAP* gifanim5_load_bitmap(const char* filename, int flags);
ALLEGRO_BITMAP* gifanim5_load_bitmap_f(ALLEGRO_FILE* fp, int flags);

// True when the file, from its present position, begins with "GIF87a" or
// "GIF89a". Reads those 6 bytes and leaves the file there: Allegro's
// al_identify_bitmap_f() puts the file back after each identifier.
bool gifanim5_identify(ALLEGRO_FILE* fp);

}  // namespace gifanim

#endif
