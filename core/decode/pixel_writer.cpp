// pixel_writer.cpp: the pixel writer's careful path: clipping, the row
// order of interlaced images, and the fast rows' bookkeeping.
#include "pixel_writer.h"

#include <algorithm>

namespace gifanim {

namespace {

// The GIF interlace passes: the row step of pass 1 and 2 is 8, of pass 3 is
// 4, of pass 4 is 2; a step of 1 means the image is not interlaced.
constexpr int interlace_first_step = 8;

// Draws n pixels, exactly the bytes [dst, dst + n); any n.
template <bool Transparent>
void draw_exact(std::uint8_t* dst, const std::uint8_t* src, int n, std::uint8_t t) noexcept {
  if (!Transparent) {
    std::memcpy(dst, src, static_cast<std::size_t>(n));
    return;
  }
  for (int i = 0; i < n; ++i) {
    std::uint8_t v = src[i];
    std::uint8_t mapped = v == 0 ? t : v;
    dst[i] = v == t ? dst[i] : mapped;
  }
}

}  // namespace

pixel_writer::pixel_writer(const raster* canvas, int left, int top, int width, int height, bool interlaced,
                           const transparency& transparent, std::uint8_t* before) noexcept
    : pixels_(canvas ? canvas->pixels : nullptr),
      pitch_(canvas ? canvas->pitch : 0),
      before_(before),
      left_(left),
      top_(top),
      right_(left + width),
      bottom_(top + height),
      x_(left),
      y_(top),
      row_step_(interlaced ? interlace_first_step : 1),
      transparent_(transparent) {
  if (!canvas || !canvas->pixels) {
    cl_ = ct_ = cr_ = cb_ = 0;  // no canvas: nothing lands
  } else {
    cl_ = std::max(canvas->cl, 0);
    ct_ = std::max(canvas->ct, 0);
    cr_ = std::min(canvas->cr, canvas->w);
    cb_ = std::min(canvas->cb, canvas->h);
  }
  // Nothing can ever land when the clip window is empty, when the image
  // has no area, or when its columns miss the window.
  dead_ = width <= 0 || height <= 0 || cl_ >= cr_ || ct_ >= cb_ || right_ <= cl_ || left_ >= cr_;
  // Every column of the image lies inside the window: its rows then need
  // no horizontal clipping (and are at most lzw_max_row pixels wide).
  whole_columns_ = left_ >= cl_ && right_ <= cr_;
  enter_row();
}

void pixel_writer::write(const std::uint8_t* px, int n) noexcept {
  restore_ahead();
  while (n > 0 && !dead_) {
    int run = std::min(n, right_ - x_);
    if (y_ >= ct_ && y_ < cb_) {
      int a = std::max(x_, cl_);
      int b = std::min(x_ + run, cr_);
      if (a < b) {
        if (transparent_.on) {
          draw_exact<true>(line(y_) + a, px + (a - x_), b - a, transparent_.t);
        } else {
          draw_exact<false>(line(y_) + a, px + (a - x_), b - a, transparent_.t);
        }
      }
    }
    px += run;
    n -= run;
    x_ += run;
    if (x_ >= right_) next_row();
  }
}

bool pixel_writer::misses(int n) const noexcept {
  if (dead_) return true;
  int x = x_, y = y_, step = row_step_;
  for (;;) {
    int run = std::min(n, right_ - x);
    if (y >= ct_ && y < cb_ && std::max(x, cl_) < std::min(x + run, cr_)) return false;
    n -= run;
    if (n == 0) return true;
    x = left_;
    advance_row(y, step);
    if (step <= 2 && y >= cb_) return true;  // past the window for good
  }
}

void pixel_writer::skip(int n) noexcept {
  restore_ahead();
  while (n > 0 && !dead_) {
    int run = std::min(n, right_ - x_);
    n -= run;
    x_ += run;
    if (x_ >= right_) next_row();
  }
}

void pixel_writer::restore_ahead() noexcept {
  if (!row_base_) return;
  int n = std::min(word - 1, right_ - x_);
  if (n > 0) std::memcpy(row_base_ + (x_ - left_), before_ + (x_ - left_), static_cast<std::size_t>(n));
}

void pixel_writer::enter_row() noexcept {
  if (!dead_ && whole_columns_ && y_ >= ct_ && y_ < cb_) {
    row_base_ = line(y_) + left_;
    std::memcpy(before_, row_base_, static_cast<std::size_t>(right_ - left_));
  } else {
    row_base_ = nullptr;
  }
}

// GIF89a, Appendix E: interlaced rows come as every 8th row from row 0,
// every 8th from row 4, every 4th from row 2, every 2nd from row 1. A pass
// with no rows (images under 5 rows high) is passed over at once.
void pixel_writer::next_row() noexcept {
  x_ = left_;
  ++rows_done_;
  advance_row(y_, row_step_);
  // In the last pass rows only go down; past the window nothing lands.
  if (row_step_ <= 2 && y_ >= cb_) dead_ = true;
  enter_row();
}

// The row after y, and the step of its pass.
void pixel_writer::advance_row(int& y, int& step) const noexcept {
  y += step;
  while (y >= bottom_ && step > 2) {
    if (step == 8 && ((y - top_) & 7) == 0) {
      y = top_ + 4;
    } else if (step == 8) {
      y = top_ + 2;
      step = 4;
    } else {
      y = top_ + 1;
      step = 2;
    }
  }
}

}  // namespace gifanim
