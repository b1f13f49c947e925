// gif_reader.h: the loaders' common worker and the reader's limits
// (private; for the library's own files and for tests).
#ifndef GIFANIM_GIF_READER_H
#define GIFANIM_GIF_READER_H

#include <allegro.h>

#include <cstdint>

namespace gifanim {

// A logical screen of more pixels than this is not loaded: the canvas alone
// would take 256 MiB and every frame up to four times as much.
constexpr std::int64_t max_screen_pixels = std::int64_t{1} << 28;

// The common workers of the loaders, from a file by name, from the
// caller's packfile and from a block of memory: kind is GIF_MEMORY_BITMAP,
// GIF_VIDEO_BITMAP or GIF_SYSTEM_BITMAP; any other kind gives null.
BITMAP* load_gif_ex(const char* filename, RGB* pal, int kind);
BITMAP* load_gif_pf_ex(PACKFILE* file, RGB* pal, int kind);
BITMAP* load_memory_gif_ex(const void* buffer, long size, RGB* pal, int kind);

}  // namespace gifanim

#endif
