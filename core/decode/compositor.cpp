// compositor.cpp: images put onto the canvas through their own colours;
// disposal after each image.
#include "compositor.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gifanim {

namespace {

// The place of row r (from the image's top) in the order the decoder
// gives rows: top down, or for an interlaced image every 8th row from row
// 0, every 8th from row 4, every 4th from row 2, every 2nd from row 1.
int row_order(int r, int height, bool interlaced) noexcept {
  if (!interlaced) return r;
  auto rows = [height](int first, int step) { return height > first ? (height - first + step - 1) / step : 0; };
  if (r % 8 == 0) return r / 8;
  if (r % 8 == 4) return rows(0, 8) + r / 8;
  if (r % 4 == 2) return rows(0, 8) + rows(4, 8) + r / 4;
  return rows(0, 8) + rows(4, 8) + rows(2, 4) + r / 2;
}

// Stores the low `Bytes` bytes of c as pixel i of dst.
template <int Bytes>
inline void put(std::uint8_t* dst, int i, std::uint32_t c) noexcept {
  if (Bytes == 1) {
    dst[i] = static_cast<std::uint8_t>(c);
  } else if (Bytes == 2) {
    const auto c16 = static_cast<std::uint16_t>(c);
    std::memcpy(dst + 2 * i, &c16, 2);
  } else if (Bytes == 3) {
    dst[3 * i] = static_cast<std::uint8_t>(c);
    dst[3 * i + 1] = static_cast<std::uint8_t>(c >> 8);
    dst[3 * i + 2] = static_cast<std::uint8_t>(c >> 16);
  } else {
    std::memcpy(dst + 4 * i, &c, 4);
  }
}

// Puts the indices src[0, n) onto dst through the lookup, `Bytes` bytes a
// pixel.
template <int Bytes>
void draw_opaque(std::uint8_t* dst, const std::uint8_t* src, int n, const std::uint32_t* lookup) noexcept {
  for (int i = 0; i < n; ++i) put<Bytes>(dst, i, lookup[src[i]]);
}

// The same, leaving dst as it is under the transparent index. Images with
// transparency (the later frames of most optimised GIFs) hold long runs of
// it beside runs of opaque pixels: 16 pixels at a time are passed over when
// all are transparent and drawn without a test when none is.
template <int Bytes>
void draw_transparent(std::uint8_t* dst, const std::uint8_t* src, int n, const std::uint32_t* lookup,
                      std::uint8_t transparent) noexcept {
  int i = 0;
#if defined(__SSE2__)
  const __m128i t = _mm_set1_epi8(static_cast<char>(transparent));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, t));
    if (hits == 0xFFFF) continue;
    if (hits == 0) {
      for (int k = 0; k < 16; ++k) put<Bytes>(dst, i + k, lookup[src[i + k]]);
      continue;
    }
    for (int k = 0; k < 16; ++k) {
      if (!(hits >> k & 1)) put<Bytes>(dst, i + k, lookup[src[i + k]]);
    }
  }
#endif
  for (; i < n; ++i) {
    if (src[i] != transparent) put<Bytes>(dst, i, lookup[src[i]]);
  }
}

template <int Bytes>
void draw_row_of(std::uint8_t* dst, const std::uint8_t* src, int n, const std::uint32_t* lookup,
                 int transparent) noexcept {
  if (transparent >= 0) {
    draw_transparent<Bytes>(dst, src, n, lookup, static_cast<std::uint8_t>(transparent));
  } else {
    draw_opaque<Bytes>(dst, src, n, lookup);
  }
}

}  // namespace

bool compositor::start(int w, int h, colour_target& target, bool restores, bool direct) noexcept {
  reset();
  bytes_ = target.bytes();
  direct_ = direct && bytes_ == 1;
  clear_ = target.clear_value();
  bool made = false;
  if (target.make_canvas(w, h, canvas_, made)) {
    if (made) maker_ = &target;
  } else if (own_canvas_.make(w, h, bytes_)) {
    canvas_ = own_canvas_.view();
    made = true;
  }
  if (made) canvas_.clip_all();
  const bool layer_made = direct_ || layer_.make(w, h, 1);
  const bool saved_made = !restores || saved_.make(w, h, bytes_);
  if (!made || !layer_made || !saved_made) {
    reset();
    return false;
  }
  fill(rect{0, 0, w, h});
  return true;
}

void compositor::reset() noexcept {
  if (maker_) maker_->drop_canvas();
  maker_ = nullptr;
  canvas_ = raster{};
  own_canvas_.reset();
  layer_.reset();
  saved_.reset();
  last_ = rect{};
  last_disposal_ = 0;
}

compositor::rect compositor::on_screen(const image_descriptor& d) const noexcept {
  rect r;
  r.x1 = std::max(d.left, 0);
  r.y1 = std::max(d.top, 0);
  r.x2 = std::min(d.left + d.width, canvas_.w);
  r.y2 = std::min(d.top + d.height, canvas_.h);
  if (d.width <= 0 || d.height <= 0 || r.empty()) r = rect{};
  return r;
}

void compositor::fill(const rect& r) noexcept {
  if (r.empty()) return;
  const int n = r.x2 - r.x1;
  for (int y = r.y1; y < r.y2; ++y) {
    std::uint8_t* dst = canvas_.row(y) + r.x1 * bytes_;
    switch (bytes_) {
      case 1:
        std::memset(dst, static_cast<int>(clear_ & 0xFF), static_cast<std::size_t>(n));
        break;
      case 2:
        for (int i = 0; i < n; ++i) put<2>(dst, i, clear_);
        break;
      case 3:
        for (int i = 0; i < n; ++i) put<3>(dst, i, clear_);
        break;
      default:
        for (int i = 0; i < n; ++i) put<4>(dst, i, clear_);
        break;
    }
  }
}

void compositor::copy(const raster& from, const raster& to, const rect& r) noexcept {
  const auto n = static_cast<std::size_t>(r.x2 - r.x1) * static_cast<std::size_t>(bytes_);
  for (int y = r.y1; y < r.y2; ++y) std::memcpy(to.row(y) + r.x1 * bytes_, from.row(y) + r.x1 * bytes_, n);
}

const raster* compositor::begin(const image_descriptor& d, int disposal) noexcept {
  switch (last_disposal_) {
    case 2:
      fill(last_);
      break;
    case 3:
    case 4:
      if (saved_) copy(saved_.view(), canvas_, last_);
      break;
    default:
      break;
  }
  last_ = on_screen(d);
  last_disposal_ = disposal;
  if ((disposal == 3 || disposal == 4) && saved_) copy(canvas_, saved_.view(), last_);
  if (!direct_) return &layer_.view();
  clipped_ = canvas_;
  if (last_.empty()) {
    clipped_.clip_to(0, 0, 0, 0);
  } else {
    clipped_.clip_to(last_.x1, last_.y1, last_.x2, last_.y2);
  }
  return &clipped_;
}

void compositor::draw(const image_descriptor& d, const lzw_progress& done, const std::uint32_t* lookup,
                      int transparent_index) noexcept {
  if (direct_) return;
  const rect r = last_;
  for (int y = r.y1; y < r.y2; ++y) {
    int end = r.x2;
    if (!done.complete) {
      const int order = row_order(y - d.top, d.height, d.interlaced);
      if (order > done.rows) continue;
      if (order == done.rows) end = std::min(end, d.left + done.columns);
    }
    const int n = end - r.x1;
    if (n <= 0) continue;
    std::uint8_t* dst = canvas_.row(y) + r.x1 * bytes_;
    const std::uint8_t* src = layer_.view().row(y) + r.x1;
    switch (bytes_) {
      case 1:
        draw_row_of<1>(dst, src, n, lookup, transparent_index);
        break;
      case 2:
        draw_row_of<2>(dst, src, n, lookup, transparent_index);
        break;
      case 3:
        draw_row_of<3>(dst, src, n, lookup, transparent_index);
        break;
      default:
        draw_row_of<4>(dst, src, n, lookup, transparent_index);
        break;
    }
  }
}

}  // namespace gifanim
