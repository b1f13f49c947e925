// gif_reader.h: the stream reader's module state and limits (private; for
// the library's own files and for tests).
#ifndef GIFANIM_GIF_READER_H
#define GIFANIM_GIF_READER_H

#include <allegro.h>

#include <cstddef>
#include <cstdint>

namespace gifanim {

// The decoder's module state: one load runs at a time. `stream` and
// `canvas` point at the file and the composition surface of the load that
// is running; the load itself owns both.
extern PACKFILE* stream;
extern BITMAP* canvas;
extern int transparent_index;  // Transparent Color Index in force, -1 for none
extern int disposal;           // Disposal Method of the last Graphic Control Extension

// The frame table starts with room for this many frames and grows beyond.
constexpr int GIF_FRAME_CAPACITY = 4096;

// A logical screen of more pixels than this is not loaded: the canvas alone
// would take 256 MiB and every frame up to four times as much.
constexpr std::int64_t max_screen_pixels = std::int64_t{1} << 28;

// The most memory that the frames of one load may take, in bytes. A file
// whose frames would need more fails to load, instead of driving the
// process out of memory: a few bytes of GIF can ask for any number of
// full-screen frames. 0 (the default) means half of the physical memory.
extern std::size_t frame_memory_limit;

// The common worker of the loaders: kind is GIF_MEMORY_BITMAP,
// GIF_VIDEO_BITMAP or GIF_SYSTEM_BITMAP; any other kind gives null.
BITMAP* load_gif_ex(const char* filename, RGB* pal, int kind);

}  // namespace gifanim

#endif
