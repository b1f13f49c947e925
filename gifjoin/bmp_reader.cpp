// bmp_reader.cpp: a BMP file's headers checked, then its pixels decoded
// into a 32-bit bitmap.
//
// Layout: a 14-byte file header ("BM", the file size, two reserved words,
// the offset of the pixels), an information header whose first 4 bytes
// give its size, the colour masks of BI_BITFIELDS after a 40-byte header,
// the palette (bits of 8 or fewer), then the rows, each padded to 4 bytes,
// from the bottom up unless the height is negative. All numbers are
// little-endian.
#include "bmp_reader.h"

#include <algorithm>
#include <new>
#include <cstdio>
#include <string>
#include <vector>

namespace gifjoin {

namespace {

constexpr std::size_t file_header_bytes = 14;
// A header of this size has a 16-bit unsigned width and height, so its rows are always bottom-up,
// and no compression field, so it stays bi_rgb.
constexpr std::uint32_t os2_header_bytes = 12;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries

enum compression : std::uint32_t {
  bi_rgb = 0,
  bi_rle8 = 1,
  bi_rle4 = 2,
  bi_bitfields = 3,
  bi_alphabitfields = 6,
};

class file_bytes {
 public:
  file_bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t size() const { return size_; }
  const std::uint8_t* at(std::size_t offset) const { return data_ + offset; }
  // The callers check that the bytes are inside the file.
  std::uint32_t u8(std::size_t at) const { return data_[at]; }
  // u16 and u32 assemble little-endian values from single bytes, so the data needs no alignment;
  // s32 sign-extends for the width and height.
  std::uint32_t u16(std::size_t at) const { return u8(at) | u8(at + 1) << 8; }
  std::uint32_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }
  std::int64_t s32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// One colour channel of a pixel value: its mask, as a shift and a count of
// bits, scaled to 0..255.
class channel {
 public:
  channel() = default;
  // The constructor counts the mask's trailing zeros (shift_), then its run of ones (bits_); any
  // set bit above that run makes it non-contiguous. Example: 0x07E0 gives shift 5, 6 bits, max_
  // 63.
  explicit channel(std::uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    while (!(mask >> shift_ & 1)) ++shift_;
    // Widened to 64 bits so that the shifts by bits_ stay defined when a run is 32 bits long.
    const std::uint64_t bits = std::uint64_t{mask} >> shift_;
    while (bits >> bits_ & 1) ++bits_;
    contiguous_ = (bits >> bits_) == 0;
    max_ = static_cast<std::uint32_t>((std::uint64_t{1} << bits_) - 1);
  }
  bool present() const { return mask_ != 0; }
  bool contiguous() const { return contiguous_; }
  std::uint32_t mask() const { return mask_; }
  std::uint32_t value(std::uint32_t pixel) const {
    if (mask_ == 0) return 0;
    const std::uint64_t v = (pixel & mask_) >> shift_;
    if (bits_ == 8) return static_cast<std::uint32_t>(v);
    // Rounded scaling to 0..255: at 6 bits, v = 32 gives (8160 + 31) / 63 = 130 and v = 63 gives
    // 255; 8-bit channels skip it.
    return static_cast<std::uint32_t>((v * 255 + max_ / 2) / max_);
  }

 private:
  std::uint32_t mask_ = 0;
  int shift_ = 0;
  int bits_ = 0;
  // A zero mask counts as contiguous, so an absent alpha channel passes the mask checks.
  bool contiguous_ = true;
  std::uint32_t max_ = 1;
};

std::string number(std::int64_t n) { return std::to_string(n); }

// What the headers say, checked.
struct layout {
  // After read_headers, h is positive whatever the file's sign, and w * h is at most max_pixels.
  std::int64_t w = 0, h = 0;
  bool bottom_up = true;
  int bits = 0;
  std::uint32_t compression = bi_rgb;
  std::size_t pixels_at = 0;
  std::vector<std::uint32_t> palette;  // as 32-bit pixels
  channel red, green, blue, alpha;
};

// Allegro's 32-bit pixel of a colour.
struct pixel_maker {
  // The shifts are read from Allegro's globals when each pixel_maker is made; callers pass
  // channels of 0 to 255.
  int rs = _rgb_r_shift_32, gs = _rgb_g_shift_32, bs = _rgb_b_shift_32;
  std::uint32_t operator()(std::uint32_t r, std::uint32_t g, std::uint32_t b) const {
    return r << rs | g << gs | b << bs;
  }
};

// Pairs each compression with the depths its decoder handles; any other compression number is
// refused.
bool depth_takes(int bits, std::uint32_t compression) {
  switch (compression) {
    case bi_rgb:
      return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case bi_rle8:
      return bits == 8;
    case bi_rle4:
      return bits == 4;
    case bi_bitfields:
      return bits == 16 || bits == 32;
    case bi_alphabitfields:
      return bits == 32;
    default:
      return false;
  }
}

layout read_headers(const file_bytes& f, std::int64_t max_pixels) {
  // At least 18 bytes: the file header, then the information header's size field.
  if (f.size() < file_header_bytes + 4) {
    throw bmp_error("cut short: " + number(static_cast<std::int64_t>(f.size())) +
                    " bytes, fewer than the headers of a BMP file take");
  }
  if (f.u8(0) != 'B' || f.u8(1) != 'M') throw bmp_error("not a BMP file (it does not start with \"BM\")");
  const std::uint32_t pixels_at = f.u32(10);
  const std::uint32_t header = f.u32(14);
  if (header != os2_header_bytes && header != 40 && header != 52 && header != 56 && header != 108 && header != 124) {
    throw bmp_error("an information header of " + number(header) + " bytes, which no BMP version that gifjoin reads has");
  }
  if (f.size() - file_header_bytes < header) {
    throw bmp_error("cut short in its header (" + number(static_cast<std::int64_t>(f.size())) + " bytes of " +
                    number(static_cast<std::int64_t>(file_header_bytes + header)) + ")");
  }
  layout l;
  std::uint32_t planes = 0, colours_used = 0;
  std::size_t palette_at = file_header_bytes + header;
  std::size_t entry_bytes = 4;
  // OS/2 fields are 16-bit from byte 18, with 3-byte palette entries; the other headers have a
  // 32-bit signed width and height, and the colours-used count at byte 46.
  if (header == os2_header_bytes) {
    l.w = f.u16(18);
    l.h = f.u16(20);
    planes = f.u16(22);
    l.bits = static_cast<int>(f.u16(24));
    entry_bytes = 3;
    if (l.bits == 16 || l.bits == 32) {
      throw bmp_error(number(l.bits) + " bits a pixel in an OS/2 header, which has only 1, 4, 8 and 24");
    }
  } else {
    l.w = f.s32(18);
    l.h = f.s32(22);
    planes = f.u16(26);
    l.bits = static_cast<int>(f.u16(28));
    l.compression = f.u32(30);
    colours_used = f.u32(46);
  }
  if (planes != 1) throw bmp_error(number(planes) + " colour planes (a BMP file has 1)");
  if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32) {
    throw bmp_error(number(l.bits) + " bits a pixel, which no BMP file has (1, 4, 8, 16, 24 or 32)");
  }
  if (!depth_takes(l.bits, l.compression)) {
    throw bmp_error("compression " + number(l.compression) + " with " + number(l.bits) +
                    " bits a pixel, which gifjoin does not read");
  }
  if (l.w < 1) throw bmp_error("a width of " + number(l.w));
  // INT32_MIN is refused along with 0, as its negation would not fit 32 bits.
  if (l.h == 0 || l.h == INT32_MIN) throw bmp_error("a height of " + number(l.h));
  l.bottom_up = l.h > 0;
  if (!l.bottom_up) l.h = -l.h;
  // Divided rather than multiplied, so w * h cannot overflow: with 2^28 pixels allowed and h =
  // 16384, w may be at most 16384.
  if (l.w > max_pixels / l.h) {
    throw bmp_error(number(l.w) + "x" + number(l.h) + " pixels, more than gifjoin reads (" + number(max_pixels) + ")");
  }

  // The colour masks.
  if (l.compression == bi_bitfields || l.compression == bi_alphabitfields) {
    std::uint32_t masks[4] = {0, 0, 0, 0};
    const int count = l.compression == bi_alphabitfields ? 4 : 3;
    // With a 40-byte header the masks follow it, and palette_at moves past them so the
    // pixel-offset check covers them; larger headers hold the masks inside, the alpha mask at byte
    // 66 only from 56 bytes up.
    if (header == 40) {
      // After the header, in place of the palette.
      if (f.size() - palette_at < static_cast<std::size_t>(4 * count)) {
        throw bmp_error("cut short in its colour masks");
      }
      for (int i = 0; i < count; ++i) masks[i] = f.u32(palette_at + 4 * static_cast<std::size_t>(i));
      palette_at += 4 * static_cast<std::size_t>(count);
    } else {
      for (int i = 0; i < 3; ++i) masks[i] = f.u32(54 + 4 * static_cast<std::size_t>(i));
      if (header >= 56) masks[3] = f.u32(66);
    }
    l.red = channel(masks[0]);
    l.green = channel(masks[1]);
    l.blue = channel(masks[2]);
    l.alpha = channel(masks[3]);
    // At 16 bits this is 0xFFFF, and a mask with any bit above it lies outside the pixel.
    const std::uint64_t depth_mask = (std::uint64_t{1} << l.bits) - 1;
    const bool overlap = (masks[0] & masks[1]) || (masks[0] & masks[2]) || (masks[0] & masks[3]) ||
                         (masks[1] & masks[2]) || (masks[1] & masks[3]) || (masks[2] & masks[3]);
    const bool outside = ((masks[0] | masks[1] | masks[2] | masks[3]) & ~depth_mask) != 0;
    // Red, green and blue must exist, while alpha may be absent; every present mask must be one
    // run of bits, sharing no bit with another.
    if (!l.red.present() || !l.green.present() || !l.blue.present() || !l.red.contiguous() ||
        !l.green.contiguous() || !l.blue.contiguous() || !l.alpha.contiguous() || overlap || outside) {
      char text[80];
      std::snprintf(text, sizeof text, "colour masks %08X %08X %08X %08X", masks[0], masks[1], masks[2], masks[3]);
      throw bmp_error(std::string(text) + " that are not separate runs of bits within the pixel");
    }
  } else if (l.bits == 16) {
    // Without masks, 16 bits is 5-5-5 with the top bit unused, and 32 bits takes the low three
    // bytes, its top byte ignored as no alpha channel is set.
    l.red = channel(0x7C00);
    l.green = channel(0x03E0);
    l.blue = channel(0x001F);
  } else if (l.bits == 32) {
    l.red = channel(0xFF0000);
    l.green = channel(0xFF00);
    l.blue = channel(0xFF);
  }

  // Where the pixels are.
  if (pixels_at > f.size()) {
    throw bmp_error("pixel data at byte " + number(pixels_at) + ", past the end of the file (" +
                    number(static_cast<std::int64_t>(f.size())) + " bytes)");
  }
  if (pixels_at < palette_at) {
    throw bmp_error("pixel data at byte " + number(pixels_at) + ", inside its headers (which end at byte " +
                    number(static_cast<std::int64_t>(palette_at)) + ")");
  }
  // With pixels_at between palette_at and the file size, the subtractions that bound the palette
  // and the rows below cannot wrap.
  l.pixels_at = pixels_at;

  // The palette: the colours that the header counts (all that the depth
  // has when it counts none), as many of them as come before the pixels.
  if (l.bits <= 8) {
    // At 8 bits with no count this gives 256 colours, but only 128 if 512 bytes of 4-byte entries
    // lie before the pixels; an index past them is refused later by colour().
    const std::size_t most = std::size_t{1} << l.bits;
    std::size_t colours = colours_used == 0 ? most : std::min<std::size_t>(colours_used, most);
    colours = std::min(colours, (pixels_at - palette_at) / entry_bytes);
    const pixel_maker make;
    for (std::size_t i = 0; i < colours; ++i) {
      const std::size_t at = palette_at + i * entry_bytes;
      // Entries are stored blue, green, red; a fourth byte, when present, is skipped by
      // entry_bytes.
      l.palette.push_back(make(f.u8(at + 2), f.u8(at + 1), f.u8(at)));
    }
  }

  // Run-length data have no fixed size: decode_runs checks each run against the file as it reads.
  if (l.compression != bi_rle4 && l.compression != bi_rle8) {
    // Rows are padded to 4 bytes: w = 3 at 24 bits gives (72 + 31) / 32 * 4 = 12; w = 5 at 1 bit
    // gives 4.
    const std::int64_t stride = (l.w * l.bits + 31) / 32 * 4;
    const std::int64_t available = static_cast<std::int64_t>(f.size() - pixels_at);
    // Divided so that stride * h cannot overflow; stride is at least 4, as w is at least 1.
    if (available / stride < l.h) {
      throw bmp_error("cut short: its " + number(l.h) + " rows of " + number(stride) + " bytes from byte " +
                      number(pixels_at) + " need " + number(stride * l.h + pixels_at) + " bytes, the file has " +
                      number(static_cast<std::int64_t>(f.size())));
    }
  }
  return l;
}

// Every palette index is looked up through here, so no pixel reads past the palette.
std::uint32_t colour(const layout& l, std::uint32_t index) {
  if (index >= l.palette.size()) {
    throw bmp_error("colour index " + number(index) + ", past its palette of " +
                    number(static_cast<std::int64_t>(l.palette.size())) + " colours");
  }
  return l.palette[index];
}

std::uint32_t* row_pixels(BITMAP* bmp, const layout& l, std::int64_t file_row) {
  // File rows count from the bottom when bottom_up: with h = 4, file row 0 is bitmap row 3.
  const std::int64_t y = l.bottom_up ? l.h - 1 - file_row : file_row;
  return reinterpret_cast<std::uint32_t*>(bmp->line[y]);
}

void decode_rows(const file_bytes& f, const layout& l, BITMAP* bmp) {
  const std::size_t stride = static_cast<std::size_t>((l.w * l.bits + 31) / 32 * 4);
  const std::size_t w = static_cast<std::size_t>(l.w);
  const pixel_maker make;
  if (l.bits <= 8) {
    // Indices per byte: 8 at 1 bit, 2 at 4 bits, 1 at 8 bits.
    const int per_byte = 8 / l.bits;
    const std::uint32_t index_mask = (1u << l.bits) - 1;
    for (std::int64_t r = 0; r < l.h; ++r) {
      const std::uint8_t* in = f.at(l.pixels_at + stride * static_cast<std::size_t>(r));
      std::uint32_t* out = row_pixels(bmp, l, r);
      for (std::size_t x = 0; x < w; ++x) {
        // The leftmost pixel sits in the high bits: at 4 bits, even x shifts by 4 and odd x by 0;
        // at 1 bit, x = 0 shifts by 7.
        const int shift = 8 - l.bits * (1 + static_cast<int>(x % static_cast<std::size_t>(per_byte)));
        out[x] = colour(l, (in[x / static_cast<std::size_t>(per_byte)] >> shift) & index_mask);
      }
    }
    return;
  }
  if (l.bits == 24) {
    // gifsplit's own frames: blue, green, red.
    for (std::int64_t r = 0; r < l.h; ++r) {
      const std::uint8_t* in = f.at(l.pixels_at + stride * static_cast<std::size_t>(r));
      std::uint32_t* out = row_pixels(bmp, l, r);
      for (std::size_t x = 0; x < w; ++x, in += 3) out[x] = make(in[2], in[1], in[0]);
    }
    return;
  }
  // 16 and 32 bits: masks. Alpha counts only when some pixel has any: the
  // writers that leave the alpha byte unused leave it 0.
  const std::size_t bytes = static_cast<std::size_t>(l.bits / 8);
  auto value = [&](const std::uint8_t* p) {
    return bytes == 2 ? static_cast<std::uint32_t>(p[0] | p[1] << 8)
                      : static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                            static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  };
  // A first pass stops at the first pixel with any alpha bit set; without one, alpha is ignored
  // and no pixel turns pink.
  bool alpha = false;
  if (l.alpha.present()) {
    for (std::int64_t r = 0; r < l.h && !alpha; ++r) {
      const std::uint8_t* in = f.at(l.pixels_at + stride * static_cast<std::size_t>(r));
      for (std::size_t x = 0; x < w && !alpha; ++x) alpha = (value(in + x * bytes) & l.alpha.mask()) != 0;
    }
  }
  const std::uint32_t pink = make(255, 0, 255);
  for (std::int64_t r = 0; r < l.h; ++r) {
    const std::uint8_t* in = f.at(l.pixels_at + stride * static_cast<std::size_t>(r));
    std::uint32_t* out = row_pixels(bmp, l, r);
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint32_t v = value(in + x * bytes);
      // With alpha in use, only a pixel whose alpha is 0 becomes magic pink, whatever its colour
      // bits; any other alpha value is dropped.
      out[x] = alpha && (v & l.alpha.mask()) == 0 ? pink : make(l.red.value(v), l.green.value(v), l.blue.value(v));
    }
  }
}

// BI_RLE8 and BI_RLE4: pairs of bytes. A count and a value: that many
// pixels (of the value's two indices in turn, at 4 bits). 0 then 0: the
// end of a row; 0 then 1: the end of the picture; 0, 2, dx, dy: a move
// right and up; 0 then a count of 3 or more: that many indices follow,
// padded to an even number of bytes.
void decode_runs(const file_bytes& f, const layout& l, BITMAP* bmp) {
  const bool four = l.compression == bi_rle4;
  // Every pixel starts as the palette's colour 0 (0 with no palette), which a move or an early row
  // end leaves in place.
  const std::uint32_t blank = l.palette.empty() ? 0 : l.palette[0];
  for (std::int64_t y = 0; y < l.h; ++y) {
    std::uint32_t* out = reinterpret_cast<std::uint32_t*>(bmp->line[y]);
    std::fill(out, out + l.w, blank);
  }
  std::size_t at = l.pixels_at;
  std::int64_t x = 0, r = 0;
  // Throws before a run writes anything: the row must exist and the run must end at or before the
  // row's end.
  auto check_run = [&](std::int64_t count) {
    if (r >= l.h) throw bmp_error("run-length data past its last row");
    if (x + count > l.w) {
      throw bmp_error("a run of " + number(count) + " pixels at " + number(x) + " passes the end of row " + number(r) +
                      " (" + number(l.w) + " pixels)");
    }
  };
  for (;;) {
    // at never passes the file's size, as the clamp after each literal run keeps it there, so this
    // cannot wrap.
    if (f.size() - at < 2) throw bmp_error("cut short: its run-length data end without an end-of-picture mark");
    const std::uint32_t count = f.u8(at), value = f.u8(at + 1);
    at += 2;
    if (count > 0) {
      check_run(count);
      std::uint32_t* out = row_pixels(bmp, l, r);
      // At 4 bits the run alternates the high and low nibbles: count 5 with value 0x12 gives
      // indices 1, 2, 1, 2, 1.
      const std::uint32_t first = colour(l, four ? value >> 4 : value);
      const std::uint32_t second = colour(l, four ? value & 15 : value);
      for (std::uint32_t i = 0; i < count; ++i) out[x++] = i % 2 == 0 ? first : second;
    } else if (value == 0) {
      x = 0;
      // r may equal h after the last row's end mark; a later run then throws in check_run.
      if (++r > l.h) throw bmp_error("run-length data past its last row");
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      if (f.size() - at < 2) throw bmp_error("cut short in a run-length move");
      // dx and dy are unsigned bytes, so a move goes only right and to later file rows; landing on
      // x = w or r = h is allowed, and the next run is checked.
      x += f.u8(at);
      r += f.u8(at + 1);
      at += 2;
      if (x > l.w || r > l.h) {
        throw bmp_error("a run-length move to pixel " + number(x) + " of row " + number(r) + ", outside the picture");
      }
    } else {
      check_run(value);
      // Literal bytes: at 4 bits, 5 indices take 3 bytes, padded to 4 by the step below.
      const std::size_t bytes = four ? (value + 1) / 2 : value;
      if (f.size() - at < bytes) throw bmp_error("cut short in a run of " + number(value) + " pixels");
      std::uint32_t* out = row_pixels(bmp, l, r);
      for (std::size_t i = 0; i < value; ++i) {
        const std::uint32_t b = f.u8(at + (four ? i / 2 : i));
        out[x++] = colour(l, four ? (i % 2 == 0 ? b >> 4 : b & 15) : b);
      }
      at += bytes + bytes % 2;
      // Padding may step one byte past the end; the clamp keeps at within the size, so the next
      // pair reports the file cut short.
      at = std::min(at, f.size());
    }
  }
}

}  // namespace

bitmap_ptr read_bmp(const std::uint8_t* data, std::size_t size, std::int64_t max_pixels) {
  const file_bytes f(data, size);
  const layout l = read_headers(f, max_pixels);
  bitmap_ptr bmp(create_bitmap_ex(32, static_cast<int>(l.w), static_cast<int>(l.h)));
  if (!bmp) throw std::bad_alloc();
  // Run-length pictures are decoded pair by pair, all others row by row at the fixed stride.
  if (l.compression == bi_rle4 || l.compression == bi_rle8) {
    decode_runs(f, l, bmp.get());
  } else {
    decode_rows(f, l, bmp.get());
  }
  return bmp;
}

}  // namespace gifjoin
