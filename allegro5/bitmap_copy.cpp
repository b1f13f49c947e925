// bitmap_copy.cpp: locked rows, copied.
#include "bitmap_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace gifanim {

bool copy_canvas(const raster& canvas, ALLEGRO_BITMAP* into) noexcept {
  if (!into || !canvas.pixels || canvas.bytes != 4) return false;
  const int w = std::min(canvas.w, al_get_bitmap_width(into));
  const int h = std::min(canvas.h, al_get_bitmap_height(into));
  if (w <= 0 || h <= 0) return true;
  ALLEGRO_LOCKED_REGION* locked =
      al_lock_bitmap_region(into, 0, 0, w, h, ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, ALLEGRO_LOCK_WRITEONLY);
  if (!locked) return false;
  const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
  auto* to = static_cast<std::uint8_t*>(locked->data);
  for (int y = 0; y < h; ++y) {
    std::memcpy(to + static_cast<std::ptrdiff_t>(y) * locked->pitch, canvas.row(y), row_bytes);
  }
  al_unlock_bitmap(into);
  return true;
}

namespace {

struct kept_state {
  ALLEGRO_STATE state;
  kept_state() noexcept { al_store_state(&state, ALLEGRO_STATE_NEW_BITMAP_PARAMETERS); }
  ~kept_state() { al_restore_state(&state); }
  kept_state(const kept_state&) = delete;
  kept_state& operator=(const kept_state&) = delete;
};

ALLEGRO_BITMAP* filled(const raster& canvas, ALLEGRO_BITMAP* bitmap) noexcept {
  if (bitmap && !copy_canvas(canvas, bitmap)) {
    al_destroy_bitmap(bitmap);
    return nullptr;
  }
  return bitmap;
}

}  // namespace

ALLEGRO_BITMAP* bitmap_of(const raster& canvas, bool keep_format) noexcept {
  if (!keep_format) return filled(canvas, al_create_bitmap(canvas.w, canvas.h));
  kept_state hold;
  al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE);
  return filled(canvas, al_create_bitmap(canvas.w, canvas.h));
}

}  // namespace gifanim
