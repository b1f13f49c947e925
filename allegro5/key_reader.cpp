// key_reader.cpp: Allegro 5 bitmaps to keys (see key_reader.h).
#include "key_reader.h"

#include <algorithm>
#include <cstddef>

#include "quantizer.h"

namespace gifanim {

namespace {

// Unlocks the bitmap that it was given locked, on every way out.
class bitmap_lock {
 public:
  explicit bitmap_lock(ALLEGRO_BITMAP* bmp) noexcept : bmp_(bmp) {}
  ~bitmap_lock() {
    if (region_) al_unlock_bitmap(bmp_);
  }
  bitmap_lock(const bitmap_lock&) = delete;
  bitmap_lock& operator=(const bitmap_lock&) = delete;

  // Locks the top-left w x h pixels for reading in ABGR_8888_LE. A region
  // that Allegro will not lock on its own (a compressed format locks in
  // whole blocks) is read from a lock of the whole bitmap.
  const ALLEGRO_LOCKED_REGION* lock(int w, int h) noexcept {
    constexpr int format = ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE;
    region_ = al_lock_bitmap_region(bmp_, 0, 0, w, h, format, ALLEGRO_LOCK_READONLY);
    if (!region_ && !al_is_bitmap_locked(bmp_)) region_ = al_lock_bitmap(bmp_, format, ALLEGRO_LOCK_READONLY);
    return region_;
  }

 private:
  ALLEGRO_BITMAP* bmp_;
  ALLEGRO_LOCKED_REGION* region_ = nullptr;
};

// True for the formats that hold no alpha. Their pixels are all opaque, as
// al_get_pixel() gives them, though a lock of a video bitmap in another
// format passes on whatever the unused byte holds as alpha.
constexpr bool without_alpha(int format) noexcept {
  switch (format) {
    case ALLEGRO_PIXEL_FORMAT_RGB_888:
    case ALLEGRO_PIXEL_FORMAT_RGB_565:
    case ALLEGRO_PIXEL_FORMAT_RGB_555:
    case ALLEGRO_PIXEL_FORMAT_XBGR_8888:
    case ALLEGRO_PIXEL_FORMAT_BGR_888:
    case ALLEGRO_PIXEL_FORMAT_BGR_565:
    case ALLEGRO_PIXEL_FORMAT_BGR_555:
    case ALLEGRO_PIXEL_FORMAT_RGBX_8888:
    case ALLEGRO_PIXEL_FORMAT_XRGB_8888:
    case ALLEGRO_PIXEL_FORMAT_SINGLE_CHANNEL_8:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool read_keys(ALLEGRO_BITMAP* bmp, int width, int height, std::uint32_t* keys) noexcept {
  const int w = std::min(width, al_get_bitmap_width(bmp));
  const int h = std::min(height, al_get_bitmap_height(bmp));
  const auto row_length = static_cast<std::size_t>(width);
  std::uint32_t* out = keys;
  if (w > 0 && h > 0) {
    bitmap_lock lock(bmp);
    const ALLEGRO_LOCKED_REGION* region = lock.lock(w, h);
    if (!region) return false;
    const auto* first = static_cast<const unsigned char*>(region->data);
    // Or'ed into each alpha: 128 makes every pixel of a format without alpha opaque.
    const unsigned char opaque = without_alpha(al_get_bitmap_format(bmp)) ? 128 : 0;
    for (int y = 0; y < h; ++y, out += row_length) {
      // ABGR_8888_LE: the bytes R, G, B, A of each pixel, whatever the host.
      const unsigned char* in = first + static_cast<std::ptrdiff_t>(y) * region->pitch;
      for (int x = 0; x < w; ++x, in += 4) {
        out[x] = (in[3] | opaque) < 128 ? transparent_key : colour_key(in[0], in[1], in[2]);
      }
      std::fill(out + w, out + row_length, transparent_key);
    }
  }
  std::fill(out, keys + row_length * static_cast<std::size_t>(height), transparent_key);
  return true;
}

}  // namespace gifanim
