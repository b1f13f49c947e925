// bitmap_ptr.h: an ALLEGRO_BITMAP owned by the add-on, destroyed with it
// (private; for the add-on's files and tests).
#ifndef GIFANIM5_BITMAP_PTR_H
#define GIFANIM5_BITMAP_PTR_H

#include <allegro5/allegro.h>

#include <memory>

namespace gifanim {

struct bitmap_destroyer {
  void operator()(ALLEGRO_BITMAP* b) const noexcept { al_destroy_bitmap(b); }
};
using bitmap_ptr = std::unique_ptr<ALLEGRO_BITMAP, bitmap_destroyer>;

}  // namespace gifanim

#endif
