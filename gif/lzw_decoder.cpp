// lzw_decoder.cpp: LZW decompression of GIF image data, drawn straight onto
// the canvas.
//
// GIF89a, Table Based Image Data: an LZW Minimum Code Size byte, then data
// sub-blocks (a length byte and that many bytes) up to a zero-length Block
// Terminator. Codes are packed least significant bit first, start
// min_code_size + 1 bits wide and grow to at most 12 bits.
//
// Lenient choices on malformed data, each ending the decode with what has
// been drawn so far:
// - Data that stops before the End of Information code (a Block Terminator
//   where bits are still needed, as a widely used encoder writes when the
//   last byte would hold only zero bits of that code, or the end of the
//   file): the stream is left right after the terminator, so the next block
//   is read whole.
// - A code that names no string (above the next free code, or a non-root
//   first code after a reset), and a minimum code size outside 2..11 (the
//   table holds codes for no more): the rest of the image's sub-blocks is
//   skipped, so the bytes of a broken image cannot be taken for blocks.
#include "lzw_decoder.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define GIFANIM_ALWAYS_INLINE __attribute__((always_inline))
#define GIFANIM_NOINLINE __attribute__((noinline))
#else
#define GIFANIM_ALWAYS_INLINE
#define GIFANIM_NOINLINE
#endif

namespace gifanim {

RASTER_DECODER raster_decoder;

namespace {

constexpr int min_supported_code_size = 2;
constexpr int max_supported_code_size = 11;  // roots must leave room for the two control codes
static_assert(sizeof(RASTER_DECODER::string_buffer) >= lzw_max_codes + lzw_string_slack,
              "every string of a 4096-entry table fits, with the 8-byte store of a short one");

// The GIF interlace passes: the row step of pass 1 and 2 is 8, of pass 3 is
// 4, of pass 4 is 2; a step of 1 means the image is not interlaced.
constexpr int interlace_first_step = 8;

std::uint64_t load64(const std::uint8_t* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Stores v with its low byte first in memory.
void store64(std::uint8_t* p, std::uint64_t v) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, sizeof v);
}

// ------------------------------------------------------------ drawing
//
// With a transparent index t, a pixel of value t leaves the canvas as it
// was, value 0 is drawn as t and any other value as itself; without one,
// every pixel is drawn as it is.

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

// The transparent index, also spread over a vector for draw8().
struct pixel_map {
  explicit pixel_map(std::uint8_t transparent) noexcept : t(transparent) {
#if defined(__SSE2__)
    tv = _mm_set1_epi8(static_cast<char>(t));
#endif
  }
  std::uint8_t t;
#if defined(__SSE2__)
  __m128i tv;
#endif
};

// Draws the 8 pixels of v (the first in its low byte) at dst. Where a
// pixel is transparent, the byte at the same place in `before`, the row as
// it was before this image, is written back.
template <bool Transparent>
inline void draw8(std::uint8_t* dst, const std::uint8_t* before, std::uint64_t v, const pixel_map& m) noexcept {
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
// Writes go straight through the canvas's line table, a row segment at a
// time, inside the canvas's clip rectangle as putpixel would clip them;
// with clipping off they still stay inside the bitmap, where putpixel
// would not check at all.
//
// Fast rows. A row whose image columns all lie inside the clip window is
// copied into `before` (the image's columns only) as the position enters
// it. The decode loop then draws most strings itself, in whole 8-byte
// words from the position on: a string of fewer than 8 pixels also writes
// up to 7 bytes after its end, which later strings overwrite. Such bytes
// only ever lie just ahead of the position, in the current row; before the
// writer takes over again (write(), finish()) it puts them back from the
// copy. Transparent pixels take their byte from the copy as well, so the
// loop never reads the canvas it has just written.
class pixel_writer {
 public:
  // Bytes the decode loop writes at a time.
  static constexpr int word = 8;

  pixel_writer(BITMAP* canvas, int left, int top, int width, int height, bool interlaced,
               int transparent_index, std::uint8_t* before)
      : line_(canvas->line),
        before_(before),
        left_(left),
        top_(top),
        right_(left + width),
        bottom_(top + height),
        x_(left),
        y_(top),
        row_step_(interlaced ? interlace_first_step : 1),
        transparent_(transparent_index >= 0),
        t_(static_cast<std::uint8_t>(transparent_index & 0xFF)) {
    if (canvas->clip) {
      cl_ = std::max(canvas->cl, 0);
      ct_ = std::max(canvas->ct, 0);
      cr_ = std::min(canvas->cr, canvas->w);
      cb_ = std::min(canvas->cb, canvas->h);
    } else {
      cl_ = ct_ = 0;
      cr_ = canvas->w;
      cb_ = canvas->h;
    }
    // Nothing can ever land when the clip window is empty, when the image
    // has no area, or when its columns miss the window.
    dead_ = width <= 0 || height <= 0 || cl_ >= cr_ || ct_ >= cb_ || right_ <= cl_ || left_ >= cr_;
    // Every column of the image lies inside the window: its rows then need
    // no horizontal clipping (and are at most lzw_max_row pixels wide).
    whole_columns_ = left_ >= cl_ && right_ <= cr_;
    enter_row();
  }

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
  GIFANIM_NOINLINE void write(const std::uint8_t* px, int n) noexcept {
    restore_ahead();
    while (n > 0 && !dead_) {
      int run = std::min(n, right_ - x_);
      if (y_ >= ct_ && y_ < cb_) {
        int a = std::max(x_, cl_);
        int b = std::min(x_ + run, cr_);
        if (a < b) {
          if (transparent_) {
            draw_exact<true>(line_[y_] + a, px + (a - x_), b - a, t_);
          } else {
            draw_exact<false>(line_[y_] + a, px + (a - x_), b - a, t_);
          }
        }
      }
      px += run;
      n -= run;
      x_ += run;
      if (x_ >= right_) next_row();
    }
  }

  // True when none of the next n pixels can land: every row that they
  // fall on lies outside the clip window, or they lie beside it. The
  // decoder then moves on with skip() and does not expand the string at
  // all, which matters for long strings on rows that miss the canvas: the
  // first passes of a tall interlaced image below a short canvas, or the
  // part of a wide image past the canvas's right edge, where expanding
  // what never lands would cost thousands of pixels per code. Walks the
  // rows the pixels cover up to the first one where a pixel can land.
  bool misses(int n) const noexcept {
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

  // Moves the running position on by n pixels without drawing.
  GIFANIM_NOINLINE void skip(int n) noexcept {
    restore_ahead();
    while (n > 0 && !dead_) {
      int run = std::min(n, right_ - x_);
      n -= run;
      x_ += run;
      if (x_ >= right_) next_row();
    }
  }

  // The decode is over: the bytes written ahead of the position go back.
  void finish() noexcept { restore_ahead(); }

  void store(int& x, int& y, int& row_step) const noexcept {
    x = x_;
    y = y_;
    row_step = row_step_;
  }

 private:
  void restore_ahead() noexcept {
    if (!row_base_) return;
    int n = std::min(word - 1, right_ - x_);
    if (n > 0) std::memcpy(row_base_ + (x_ - left_), before_ + (x_ - left_), static_cast<std::size_t>(n));
  }

  void enter_row() noexcept {
    if (!dead_ && whole_columns_ && y_ >= ct_ && y_ < cb_) {
      row_base_ = line_[y_] + left_;
      std::memcpy(before_, row_base_, static_cast<std::size_t>(right_ - left_));
    } else {
      row_base_ = nullptr;
    }
  }

  // GIF89a, Appendix E: interlaced rows come as every 8th row from row 0,
  // every 8th from row 4, every 4th from row 2, every 2nd from row 1. A pass
  // with no rows (images under 5 rows high) is passed over at once.
  void next_row() noexcept {
    x_ = left_;
    advance_row(y_, row_step_);
    // In the last pass rows only go down; past the window nothing lands.
    if (row_step_ <= 2 && y_ >= cb_) dead_ = true;
    enter_row();
  }

  // The row after y, and the step of its pass.
  void advance_row(int& y, int& step) const noexcept {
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

  unsigned char** line_;
  std::uint8_t* before_;
  std::uint8_t* row_base_ = nullptr;
  int left_, top_, right_, bottom_;
  int x_, y_, row_step_;
  int cl_, ct_, cr_, cb_;
  bool transparent_;
  std::uint8_t t_;
  bool dead_;
  bool whole_columns_;
};

// ------------------------------------------------------------ code reader
//
// The bits of the data sub-blocks, least significant first. The decode
// loop keeps this record in a local; inside one sub-block it loads 6 or 7
// bytes at once straight from the stream's buffer, and across a sub-block
// boundary fill_slowly() takes one byte at a time.
struct code_reader {
  std::uint64_t bits;            // unread bits, the next one in bit 0
  int count;                     // unread bits in `bits`
  int block_left;                // data bytes of the current sub-block not taken by `base`
  const std::uint8_t* p;         // next byte of the stream's buffer
  const std::uint8_t* fast_end;  // p may be advanced up to here without checks
  const std::uint8_t* base;      // p when the stream was last brought in step
};

// The stream and block_left take over what p has taken since `base`.
void sync(code_reader& r, gif_stream& in) noexcept {
  auto taken = static_cast<std::size_t>(r.p - r.base);
  in.consume(taken);
  r.block_left -= static_cast<int>(taken);
  r.base = r.p;
}

void resync(code_reader& r, const gif_stream& in) noexcept {
  r.p = r.base = in.data();
  r.fast_end = r.p + std::min(static_cast<std::size_t>(r.block_left), in.available());
}

code_reader start_reading(const gif_stream& in) noexcept {
  code_reader r{0, 0, 0, nullptr, nullptr, nullptr};
  resync(r, in);
  return r;
}

// Takes bytes one at a time, across sub-block boundaries, until `size`
// bits are unread; ok is false when the data ends first (a Block
// Terminator or the end of the file). Kept out of line, and the record
// passed by value, so that the decode loop's copy stays in registers.
// The next data byte across sub-block boundaries (the length byte of the
// next sub-block is read when the current one is used up), or -1 at a
// Block Terminator or at the end of the file.
int lzw_next_byte(code_reader& r, gif_stream& in) noexcept {
  if (r.block_left <= 0) {
    int len = in.getc();
    if (len <= 0) {
      r.block_left = 0;
      return -1;
    }
    r.block_left = len;
  }
  int b = in.getc();
  if (b < 0) return -1;
  --r.block_left;
  return b;
}

GIFANIM_NOINLINE code_reader fill_slowly(code_reader r, gif_stream& in, int size, bool& ok) noexcept {
  sync(r, in);
  ok = true;
  while (r.count < size) {
    int b = lzw_next_byte(r, in);
    if (b < 0) {
      ok = false;
      break;
    }
    r.bits |= static_cast<std::uint64_t>(b) << r.count;
    r.count += 8;
  }
  resync(r, in);
  return r;
}

// Makes at least `size` (<= 12) bits available; false when the data has
// ended.
inline bool fill(code_reader& r, gif_stream& in, int size) noexcept {
  if (r.fast_end - r.p >= 8) {
    int take = (63 - r.count) >> 3;  // whole bytes that fit: 6 or 7
    r.bits |= (load64(r.p) & ((std::uint64_t{1} << (8 * take)) - 1)) << r.count;
    r.count += 8 * take;
    r.p += take;
    return true;
  }
  bool ok;
  r = fill_slowly(r, in, size, ok);
  return ok;
}

// The next code, `size` bits wide, or -1 when the data has ended.
GIFANIM_ALWAYS_INLINE inline int lzw_read_code(code_reader& r, gif_stream& in, int size) noexcept {
  if (r.count < size && !fill(r, in, size)) return -1;
  int code = static_cast<int>(r.bits & ((1u << size) - 1));
  r.bits >>= size;
  r.count -= size;
  return code;
}

// Gives back the whole bytes loaded beyond the last code read, so that the
// stream stands right after the last byte that holds bits of it. Whole
// unread bytes only ever come from the last bulk loads, which took
// consecutive bytes of the current sub-block and buffer.
void give_back(code_reader& r, gif_stream& in) noexcept {
  sync(r, in);
  int whole = r.count / 8;
  if (whole > 0) {
    in.unconsume(static_cast<std::size_t>(whole));
    r.block_left += whole;
    r.count -= whole * 8;
    r.bits &= (std::uint64_t{1} << r.count) - 1;
  }
  resync(r, in);
}

// Passes over the rest of the image data up to its Block Terminator.
void skip_rest(code_reader& r, gif_stream& in) noexcept {
  sync(r, in);
  in.skip(r.block_left);
  r.block_left = 0;
  for (int len = in.getc(); len > 0; len = in.getc()) in.skip(len);
  resync(r, in);
}

// ------------------------------------------------------------ the table

void lzw_reset(RASTER_DECODER& d) noexcept {
  d.next_code = d.clear_code + 2;
  d.code_size = d.min_code_size + 1;
  d.table_full = 0;
}

// Writes the string of code k into `buffer` and returns its length. Strings
// of up to 8 pixels are one 8-byte store; longer ones are written from
// their end, 8 pixels per entry along the links.
int lzw_expand(const LZW_ENTRY* table, std::uint8_t* buffer, int k) noexcept {
  const LZW_ENTRY* e = &table[k];
  int n = e->length;
  if (n <= 8) {
    store64(buffer, e->tail >> (64 - 8 * n));
    return n;
  }
  std::uint8_t* p = buffer + n;
  store64(p - 8, e->tail);
  p -= ((n - 1) & 7) + 1;
  for (int l = e->link; l >= 0; l = table[l].link) {
    store64(p - 8, table[l].tail);
    p -= 8;
  }
  return n;
}

// A new entry at `code`: the string of `previous` followed by `pixel`.
inline void lzw_make_entry(LZW_ENTRY* table, int code, int previous, int pixel) noexcept {
  LZW_ENTRY& e = table[code];
  const LZW_ENTRY& prev = table[previous];
  e.tail = (prev.tail >> 8) | (static_cast<std::uint64_t>(pixel) << 56);
  e.prefix = static_cast<std::int16_t>(previous);
  e.length = static_cast<std::int16_t>(prev.length + 1);
  e.link = (prev.length & 7) == 0 ? static_cast<std::int16_t>(previous) : prev.link;
  e.suffix = static_cast<std::uint8_t>(pixel);
  e.first = prev.first;
}

// Adds the entry at next_code. The code width grows as soon as the next
// entry's code no longer fits, up to 12 bits; once entry 4095 exists the
// table is full and stays unchanged until a clear code.
GIFANIM_ALWAYS_INLINE inline void lzw_add_entry(LZW_ENTRY* table, int& next_code, int& code_size, int& table_full,
                                                int previous, int pixel) noexcept {
  lzw_make_entry(table, next_code, previous, pixel);
  if (++next_code == (1 << code_size)) {
    if (code_size < lzw_max_code_size) {
      ++code_size;
    } else {
      table_full = 1;
    }
  }
}

enum class decode_end { end_code, data_ended, bad_code };

// The decode loop, one copy with and one without a transparent index. Its
// state is kept in locals (the table in the record) and written back to
// the record and to `reader` when the loop ends.
template <bool Transparent>
decode_end run(RASTER_DECODER& d, gif_stream& in, code_reader& reader, pixel_writer& out, std::uint8_t t) {
  LZW_ENTRY* const table = d.table;
  const int clear_code = d.clear_code;
  const int end_code = clear_code + 1;
  const int reset_size = d.min_code_size + 1;
  int next_code = d.next_code;
  int code_size = d.code_size;
  int table_full = d.table_full;
  int previous = -1;  // no previous string: the next code is the first of a table
  int code = -1;
  int length = 0;
  code_reader r = reader;
  decode_end result;

  // The drawing cursor in the writer's fast row: `base` + `pos`, with
  // `room` pixels left in the row (0 without a fast row).
  // `dead` mirrors out.dead(), which only the writer's own drawing changes.
  std::uint8_t* base = nullptr;
  const std::uint8_t* before = out.before();
  int pos = 0;
  int room = 0;
  bool dead = false;
  const pixel_map map(t);
  auto take_cursor = [&]() GIFANIM_ALWAYS_INLINE {
    base = out.row_base();
    pos = out.position();
    room = base ? out.room() : 0;
    dead = out.dead();
  };
  auto give_cursor = [&]() GIFANIM_ALWAYS_INLINE {
    if (base) out.set_position(pos);
  };
  take_cursor();

  // Draws the string of code k (an entry of the table).
  auto draw = [&](int k) GIFANIM_ALWAYS_INLINE {
    const LZW_ENTRY* e = &table[k];
    int n = e->length;
    if (n <= 8 && room > 8) {
      draw8<Transparent>(base + pos, before + pos, e->tail >> (64 - 8 * n), map);
    } else if (n > 8 && n < room) {
      // From the end: the entry's own last pixels, then 8 per link.
      std::uint8_t* dst = base + pos;
      const std::uint8_t* old = before + pos;
      draw8<Transparent>(dst + n - 8, old + n - 8, e->tail, map);
      int p = n - (((n - 1) & 7) + 1);
      for (int l = e->link; l >= 0; l = table[l].link) {
        p -= 8;
        draw8<Transparent>(dst + p, old + p, table[l].tail, map);
      }
    } else {
      give_cursor();
      if (out.misses(n)) {
        out.skip(n);  // nothing of it lands: not expanded
      } else {
        out.write(d.string_buffer, lzw_expand(table, d.string_buffer, k));
      }
      take_cursor();
      return n;
    }
    pos += n;
    room -= n;
    return n;
  };

  for (;;) {
    code = lzw_read_code(r, in, code_size);
    if (code < 0) {
      result = decode_end::data_ended;
      break;
    }

    if (previous >= 0 && code < next_code && code != clear_code && code != end_code) {
      // A string of the table: drawn, and the previous string followed by
      // its first pixel becomes a new entry.
      if (!dead) length = draw(code);
      if (!table_full) lzw_add_entry(table, next_code, code_size, table_full, previous, table[code].first);
      previous = code;
      continue;
    }

    if (code == clear_code) {
      if (previous >= 0) d.previous_code = previous;
      next_code = clear_code + 2;
      code_size = reset_size;
      table_full = 0;
      previous = -1;
      continue;
    }
    if (code == end_code) {
      result = decode_end::end_code;
      break;
    }
    if (previous < 0) {
      // First code of a table: a root, drawn; it adds no entry.
      if (code >= clear_code) {
        result = decode_end::bad_code;
        break;
      }
      if (!dead) length = draw(code);
      previous = code;
      continue;
    }
    if (code == next_code) {
      // The entry the encoder made one code ahead of us: the previous
      // string followed by its own first pixel.
      lzw_add_entry(table, next_code, code_size, table_full, previous, table[previous].first);
      if (!dead) length = draw(code);
      previous = code;
      continue;
    }
    result = decode_end::bad_code;
    break;
  }

  give_cursor();
  out.finish();
  reader = r;
  d.next_code = next_code;
  d.code_size = code_size;
  d.table_full = table_full;
  d.code = code;
  if (previous >= 0) d.previous_code = previous;
  d.string_length = length;
  return result;
}

}  // namespace

void lzw_decode(gif_stream& stream, BITMAP* canvas, int left, int top, int width, int height,
                int interlaced, int transparent_index) {
  RASTER_DECODER& d = raster_decoder;
  d.min_code_size = stream.getc();
  d.bit_buffer = 0;
  d.bit_count = 0;
  d.block_length = 0;
  d.block_position = 0;
  d.string_length = 0;
  code_reader codes = start_reading(stream);
  if (d.min_code_size < min_supported_code_size || d.min_code_size > max_supported_code_size) {
    if (d.min_code_size >= 0) skip_rest(codes, stream);
    return;
  }
  d.clear_code = 1 << d.min_code_size;
  for (int v = 0; v < d.clear_code; ++v) {
    auto pixel = static_cast<std::uint8_t>(v);
    d.table[v] = LZW_ENTRY{static_cast<std::uint64_t>(pixel) << 56, -1, 1, -1, pixel, pixel};
  }
  lzw_reset(d);

  pixel_writer out(canvas, left, top, width, height, interlaced != 0, transparent_index, d.row_before);
  auto t = static_cast<std::uint8_t>(transparent_index & 0xFF);
  decode_end end = transparent_index >= 0 ? run<true>(d, stream, codes, out, t) : run<false>(d, stream, codes, out, t);
  switch (end) {
    case decode_end::end_code:
      give_back(codes, stream);
      break;
    case decode_end::data_ended:
      sync(codes, stream);
      break;
    case decode_end::bad_code:
      skip_rest(codes, stream);
      break;
  }
  d.bit_buffer = codes.bits;
  d.bit_count = codes.count;
  d.block_length = codes.block_left;
  d.block_position = 0;
  out.store(d.x, d.y, d.row_step);
}

}  // namespace gifanim
