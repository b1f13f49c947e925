// lzw_decoder.cpp: LZW decompression of GIF image data: the code reader, the
// string table and the decode loop, which draws the strings in the pixel
// writer's fast rows itself and hands the others to the writer.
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
#include <cassert>
#include <cstring>

#include "pixel_writer.h"

#if defined(__GNUC__)
#define GIFANIM_ALWAYS_INLINE __attribute__((always_inline))
#define GIFANIM_NOINLINE __attribute__((noinline))
#else
#define GIFANIM_ALWAYS_INLINE
#define GIFANIM_NOINLINE
#endif

namespace gifanim {

namespace {

constexpr int min_supported_code_size = 2;
constexpr int max_supported_code_size = 11;  // roots must leave room for the two control codes
static_assert(sizeof(RASTER_DECODER::string_buffer) >= lzw_max_codes + lzw_string_slack,
              "every string of a 4096-entry table fits, with the 8-byte store of a short one");
// A full table has next_code == lzw_max_codes, which no code of at most
// lzw_max_code_size bits can equal (see the code == next_code branch).
static_assert(lzw_max_codes == 1 << lzw_max_code_size, "a full table's next code is one past the widest code");

std::uint64_t load64(const std::uint8_t* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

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
    in.expect(static_cast<std::size_t>(len) + 1);  // the sub-block and its successor's length byte
  }
  int b = in.getc();
  if (b < 0) return -1;
  --r.block_left;
  return b;
}

// Takes bytes one at a time, across sub-block boundaries, until `size`
// bits are unread; ok is false when the data ends first (a Block
// Terminator or the end of the file). Kept out of line, and the record
// passed by value, so that the decode loop's copy stays in registers.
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
  for (int len = in.getc(); len > 0; len = in.getc()) {
    in.expect(static_cast<std::size_t>(len) + 1);
    in.skip(len);
  }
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
  e.length = static_cast<std::int16_t>(prev.length + 1);
  e.link = (prev.length & 7) == 0 ? static_cast<std::int16_t>(previous) : prev.link;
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
// state is kept in locals (the table in the record); the code reader goes
// back to `reader` when the loop ends. `map` comes by value, so that it
// stays in registers beside the loop's stores to the canvas.
template <bool Transparent>
decode_end run(RASTER_DECODER& d, gif_stream& in, code_reader& reader, pixel_writer& out, const transparency map) {
  LZW_ENTRY* const table = d.table;
  const int clear_code = d.clear_code;
  const int end_code = clear_code + 1;
  const int reset_size = d.min_code_size + 1;
  int next_code = d.next_code;
  int code_size = d.code_size;
  int table_full = d.table_full;
  int previous = -1;  // no previous string: the next code is the first of a table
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
      return;
    }
    pos += n;
    room -= n;
  };

  for (;;) {
    const int code = lzw_read_code(r, in, code_size);
    if (code < 0) {
      result = decode_end::data_ended;
      break;
    }

    if (previous >= 0 && code < next_code && code != clear_code && code != end_code) {
      // A string of the table: drawn, and the previous string followed by
      // its first pixel becomes a new entry.
      if (!dead) draw(code);
      if (!table_full) lzw_add_entry(table, next_code, code_size, table_full, previous, table[code].first);
      previous = code;
      continue;
    }

    if (code == clear_code) {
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
      if (!dead) draw(code);
      previous = code;
      continue;
    }
    if (code == next_code) {
      // The entry the encoder made one code ahead of us: the previous
      // string followed by its own first pixel. No table_full test is
      // needed: a full table has next_code == lzw_max_codes (4096), one
      // past the largest 12-bit code, so no code reaches this branch then.
      assert(!table_full);
      lzw_add_entry(table, next_code, code_size, table_full, previous, table[previous].first);
      if (!dead) draw(code);
      previous = code;
      continue;
    }
    result = decode_end::bad_code;
    break;
  }

  give_cursor();
  out.finish();
  reader = r;
  return result;
}

}  // namespace

lzw_progress lzw_decode(RASTER_DECODER& d, gif_stream& stream, const raster* canvas, int left, int top, int width,
                        int height, int interlaced, int transparent_index) {
  d.min_code_size = stream.getc();
  code_reader codes = start_reading(stream);
  if (d.min_code_size < min_supported_code_size || d.min_code_size > max_supported_code_size) {
    if (d.min_code_size >= 0) skip_rest(codes, stream);
    return lzw_progress{width <= 0 || height <= 0, 0, 0};
  }
  d.clear_code = 1 << d.min_code_size;
  for (int v = 0; v < d.clear_code; ++v) {
    auto pixel = static_cast<std::uint8_t>(v);
    d.table[v] = LZW_ENTRY{static_cast<std::uint64_t>(pixel) << 56, 1, -1, pixel};
  }
  lzw_reset(d);

  const transparency map(transparent_index);
  pixel_writer out(canvas, left, top, width, height, interlaced != 0, map, d.row_before);
  decode_end end = map.on ? run<true>(d, stream, codes, out, map) : run<false>(d, stream, codes, out, map);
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
  return lzw_progress{out.complete(), out.rows_done(), out.position()};
}

// The decode loop's decisions without its table: a code is a string of the
// table when it lies below next_code, and every code after the first of a
// table adds an entry until the table is full, so the counts alone give
// each code's width and tell where the data ends, and how.
//
// Inside a sub-block the codes are read by their bit position: each one
// from an unaligned load at its own byte, so that the only value carried
// from code to code is the position, not a bit buffer. Codes that cross a
// sub-block's end go through the code reader.
namespace {

struct scan_state {
  int min_code_size;
  int clear_code;
  int next_code;
  int code_size;
  int grow_at;  // next_code at which the width grows
  bool table_full;
  bool started;  // a first code has been read since the last clear

  enum class verdict { more, end_code, bad_code };

  // What a code does to the counts.
  verdict take(int code) noexcept {
    if (started && code < next_code && code != clear_code && code != clear_code + 1) {
      grow();
      return verdict::more;
    }
    if (code == clear_code) {
      next_code = clear_code + 2;
      code_size = min_code_size + 1;
      grow_at = 1 << code_size;
      table_full = false;
      started = false;
      return verdict::more;
    }
    if (code == clear_code + 1) return verdict::end_code;
    if (!started && code < clear_code) {
      started = true;
      return verdict::more;
    }
    if (started && code == next_code) {
      grow();
      return verdict::more;
    }
    return verdict::bad_code;
  }

  void grow() noexcept {
    if (table_full || ++next_code != grow_at) return;
    if (code_size < lzw_max_code_size) {
      grow_at = 1 << ++code_size;
    } else {
      table_full = true;
    }
  }
};

}  // namespace

void lzw_scan(gif_stream& stream) {
  const int min_code_size = stream.getc();
  code_reader r = start_reading(stream);
  if (min_code_size < min_supported_code_size || min_code_size > max_supported_code_size) {
    if (min_code_size >= 0) skip_rest(r, stream);
    return;
  }
  scan_state s{min_code_size, 1 << min_code_size, (1 << min_code_size) + 2, min_code_size + 1,
               1 << (min_code_size + 1), false, false};
  using verdict = scan_state::verdict;
  for (;;) {
    // The unread bits are the top ones of the last byte taken, or none:
    // read on by bit position from that byte, while 8 bytes from each
    // code's first byte lie inside the sub-block's buffered bytes.
    if (r.count < 8) {
      const std::uint8_t* from = r.count > 0 ? r.p - 1 : r.p;
      std::size_t pos = r.count > 0 ? static_cast<std::size_t>(8 - r.count) : 0;
      const auto bytes = static_cast<std::size_t>(r.fast_end - from);
      if (bytes >= 8) {
        const std::size_t last = (bytes - 8) * 8;  // the last position with 8 bytes after its byte
        verdict v = verdict::more;
        // The common code, a string of the table after the first code, is
        // counted in locals; every other one goes through take().
        scan_state t = s;
        auto mask = (std::uint64_t{1} << t.code_size) - 1;
        const auto clear = static_cast<unsigned>(t.clear_code);
        while (pos <= last) {
          const auto code = static_cast<unsigned>((load64(from + (pos >> 3)) >> (pos & 7)) & mask);
          pos += static_cast<std::size_t>(t.code_size);
          // A root, an entry made since the clear, or the entry about to be
          // made (which the encoder may send one code ahead): each adds an
          // entry. One test with no branch between its parts, whose outcome
          // the data decides.
          const bool string =
              (code < clear) | (code - clear - 2 <= static_cast<unsigned>(t.next_code) - clear - 2);
          if (t.started & string) {
            if (t.table_full || ++t.next_code != t.grow_at) continue;
            if (t.code_size < lzw_max_code_size) {
              t.grow_at = 1 << ++t.code_size;
              mask = (std::uint64_t{1} << t.code_size) - 1;
            } else {
              t.table_full = true;
            }
            continue;
          }
          v = t.take(static_cast<int>(code));
          mask = (std::uint64_t{1} << t.code_size) - 1;
          if (v != verdict::more) break;
        }
        s = t;
        if (v != verdict::more) {
          // The stream stands right after the last byte that holds bits of
          // the end code; or, past a bad code, the rest of the image's data
          // is passed over from there (never from before the bytes taken
          // already: `from` may be the byte before them).
          r.p = from + (pos + 7) / 8;
          r.bits = 0;
          r.count = 0;
          if (v == verdict::end_code) {
            sync(r, stream);
          } else {
            skip_rest(r, stream);
          }
          return;
        }
        r.p = from + (pos >> 3);
        r.bits = 0;
        r.count = 0;
        if (const int used = static_cast<int>(pos & 7)) {
          r.bits = static_cast<std::uint64_t>(*r.p >> used);
          r.count = 8 - used;
          ++r.p;
        }
      }
    }
    // A code near the sub-block's end, through the code reader.
    const int code = lzw_read_code(r, stream, s.code_size);
    if (code < 0) {
      sync(r, stream);
      return;
    }
    switch (s.take(code)) {
      case verdict::more:
        break;
      case verdict::end_code:
        give_back(r, stream);
        return;
      case verdict::bad_code:
        skip_rest(r, stream);
        return;
    }
  }
}

}  // namespace gifanim
