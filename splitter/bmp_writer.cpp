// bmp_writer.cpp: frame files with save_bmp's bytes.
//
// save_bmp writes a bitmap that is not 8-bit as an uncompressed 24-bit BMP:
// a 14-byte file header and a 40-byte info header, then the rows from the
// bottom one up, each pixel as getb_depth(), getg_depth(), getr_depth() of
// its getpixel() value, each row followed by zeros up to a multiple of 4
// bytes. It does so one byte at a time through a packfile, about 20 ns a
// pixel; here the whole file is made in memory a row at a time, to be
// written with one call.
#include "bmp_writer.h"

#include <allegro/internal/aintern.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace gifsplit {

namespace {

constexpr std::size_t header_bytes = 54;    // file header + info header
constexpr std::uint32_t info_bytes = 40;    // BITMAPINFOHEADER
constexpr std::uint32_t pixels_per_metre = 0xB12;  // 72 dpi, as save_bmp writes it

// The zeros after each row: save_bmp's filler, 3 - ((w * 3 - 1) & 3).
std::size_t row_padding(int w) { return static_cast<std::size_t>(3 - ((w * 3 - 1) & 3)); }

std::size_t row_bytes(int w) { return static_cast<std::size_t>(w) * 3 + row_padding(w); }

void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(p, &v, 4);  // one store
#else
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
#endif
}

// save_bmp's header for a w x h bitmap with 24-bit pixels. Sizes are
// written modulo 2^32, as its int arithmetic leaves them.
void put_header(std::uint8_t* out, int w, int h) {
  const auto image = static_cast<std::uint32_t>(row_bytes(w) * static_cast<std::size_t>(h));
  out[0] = 'B';
  out[1] = 'M';
  put32(out + 2, static_cast<std::uint32_t>(header_bytes) + image);  // bfSize
  put16(out + 6, 0);                                                 // bfReserved1
  put16(out + 8, 0);                                                 // bfReserved2
  put32(out + 10, static_cast<std::uint32_t>(header_bytes));         // bfOffBits
  put32(out + 14, info_bytes);                                       // biSize
  put32(out + 18, static_cast<std::uint32_t>(w));                    // biWidth
  put32(out + 22, static_cast<std::uint32_t>(h));                    // biHeight
  put16(out + 26, 1);                                                // biPlanes
  put16(out + 28, 24);                                               // biBitCount
  put32(out + 30, 0);                                                // biCompression
  put32(out + 34, image);                                            // biSizeImage
  put32(out + 38, pixels_per_metre);                                 // biXPelsPerMeter
  put32(out + 42, pixels_per_metre);                                 // biYPelsPerMeter
  put32(out + 46, 0);                                                // biClrUsed
  put32(out + 50, 0);                                                // biClrImportant
}

// Four B, G, R values (the low three bytes of each word) as twelve bytes,
// and any rest one value at a time.
void pack_row(const std::uint32_t* bgr, int w, std::uint8_t* out) {
  int x = 0;
  for (; x + 4 <= w; x += 4, out += 12) {
    const std::uint32_t a = bgr[x], b = bgr[x + 1], c = bgr[x + 2], d = bgr[x + 3];
    put32(out, a | b << 24);
    put32(out + 4, b >> 8 | c << 16);
    put32(out + 8, c >> 16 | d << 8);
  }
  for (; x < w; ++x, out += 3) {
    out[0] = static_cast<std::uint8_t>(bgr[x]);
    out[1] = static_cast<std::uint8_t>(bgr[x] >> 8);
    out[2] = static_cast<std::uint8_t>(bgr[x] >> 16);
  }
}

// A channel of `bits` bits (5 or 6) widened to 8 by repeating its top bits,
// as Allegro's tables _rgb_scale_5 and _rgb_scale_6 do. The library widens
// the 6-bit components of its palettes with the same function
// (allegro4/palette_colours.h); this copy is the command's own, as it uses
// only the library's public header.
constexpr std::uint32_t widen_to_8(std::uint32_t v, int bits) noexcept {
  return v << (8 - bits) | v >> (2 * bits - 8);
}

// Converting 15- and 16-bit pixels by arithmetic: each channel is taken
// from its place and widened to 8 bits (widen_to_8). Used only where it
// gives the table's values (see prepare16).
struct channel_math {
  std::uint32_t shift[3];  // red, green, blue
  int green_bits;
  std::uint32_t green_mask, green_left, green_right;  // widen_to_8's shifts of green, for the vector code
  explicit channel_math(const scaled_format& f)
      : shift{static_cast<std::uint32_t>(f.shift[0]), static_cast<std::uint32_t>(f.shift[1]),
              static_cast<std::uint32_t>(f.shift[2])},
        green_bits(f.green_bits),
        green_mask((1u << f.green_bits) - 1),
        green_left(static_cast<std::uint32_t>(8 - f.green_bits)),
        green_right(static_cast<std::uint32_t>(2 * f.green_bits - 8)) {}
};

// One row, w pixels, into bgr[] as B | G << 8 | R << 16.
void convert_row16(const std::uint16_t* src, int w, const channel_math& m, std::uint32_t* bgr) {
  for (int x = 0; x < w; ++x) {
    const std::uint32_t c = src[x];
    const std::uint32_t r = (c >> m.shift[0]) & 0x1F;
    const std::uint32_t g = (c >> m.shift[1]) & m.green_mask;
    const std::uint32_t b = (c >> m.shift[2]) & 0x1F;
    bgr[x] = widen_to_8(b, 5) | widen_to_8(g, m.green_bits) << 8 | widen_to_8(r, 5) << 16;
  }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define GIFSPLIT_HAVE_SSSE3_ROWS 1
// The same arithmetic, eight pixels at a time, packed to 24 bytes with one
// byte shuffle per four pixels. Converts the first w / 8 * 8 pixels and
// returns how many that is.
__attribute__((target("ssse3"))) int convert_row16_ssse3(const std::uint16_t* src, int w, const channel_math& m,
                                                         std::uint8_t* out) {
  const __m128i r_shift = _mm_cvtsi32_si128(static_cast<int>(m.shift[0]));
  const __m128i g_shift = _mm_cvtsi32_si128(static_cast<int>(m.shift[1]));
  const __m128i b_shift = _mm_cvtsi32_si128(static_cast<int>(m.shift[2]));
  const __m128i g_left = _mm_cvtsi32_si128(static_cast<int>(m.green_left));
  const __m128i g_right = _mm_cvtsi32_si128(static_cast<int>(m.green_right));
  const __m128i five_bits = _mm_set1_epi16(0x1F);
  const __m128i green_mask = _mm_set1_epi16(static_cast<short>(m.green_mask));
  const __m128i low_byte = _mm_set1_epi16(0xFF);
  // B G R 0 | B G R 0 | ... to B G R B G R ..., the last four bytes unused.
  const __m128i drop_fourth = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  for (; x + 8 <= w; x += 8, out += 24) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    const __m128i r = _mm_and_si128(_mm_srl_epi16(c, r_shift), five_bits);
    const __m128i g = _mm_and_si128(_mm_srl_epi16(c, g_shift), green_mask);
    const __m128i b = _mm_and_si128(_mm_srl_epi16(c, b_shift), five_bits);
    const __m128i r8 = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
    const __m128i g8 = _mm_and_si128(_mm_or_si128(_mm_sll_epi16(g, g_left), _mm_srl_epi16(g, g_right)), low_byte);
    const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
    const __m128i bg = _mm_or_si128(b8, _mm_slli_epi16(g8, 8));
    const __m128i first = _mm_shuffle_epi8(_mm_unpacklo_epi16(bg, r8), drop_fourth);
    const __m128i second = _mm_shuffle_epi8(_mm_unpackhi_epi16(bg, r8), drop_fourth);
    // Twelve bytes each: the first store's last four bytes are written
    // again by the second, which stores only its twelve.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), second);
    put32(out + 20, static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(second, 8))));
  }
  return x;
}

bool have_ssse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}
#endif

// One 15- or 16-bit row by arithmetic, `bgr` holding room for w values.
void convert_row16(const std::uint16_t* src, int w, const channel_math& m, std::uint32_t* bgr, std::uint8_t* out) {
  int done = 0;
#ifdef GIFSPLIT_HAVE_SSSE3_ROWS
  if (have_ssse3()) done = convert_row16_ssse3(src, w, m, out);
#endif
  convert_row16(src + done, w - done, m, bgr);
  pack_row(bgr, w - done, out + static_cast<std::size_t>(done) * 3);
}

// One 15- or 16-bit row through the table.
void convert_row16(const std::uint16_t* src, int w, const std::uint32_t* table, std::uint32_t* bgr, std::uint8_t* out) {
  for (int x = 0; x < w; ++x) bgr[x] = table[src[x]];
  pack_row(bgr, w, out);
}

// A 24-bit row: getpixel() reads the three bytes as one little-endian
// value, and each channel is that value shifted by its place.
void convert_row24(const std::uint8_t* src, int w, int rs, int gs, int bs, std::uint8_t* out) {
  if (bs == 0 && gs == 8 && rs == 16) {
    std::memcpy(out, src, static_cast<std::size_t>(w) * 3);
    return;
  }
  for (int x = 0; x < w; ++x, src += 3, out += 3) {
    const std::uint32_t c = src[0] | src[1] << 8 | src[2] << 16;
    out[0] = static_cast<std::uint8_t>(c >> bs);
    out[1] = static_cast<std::uint8_t>(c >> gs);
    out[2] = static_cast<std::uint8_t>(c >> rs);
  }
}

void convert_row32(const std::uint32_t* src, int w, int rs, int gs, int bs, std::uint8_t* out) {
  for (int x = 0; x < w; ++x, out += 3) {
    const std::uint32_t c = src[x];
    out[0] = static_cast<std::uint8_t>(c >> bs);
    out[1] = static_cast<std::uint8_t>(c >> gs);
    out[2] = static_cast<std::uint8_t>(c >> rs);
  }
}

// save_bmp's own writer into memory: a packfile whose bytes go to the end
// of a vector.
struct memory_sink {
  std::vector<std::uint8_t>* bytes;
  bool failed;
};

int sink_putc(int c, void* userdata) {
  auto* sink = static_cast<memory_sink*>(userdata);
  try {
    sink->bytes->push_back(static_cast<std::uint8_t>(c));
    return c & 0xFF;
  } catch (...) {
    sink->failed = true;
    *allegro_errno = ENOMEM;
    return EOF;
  }
}

long sink_fwrite(const void* p, long n, void* userdata) {
  auto* sink = static_cast<memory_sink*>(userdata);
  try {
    const auto* bytes = static_cast<const std::uint8_t*>(p);
    sink->bytes->insert(sink->bytes->end(), bytes, bytes + n);
    return n;
  } catch (...) {
    sink->failed = true;
    *allegro_errno = ENOMEM;
    return 0;
  }
}

int sink_fclose(void*) { return 0; }
int sink_getc(void*) { return EOF; }
int sink_ungetc(int, void*) { return EOF; }
long sink_fread(void*, long, void*) { return 0; }
int sink_fseek(void*, int) { return -1; }
int sink_feof(void*) { return 0; }
int sink_ferror(void* userdata) { return static_cast<memory_sink*>(userdata)->failed; }

PACKFILE_VTABLE memory_sink_vtable = {sink_fclose, sink_getc,  sink_ungetc, sink_fread, sink_putc,
                                      sink_fwrite, sink_fseek, sink_feof,   sink_ferror};

// The bytes that save_bmp writes for `bmp`, from save_bmp_pf, the writer
// that save_bmp hands its opened file to.
bool save_bmp_bytes(BITMAP* bmp, std::vector<std::uint8_t>& file) {
  file.clear();
  memory_sink sink{&file, false};
  PACKFILE* f = pack_fopen_vtable(&memory_sink_vtable, &sink);
  if (!f) return false;
  const int result = save_bmp_pf(f, bmp, nullptr);
  pack_fclose(f);
  return result == 0 && !sink.failed;
}

}  // namespace

std::uint64_t bmp_writer::file_size(int w, int h) {
  return header_bytes + static_cast<std::uint64_t>(row_bytes(w)) * static_cast<std::uint64_t>(h);
}

bool bmp_writer::handles(BITMAP* bmp) {
  if (!bmp || bmp->w <= 0 || bmp->h <= 0 || !is_memory_bitmap(bmp)) return false;
  const int depth = bitmap_color_depth(bmp);
  if (depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  // getpixel() then reads bmp->line[y] directly; anything else it would
  // read through code of its own.
  return bmp->vtable == _get_vtable(depth) && bmp->read_bank == _stub_bank_switch;
}

void bmp_writer::prepare16(int depth) {
  scaled_format f;
  f.depth = depth;
  f.shift[0] = depth == 15 ? _rgb_r_shift_15 : _rgb_r_shift_16;
  f.shift[1] = depth == 15 ? _rgb_g_shift_15 : _rgb_g_shift_16;
  f.shift[2] = depth == 15 ? _rgb_b_shift_15 : _rgb_b_shift_16;
  f.green_bits = depth == 15 ? 5 : 6;
  if (!table_.empty() && f.depth == format_.depth && std::equal(f.shift, f.shift + 3, format_.shift)) return;

  // The table comes from Allegro's own conversion, so every value is what
  // save_bmp writes; the arithmetic is used only where it agrees with the
  // table on all 65536 values.
  table_.resize(0x10000);
  for (int c = 0; c < 0x10000; ++c) {
    table_[static_cast<std::size_t>(c)] = static_cast<std::uint32_t>(getb_depth(depth, c)) |
                                         static_cast<std::uint32_t>(getg_depth(depth, c)) << 8 |
                                         static_cast<std::uint32_t>(getr_depth(depth, c)) << 16;
  }
  arithmetic_ = std::all_of(f.shift, f.shift + 3, [](int s) { return s >= 0 && s < 16; });
  if (arithmetic_) {
    std::vector<std::uint16_t> every(0x10000);
    for (std::size_t c = 0; c < every.size(); ++c) every[c] = static_cast<std::uint16_t>(c);
    std::vector<std::uint32_t> scratch(every.size());
    std::vector<std::uint8_t> by_table(every.size() * 3), by_math(every.size() * 3);
    convert_row16(every.data(), 0x10000, table_.data(), scratch.data(), by_table.data());
    convert_row16(every.data(), 0x10000, channel_math(f), scratch.data(), by_math.data());
    arithmetic_ = by_math == by_table;
  }
  format_ = f;
}

void bmp_writer::encode(BITMAP* bmp, std::uint8_t* out) {
  const int w = bmp->w;
  const int depth = bitmap_color_depth(bmp);
  const std::size_t pixels = static_cast<std::size_t>(w) * 3;
  const std::size_t padding = row_padding(w);
  const int rs = depth == 24 ? _rgb_r_shift_24 : _rgb_r_shift_32;
  const int gs = depth == 24 ? _rgb_g_shift_24 : _rgb_g_shift_32;
  const int bs = depth == 24 ? _rgb_b_shift_24 : _rgb_b_shift_32;
  put_header(out, w, bmp->h);
  out += header_bytes;
  for (int y = bmp->h - 1; y >= 0; --y) {
    const unsigned char* src = bmp->line[y];
    switch (depth) {
      case 15:
      case 16:
        if (arithmetic_) {
          convert_row16(reinterpret_cast<const std::uint16_t*>(src), w, channel_math(format_), row_.data(), out);
        } else {
          convert_row16(reinterpret_cast<const std::uint16_t*>(src), w, table_.data(), row_.data(), out);
        }
        break;
      case 24:
        convert_row24(src, w, rs, gs, bs, out);
        break;
      default:
        convert_row32(reinterpret_cast<const std::uint32_t*>(src), w, rs, gs, bs, out);
        break;
    }
    std::memset(out + pixels, 0, padding);
    out += pixels + padding;
  }
}

bool bmp_writer::file_bytes(BITMAP* bmp, std::vector<std::uint8_t>& file) {
  if (!handles(bmp)) return save_bmp_bytes(bmp, file);
  try {
    file.resize(header_bytes + row_bytes(bmp->w) * static_cast<std::size_t>(bmp->h));
    row_.resize(static_cast<std::size_t>(bmp->w));
    const int depth = bitmap_color_depth(bmp);
    if (depth == 15 || depth == 16) prepare16(depth);
  } catch (...) {
    return false;
  }
  encode(bmp, file.data());
  return true;
}

bool bmp_writer::indexed_file_bytes(const BITMAP* indices, int depth, const std::uint16_t* colours,
                                    std::vector<std::uint8_t>& file) {
  if (!indices || indices->w <= 0 || indices->h <= 0 || bitmap_color_depth(const_cast<BITMAP*>(indices)) != 8 ||
      !is_memory_bitmap(const_cast<BITMAP*>(indices)) || (depth != 15 && depth != 16)) {
    return false;
  }
  const int w = indices->w;
  const int h = indices->h;
  try {
    file.resize(header_bytes + row_bytes(w) * static_cast<std::size_t>(h));
  } catch (...) {
    return false;
  }
  // The B, G, R bytes of each index, as getb/getg/getr_depth give them for
  // its pixel value: the values that file_bytes() writes for that pixel.
  std::uint32_t bgr[256];
  for (int i = 0; i < 256; ++i) {
    const int c = colours[i];
    bgr[i] = static_cast<std::uint32_t>(getb_depth(depth, c)) | static_cast<std::uint32_t>(getg_depth(depth, c)) << 8 |
             static_cast<std::uint32_t>(getr_depth(depth, c)) << 16;
  }
  std::uint8_t* out = file.data();
  put_header(out, w, h);
  out += header_bytes;
  const std::size_t padding = row_padding(w);
  for (int y = h - 1; y >= 0; --y) {
    const std::uint8_t* src = indices->line[y];
    // Four bytes stored for each pixel's three, the fourth overwritten by
    // the next pixel's; the row's last pixel as three.
    int x = 0;
    for (; x + 1 < w; ++x, out += 3) put32(out, bgr[src[x]]);
    const std::uint32_t last = bgr[src[x]];
    out[0] = static_cast<std::uint8_t>(last);
    out[1] = static_cast<std::uint8_t>(last >> 8);
    out[2] = static_cast<std::uint8_t>(last >> 16);
    out += 3;
    std::memset(out, 0, padding);
    out += padding;
  }
  return true;
}

}  // namespace gifsplit
