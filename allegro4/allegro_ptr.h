// allegro_ptr.h: owners for the Allegro resources that the loader and the
// registry hold, so that every exit path releases them.
#ifndef GIFANIM_ALLEGRO_PTR_H
#define GIFANIM_ALLEGRO_PTR_H

#include <allegro.h>

#include <cstdlib>
#include <memory>

namespace gifanim {

struct packfile_closer {
  void operator()(PACKFILE* f) const noexcept { pack_fclose(f); }
};
// Once Allegro has shut down (allegro_exit(), or the exit handler that
// allegro_init() installs, which runs before the program's static objects
// go), destroy_bitmap() crashes: a bitmap still owned then is left to the
// end of the process instead.
struct bitmap_destroyer {
  void operator()(BITMAP* b) const noexcept {
    if (system_driver) destroy_bitmap(b);
  }
};
struct free_deleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

using packfile_ptr = std::unique_ptr<PACKFILE, packfile_closer>;
using bitmap_ptr = std::unique_ptr<BITMAP, bitmap_destroyer>;
template <typename T>
using malloc_ptr = std::unique_ptr<T, free_deleter>;

// Zero-filled storage for n objects of a trivial type, or null when memory
// runs out. Plain C allocation: these blocks are handed around as C data.
template <typename T>
malloc_ptr<T> calloc_array(std::size_t n) {
  return malloc_ptr<T>(static_cast<T*>(std::calloc(n ? n : 1, sizeof(T))));
}

}  // namespace gifanim

#endif
