// pixel_writer.h: puts the decoded pixels of one image onto the 8-bit
// canvas, clipped, in interlaced row order where the image asks for it, and
// with the transparency mapping (private; for the LZW decoder).
//
// With a transparent index t, a pixel of value t leaves the canvas as it
// was, value 0 is drawn as t and any other value as itself; without one,
// every pixel is drawn as it is.
#ifndef GIFANIM_PIXEL_WRITER_H
#define GIFANIM_PIXEL_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster.h"

namespace gifanim {

// The transparent index of one image, built once per image and handed to
// both the pixel writer and the decode loop: whether one is in force, its
// value, and the value spread over a vector for draw8().
struct transparency {
  explicit transparency(int transparent_index) noexcept
      : on(transparent_index >= 0), t(static_cast<std::uint8_t>(transparent_index & 0xFF)) {
#if defined(__SSE2__)
    tv = _mm_set1_epi8(static_cast<char>(t));
#endif
  }
  bool on;         // a transparent index is in force
  std::uint8_t t;  // the index; meaningless when !on
#if defined(__SSE2__)
  __m128i tv;
#endif
};

// Stores v with its low byte first in memory.
inline void store64(std::uint8_t* p, std::uint64_t v) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, sizeof v);
}

// Draws the 8 pixels of v (the first in its low byte) at dst. Where a
// pixel is transparent, the byte at the same place in `before`, the row as
// it was before this image, is written back.
template <bool Transparent>
inline void draw8(std::uint8_t* dst, const std::uint8_t* before, std::uint64_t v, const transparency& m) noexcept {
  if (!Transparent) {
    store64(dst, v);
    return;
  }
#if defined(__SSE2__)
  __m128i s = _mm_cvtsi64_si128(static_cast<long long>(v));
  __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(before));
  __m128i is_t = _mm_cmpeq_epi8(s, m.tv);
  __m128i is_0 = _mm_cmpeq_epi8(s, _mm_setzero_si128());
  __m128i mapped = _mm_or_si128(_mm_and_si128(is_0, m.tv), _mm_andnot_si128(is_0, s));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst),
                   _mm_or_si128(_mm_and_si128(is_t, old), _mm_andnot_si128(is_t, mapped)));
#else
  for (int i = 0; i < 8; ++i) {
    auto p = static_cast<std::uint8_t>(v >> (8 * i));
    std::uint8_t mapped = p == 0 ? m.t : p;
    dst[i] = p == m.t ? before[i] : mapped;
  }
#endif
}

// Where the next pixel lands and which part of the canvas may be drawn on.
// Writes go straight into the canvas's rows, a row segment at a time,
// inside the canvas's clip window.
//
// Rows. The position runs along each row of the image rectangle and then
// to the next row of its pass: every row from the top down, or for an
// interlaced image every 8th row from row 0, every 8th from row 4, every
// 4th from row 2 and every 2nd from row 1. After the last row it goes on
// below the rectangle, where pixels land only as far as the clip allows.
//
// Fast rows. A row whose image columns all lie inside the clip window is
// copied into `before` (the image's columns only) as the position enters
// it. The decode loop then draws most strings itself, in whole 8-byte
// words from the position on: a string of fewer than 8 pixels also writes
// up to 7 bytes after its end, which later strings overwrite. Such bytes
// only ever lie just ahead of the position, in the current row; before the
// writer takes over again (write(), skip(), finish()) it puts them back
// from the copy. Transparent pixels take their byte from the copy as well,
// so the loop never reads the canvas it has just written.
class pixel_writer {
 public:
  // Bytes the decode loop writes at a time.
  static constexpr int word = 8;

  // `before` has room for the widest row, lzw_max_row bytes. A null canvas
  // takes no pixel: the writer is dead from the start.
  pixel_writer(const raster* canvas, int left, int top, int width, int height, bool interlaced,
               const transparency& transparent, std::uint8_t* before) noexcept;

  // True once no later pixel can land inside the clip window: the decoder
  // then stops expanding strings and only keeps its table up to date.
  bool dead() const noexcept { return dead_; }

  // The fast row's pixel at the image's left edge; null when the current
  // row takes the careful path.
  std::uint8_t* row_base() const noexcept { return row_base_; }
  const std::uint8_t* before() const noexcept { return before_; }
  // The position as an offset from the image's left edge, and the pixels
  // left in the row from there.
  int position() const noexcept { return x_ - left_; }
  int room() const noexcept { return right_ - x_; }
  // The decode loop has drawn a fast row up to `position`.
  void set_position(int position) noexcept { x_ = left_ + position; }

  // Draws n pixels at the running position and moves it on.
  void write(const std::uint8_t* px, int n) noexcept;

  // True when none of the next n pixels can land: every row that they
  // fall on lies outside the clip window, or they lie beside it. The
  // decoder then moves on with skip() and does not expand the string at
  // all, which matters for long strings on rows that miss the canvas: the
  // first passes of a tall interlaced image below a short canvas, or the
  // part of a wide image past the canvas's right edge, where expanding
  // what never lands would cost thousands of pixels per code. Walks the
  // rows the pixels cover up to the first one where a pixel can land.
  bool misses(int n) const noexcept;

  // Moves the running position on by n pixels without drawing.
  void skip(int n) noexcept;

  // The decode is over: the bytes written ahead of the position go back.
  void finish() noexcept { restore_ahead(); }

  // How far the pixels went: every pixel that can land was given (or the
  // image has no pixel that can), or `rows_done()` whole rows of the image
  // in its row order and `position()` pixels of the next.
  bool complete() const noexcept { return dead_ || rows_done_ >= bottom_ - top_; }
  int rows_done() const noexcept { return rows_done_; }

 private:
  void restore_ahead() noexcept;
  void enter_row() noexcept;
  void next_row() noexcept;
  void advance_row(int& y, int& step) const noexcept;
  std::uint8_t* line(int y) const noexcept { return pixels_ + static_cast<std::ptrdiff_t>(y) * pitch_; }

  std::uint8_t* pixels_;
  std::ptrdiff_t pitch_;
  std::uint8_t* before_;
  std::uint8_t* row_base_ = nullptr;
  int left_, top_, right_, bottom_;
  int x_, y_, row_step_;
  int rows_done_ = 0;
  int cl_, ct_, cr_, cb_;
  transparency transparent_;
  bool dead_;
  bool whole_columns_;
};

}  // namespace gifanim

#endif
