// bitmap_copy.cpp: locked rows, copied.
#include "bitmap_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace gifanim {

namespace {

// How the canvas's rows go into a bitmap of a given format: as they are
// (the same bytes), with red and blue swapped (a 32-bit word of A/X, R, G,
// B from the top), or through Allegro's conversion from ABGR_8888_LE for
// any other format. Allegro's conversion into ARGB_8888, the format of
// memory bitmaps of ALLEGRO_PIXEL_FORMAT_ANY, costs about twenty times the
// copy, so the common formats of memory bitmaps are written here.
enum class row_copy { same, swap_red_blue, allegro_converts };

#ifdef ALLEGRO_BIG_ENDIAN
constexpr bool little_endian = false;
#else
constexpr bool little_endian = true;
#endif

row_copy copy_for(int format) noexcept {
  switch (format) {
    case ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE:
      return row_copy::same;
    case ALLEGRO_PIXEL_FORMAT_ABGR_8888:
    case ALLEGRO_PIXEL_FORMAT_XBGR_8888:
      return little_endian ? row_copy::same : row_copy::allegro_converts;
    case ALLEGRO_PIXEL_FORMAT_ARGB_8888:
    case ALLEGRO_PIXEL_FORMAT_XRGB_8888:
      return little_endian ? row_copy::swap_red_blue : row_copy::allegro_converts;
    default:
      return row_copy::allegro_converts;
  }
}

// In place: the row was copied as it is. In blocks of 8 pixels, which the
// compiler turns into vector instructions at -O2, then the rest.
constexpr std::uint32_t red_blue_swapped(std::uint32_t v) noexcept {
  return (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
}

void swap_red_blue(std::uint8_t* row, int w) noexcept {
  auto* words = reinterpret_cast<std::uint32_t*>(row);  // a locked row starts 4-byte aligned
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    std::uint32_t* block = words + x;
    for (int k = 0; k < 8; ++k) block[k] = red_blue_swapped(block[k]);
  }
  for (; x < w; ++x) words[x] = red_blue_swapped(words[x]);
}

}  // namespace

bool copy_canvas(const raster& canvas, ALLEGRO_BITMAP* into) noexcept {
  if (!into || !canvas.pixels || canvas.bytes != 4) return false;
  const int w = std::min(canvas.w, al_get_bitmap_width(into));
  const int h = std::min(canvas.h, al_get_bitmap_height(into));
  if (w <= 0 || h <= 0) return true;
  const int format = al_get_bitmap_format(into);
  // A video bitmap is locked in ABGR_8888_LE whatever its format: that is
  // OpenGL's own order, which Allegro uploads as it is; locked in another
  // format, Allegro converts once more.
  const bool memory = (al_get_bitmap_flags(into) & ALLEGRO_MEMORY_BITMAP) != 0;
  const row_copy how = memory ? copy_for(format) : row_copy::allegro_converts;
  const int lock_format = how == row_copy::allegro_converts ? ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE : format;
  ALLEGRO_LOCKED_REGION* locked = al_lock_bitmap_region(into, 0, 0, w, h, lock_format, ALLEGRO_LOCK_WRITEONLY);
  if (!locked) return false;
  if (!locked->data) {  // Allegro found no memory for a converting lock's buffer
    al_unlock_bitmap(into);
    return false;
  }
  const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
  auto* to = static_cast<std::uint8_t*>(locked->data);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = to + static_cast<std::ptrdiff_t>(y) * locked->pitch;
    std::memcpy(row, canvas.row(y), row_bytes);
    if (how == row_copy::swap_red_blue) swap_red_blue(row, w);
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
