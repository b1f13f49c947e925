// loaders.h: the common workers of the public loaders (private; for the
// library's own files and for tests).
#ifndef GIFANIM_LOADERS_H
#define GIFANIM_LOADERS_H

#include <allegro.h>

namespace gifanim {

// Loads a GIF from a file by name, from the caller's packfile or from a
// block of memory: kind is GIF_MEMORY_BITMAP, GIF_VIDEO_BITMAP or
// GIF_SYSTEM_BITMAP; any other kind gives null.
BITMAP* load_gif_ex(const char* filename, RGB* pal, int kind);
BITMAP* load_gif_pf_ex(PACKFILE* file, RGB* pal, int kind);
BITMAP* load_memory_gif_ex(const void* buffer, long size, RGB* pal, int kind);

}  // namespace gifanim

#endif
