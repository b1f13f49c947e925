// raster.h: a view of pixels in memory that the decoder and the compositor
// draw on, and the colour of a colour-table entry (private; for the core
// and the front ends built on it).
//
// A raster is rows of w pixels of `bytes` bytes each, `pitch` bytes from
// the start of one row to the start of the next, and a clip window: the
// decoder draws only inside [cl, cr) x [ct, cb), which always lies inside
// the raster. Whoever makes a raster owns its pixels; the view does not.
#ifndef GIFANIM_RASTER_H
#define GIFANIM_RASTER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace gifanim {

// A colour of a GIF colour table, as the file gives it: 8 bits each.
struct colour {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// Entries of a colour table as the reader keeps it: every table is read
// into 256 entries, those that the file does not give black.
constexpr int table_entries = 256;

struct raster {
  std::uint8_t* pixels = nullptr;  // row 0
  std::ptrdiff_t pitch = 0;        // bytes from one row to the next
  int w = 0;
  int h = 0;
  int bytes = 1;  // per pixel
  int cl = 0, ct = 0, cr = 0, cb = 0;

  std::uint8_t* row(int y) const noexcept { return pixels + static_cast<std::ptrdiff_t>(y) * pitch; }

  // The whole raster, no clipping.
  void clip_all() noexcept {
    cl = ct = 0;
    cr = w;
    cb = h;
  }
  // Only [x1, x2) x [y1, y2), cut to the raster.
  void clip_to(int x1, int y1, int x2, int y2) noexcept {
    cl = std::max(x1, 0);
    ct = std::max(y1, 0);
    cr = std::min(x2, w);
    cb = std::min(y2, h);
  }
};

}  // namespace gifanim

#endif
