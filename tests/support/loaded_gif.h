// loaded_gif.h: gif_ptr, the one owner of whatever a load returned, for the
// tests, the fuzz target and the benchmarks.
#ifndef GIFANIM_TESTS_LOADED_GIF_H
#define GIFANIM_TESTS_LOADED_GIF_H

#include <allegro.h>

#include <memory>

#include "gifanim.h"

namespace gif_test {

// Releases a loaded GIF with destroy_gif(), whatever it is: an animated
// bitmap, a plain bitmap, a frame copy or null.
struct gif_destroyer {
  void operator()(BITMAP* b) const noexcept { destroy_gif(b); }
};
using gif_ptr = std::unique_ptr<BITMAP, gif_destroyer>;

}  // namespace gif_test

#endif
