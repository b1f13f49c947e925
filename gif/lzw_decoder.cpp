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

namespace gifanim {

RASTER_DECODER raster_decoder;

namespace {

constexpr int min_supported_code_size = 2;
constexpr int max_supported_code_size = 11;  // roots must leave room for the two control codes
static_assert(sizeof(RASTER_DECODER::string_buffer) >= lzw_max_codes,
              "every string of a 4096-entry table fits");

// The GIF interlace passes: the row step of pass 1 and 2 is 8, of pass 3 is
// 4, of pass 4 is 2; a step of 1 means the image is not interlaced.
constexpr int interlace_first_step = 8;

// Where the next pixel lands and which part of the canvas may be drawn on.
// Writes go straight through the canvas's line table with the same clip
// test that putpixel applies, a row segment at a time.
class pixel_writer {
 public:
  pixel_writer(BITMAP* canvas, int left, int top, int width, int height, bool interlaced,
               int transparent_index)
      : line_(canvas->line),
        left_(left),
        top_(top),
        right_(left + width),
        bottom_(top + height),
        x_(left),
        y_(top),
        row_step_(interlaced ? interlace_first_step : 1),
        transparent_(transparent_index) {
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
    if (transparent_ >= 0) {
      for (int v = 0; v < 256; ++v) map_[v] = static_cast<std::int16_t>(v);
      map_[0] = static_cast<std::int16_t>(transparent_ & 0xFF);
      map_[transparent_ & 0xFF] = -1;  // transparent pixels leave the canvas as it was
    }
  }

  // True once no later pixel can land inside the clip window: the decoder
  // then stops expanding strings and only keeps its table up to date.
  bool dead() const noexcept { return dead_; }

  // Draws n pixels at the running position and moves it on.
  void write(const std::uint8_t* px, int n) noexcept {
    while (n > 0 && !dead_) {
      int run = std::min(n, right_ - x_);
      if (y_ >= ct_ && y_ < cb_) {
        int a = std::max(x_, cl_);
        int b = std::min(x_ + run, cr_);
        if (a < b) draw(line_[y_] + a, px + (a - x_), b - a);
      }
      px += run;
      n -= run;
      x_ += run;
      if (x_ >= right_) next_row();
    }
  }

  void store(int& x, int& y, int& row_step) const noexcept {
    x = x_;
    y = y_;
    row_step = row_step_;
  }

 private:
  void draw(std::uint8_t* dst, const std::uint8_t* src, int n) const noexcept {
    if (transparent_ < 0) {
      std::memcpy(dst, src, static_cast<std::size_t>(n));
      return;
    }
    for (int i = 0; i < n; ++i) {
      int v = map_[src[i]];
      if (v >= 0) dst[i] = static_cast<std::uint8_t>(v);
    }
  }

  // GIF89a, Appendix E: interlaced rows come as every 8th row from row 0,
  // every 8th from row 4, every 4th from row 2, every 2nd from row 1. A pass
  // with no rows (images under 5 rows high) is passed over at once.
  void next_row() noexcept {
    x_ = left_;
    y_ += row_step_;
    while (y_ >= bottom_ && row_step_ > 2) {
      if (row_step_ == 8 && ((y_ - top_) & 7) == 0) {
        y_ = top_ + 4;
      } else if (row_step_ == 8) {
        y_ = top_ + 2;
        row_step_ = 4;
      } else {
        y_ = top_ + 1;
        row_step_ = 2;
      }
    }
    // In the last pass rows only go down; past the window nothing lands.
    if (row_step_ <= 2 && y_ >= cb_) dead_ = true;
  }

  unsigned char** line_;
  int left_, top_, right_, bottom_;
  int x_, y_, row_step_;
  int cl_, ct_, cr_, cb_;
  int transparent_;
  bool dead_;
  std::int16_t map_[256];
};

// The code reader: bits of the data sub-blocks, least significant first.
// Inside one sub-block it loads up to seven bytes at once; across a
// sub-block boundary it takes one byte at a time.
class code_reader {
 public:
  code_reader(gif_stream& in, RASTER_DECODER& d) : in_(in), d_(d) {}

  // The next code of `size` bits, or -1 when the data has ended.
  int read(int size) noexcept {
    if (d_.bit_count < size && !fill(size)) return -1;
    int code = static_cast<int>(d_.bit_buffer & ((1u << size) - 1));
    d_.bit_buffer >>= size;
    d_.bit_count -= size;
    return code;
  }

  // Gives back the whole bytes loaded beyond the last code read, so that
  // the stream stands right after the last byte that holds bits of it.
  // Whole unread bytes only ever come from the last bulk loads, which took
  // consecutive bytes of the current sub-block and buffer.
  void give_back() noexcept {
    int whole = d_.bit_count / 8;
    if (whole > 0) {
      in_.unconsume(static_cast<std::size_t>(whole));
      d_.block_position -= whole;
      d_.bit_count -= whole * 8;
      d_.bit_buffer &= (std::uint64_t{1} << d_.bit_count) - 1;
    }
  }

  // Passes over the rest of the image data up to its Block Terminator.
  void skip_rest() noexcept {
    in_.skip(d_.block_length - d_.block_position);
    d_.block_position = d_.block_length;
    for (int len = in_.getc(); len > 0; len = in_.getc()) in_.skip(len);
  }

 private:
  bool fill(int size) noexcept {
    int want = (63 - d_.bit_count) >> 3;  // whole bytes that fit: 6 or 7
    std::size_t in_block = static_cast<std::size_t>(d_.block_length - d_.block_position);
    if (in_block >= static_cast<std::size_t>(want) && in_.available() >= static_cast<std::size_t>(want)) {
      std::uint64_t v;
      std::memcpy(&v, in_.data(), sizeof v);  // the stream keeps slack bytes after its data
      v = le64(v) & ((std::uint64_t{1} << (8 * want)) - 1);
      d_.bit_buffer |= v << d_.bit_count;
      d_.bit_count += 8 * want;
      in_.consume(static_cast<std::size_t>(want));
      d_.block_position += want;
      return true;
    }
    while (d_.bit_count < size) {
      int b = next_byte();
      if (b < 0) return false;
      d_.bit_buffer |= static_cast<std::uint64_t>(b) << d_.bit_count;
      d_.bit_count += 8;
    }
    return true;
  }

  // The next data byte across sub-block boundaries; -1 at a Block
  // Terminator or at the end of the file.
  int next_byte() noexcept {
    if (d_.block_position >= d_.block_length) {
      int len = in_.getc();
      d_.block_position = 0;
      if (len <= 0) {
        d_.block_length = 0;
        return -1;
      }
      d_.block_length = len;
    }
    int b = in_.getc();
    if (b < 0) return -1;
    ++d_.block_position;
    return b;
  }

  static std::uint64_t le64(std::uint64_t v) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap64(v);
#else
    return v;
#endif
  }

  gif_stream& in_;
  RASTER_DECODER& d_;
};

void lzw_reset(RASTER_DECODER& d) noexcept {
  d.next_code = d.clear_code + 2;
  d.code_size = d.min_code_size + 1;
  d.table_full = 0;
}

// Writes the string of code k into string_buffer, last pixel first, in one
// walk along the prefixes of as many steps as the string is long.
void lzw_expand(RASTER_DECODER& d, int k) noexcept {
  const LZW_ENTRY* table = d.table;
  int n = table[k].length;
  d.string_length = n;
  std::uint8_t* p = d.string_buffer + n;
  while (p != d.string_buffer) {
    *--p = table[k].suffix;
    k = table[k].prefix;
  }
}

// A new entry: the previous string followed by `first`, the first pixel of
// the string just decoded.
void lzw_add_entry(RASTER_DECODER& d, int first) noexcept {
  LZW_ENTRY& e = d.table[d.next_code];
  const LZW_ENTRY& prev = d.table[d.previous_code];
  e.prefix = static_cast<std::int16_t>(d.previous_code);
  e.suffix = static_cast<std::uint8_t>(first);
  e.first = prev.first;
  e.length = static_cast<std::int16_t>(prev.length + 1);
  ++d.next_code;
  if (d.next_code == (1 << d.code_size)) {
    ++d.code_size;
    if (d.code_size > lzw_max_code_size) {
      d.code_size = lzw_max_code_size;
      d.table_full = 1;
    }
  }
}

enum class decode_end { end_code, data_ended, bad_code };

decode_end run(RASTER_DECODER& d, code_reader& codes, pixel_writer& out) {
  const int end_code = d.clear_code + 1;
  for (;;) {
    // First code of a table: it adds no entry.
    int code = codes.read(d.code_size);
    while (code == d.clear_code) {
      lzw_reset(d);
      code = codes.read(d.code_size);
    }
    d.code = code;
    if (code < 0) return decode_end::data_ended;
    if (code == end_code) return decode_end::end_code;
    if (code >= d.clear_code) return decode_end::bad_code;
    if (!out.dead()) {
      lzw_expand(d, code);
      out.write(d.string_buffer, d.string_length);
    }
    d.previous_code = code;

    for (;;) {
      code = codes.read(d.code_size);
      d.code = code;
      if (code < 0) return decode_end::data_ended;
      if (code == d.clear_code) {
        lzw_reset(d);
        break;
      }
      if (code == end_code) return decode_end::end_code;
      if (code < d.next_code) {
        if (out.dead()) {
          if (!d.table_full) lzw_add_entry(d, d.table[code].first);
        } else {
          lzw_expand(d, code);
          if (!d.table_full) lzw_add_entry(d, d.string_buffer[0]);
          out.write(d.string_buffer, d.string_length);
        }
      } else if (code == d.next_code) {
        // The entry the encoder made one code ahead of us: the previous
        // string followed by its own first pixel.
        if (out.dead()) {
          lzw_add_entry(d, d.table[d.previous_code].first);
        } else {
          lzw_expand(d, d.previous_code);
          int n = d.string_length;
          d.string_buffer[n] = d.string_buffer[0];
          d.string_length = n + 1;
          lzw_add_entry(d, d.string_buffer[0]);
          out.write(d.string_buffer, d.string_length);
        }
      } else {
        return decode_end::bad_code;
      }
      d.previous_code = code;
    }
  }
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
  code_reader codes(stream, d);
  if (d.min_code_size < min_supported_code_size || d.min_code_size > max_supported_code_size) {
    if (d.min_code_size >= 0) codes.skip_rest();
    return;
  }
  d.clear_code = 1 << d.min_code_size;
  for (int v = 0; v < d.clear_code; ++v) {
    d.table[v] = LZW_ENTRY{-1, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), 1};
  }
  lzw_reset(d);

  pixel_writer out(canvas, left, top, width, height, interlaced != 0, transparent_index);
  switch (run(d, codes, out)) {
    case decode_end::end_code:
      codes.give_back();
      break;
    case decode_end::data_ended:
      break;
    case decode_end::bad_code:
      codes.skip_rest();
      break;
  }
  out.store(d.x, d.y, d.row_step);
}

}  // namespace gifanim
