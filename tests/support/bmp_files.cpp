// bmp_files.cpp: BMP files field by field.
#include "bmp_files.h"

#include <algorithm>

namespace gif_test {

namespace {

void put16(bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

}  // namespace

// Builds the information header first because the file header's pixel offset depends on its
// length, then adds the masks and palette, and finally puts the 14-byte file header in front,
// followed by the pixel bytes.
bytes make_bmp(const bmp_file& f) {
  bytes info;
  put32(info, f.header);
  // A 12-byte header stores width and height in 16 bits each, so put16 keeps only their low 16
  // bits. A negative height comes out as its 16-bit two's complement.
  if (f.header == 12) {
    put16(info, static_cast<std::uint32_t>(f.w));
    put16(info, static_cast<std::uint32_t>(f.h));
    put16(info, static_cast<std::uint32_t>(f.planes));
    put16(info, static_cast<std::uint32_t>(f.bits));
  } else {
    put32(info, static_cast<std::uint32_t>(f.w));
    put32(info, static_cast<std::uint32_t>(f.h));
    put16(info, static_cast<std::uint32_t>(f.planes));
    put16(info, static_cast<std::uint32_t>(f.bits));
    put32(info, f.compression);
    // The image-size field is the number of pixel bytes actually supplied, whatever the dimensions
    // say.
    put32(info, static_cast<std::uint32_t>(f.pixels.size()));
    put32(info, 2835);  // 72 dpi
    put32(info, 2835);
    // The colour count is written exactly as given. Leaving it at 0 does not make it match the
    // palette length.
    put32(info, f.colours_used);
    put32(info, 0);
    // Sizes up to the largest header are written in full (padded with
    // zeros, or cut), any other as 40 bytes.
    const std::size_t size = f.header >= 16 && f.header <= 124 ? f.header : 40;
    // After the fixed fields, info is 40 bytes long, so no masks go into a 40-byte header. A
    // 52-byte header gets three masks and a 56-byte or larger one gets all four. A size below 40,
    // such as 16, gets none, and the resize below cuts the header down instead.
    for (int i = 0; i < 4 && info.size() < size; ++i) put32(info, f.masks[i]);
    // At this point info is 56 bytes, so the colour-space tag sits right after the four masks. The
    // rest of a 108- or 124-byte header is left as zeros.
    if (size >= 108) put32(info, 0x73524742);  // "sRGB"
    // For a header field outside 16..124, such as 0xFFFFFFFF, the field keeps its value but only
    // 40 bytes are written.
    info.resize(size, 0);
  }
  // These masks are appended after the header whatever its size. masks_after_header picks how many
  // of masks[] are written.
  if (f.bitfields_after_header) {
    for (int i = 0; i < f.masks_after_header; ++i) put32(info, f.masks[i]);
  }
  // Each 0xRRGGBB entry is stored low byte first, as blue, green, red. Every header except the
  // 12-byte one adds a fourth zero byte.
  for (std::uint32_t c : f.palette) {
    info.push_back(static_cast<std::uint8_t>(c));
    info.push_back(static_cast<std::uint8_t>(c >> 8));
    info.push_back(static_cast<std::uint8_t>(c >> 16));
    if (f.header != 12) info.push_back(0);
  }
  // The pixel offset counts the 14-byte file header plus the information header, masks and
  // palette. For eight_bit() that is 14 + 40 + 16 = 70.
  const std::size_t at = 14 + info.size();
  bytes out{'B', 'M'};
  // The file-size field assumes the pixels start at `at`, even when pixels_at moves the written
  // offset elsewhere.
  put32(out, static_cast<std::uint32_t>(at + f.pixels.size()));
  put32(out, 0);
  // A negative pixels_at writes the real offset. Any other value is written as given, cut to 32
  // bits, while the pixel bytes still follow the palette.
  put32(out, static_cast<std::uint32_t>(f.pixels_at < 0 ? static_cast<std::int64_t>(at) : f.pixels_at));
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), f.pixels.begin(), f.pixels.end());
  return out;
}

bytes pack_rows(const std::vector<std::uint32_t>& values, int w, int h, int bits, bool top_down) {
  // Each row's bit count is rounded up to a multiple of 32. For example, w=4 and bits=8 give
  // (32+31)/32*4 = 4 bytes, and w=3 and bits=4 give (12+31)/32*4 = 4 bytes.
  const std::size_t stride = (static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
  bytes out(stride * static_cast<std::size_t>(h), 0);
  for (int r = 0; r < h; ++r) {
    // Rows are stored bottom-up unless top_down is set: output row r holds image row h-1-r.
    const int y = top_down ? r : h - 1 - r;
    std::uint8_t* row = out.data() + stride * static_cast<std::size_t>(r);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = values[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
      if (bits < 8) {
        const int per_byte = 8 / bits;
        // The leftmost pixel goes in the highest bits. With bits=4, even x shifts by 4 and odd x
        // by 0; with bits=1, x%8==0 shifts by 7. v is ORed in without a mask, so it must fit in
        // `bits`.
        const int shift = 8 - bits * (1 + x % per_byte);
        row[x / per_byte] = static_cast<std::uint8_t>(row[x / per_byte] | v << shift);
      } else {
        // Values of 8 bits or more are stored little-endian in bits/8 bytes.
        for (int i = 0; i < bits / 8; ++i) row[x * (bits / 8) + i] = static_cast<std::uint8_t>(v >> (8 * i));
      }
    }
  }
  return out;
}

bytes rle_encode(const std::vector<std::uint32_t>& indices, int w, int h, bool four) {
  bytes out;
  for (int r = 0; r < h; ++r) {
    // Rows are encoded from the bottom of the image up, the same order pack_rows uses by default.
    const std::uint32_t* row = indices.data() + static_cast<std::size_t>(h - 1 - r) * static_cast<std::size_t>(w);
    int x = 0;
    while (x < w) {
      int same = 1;
      while (x + same < w && same < 255 && row[x + same] == row[x]) ++same;
      if (same >= 2) {
        out.push_back(static_cast<std::uint8_t>(same));
        // In BI_RLE4 the index fills both nibbles, so the run repeats that one colour instead of
        // alternating between two.
        out.push_back(static_cast<std::uint8_t>(four ? row[x] << 4 | row[x] : row[x]));
        x += same;
        continue;
      }
      // The literal grows while the next pixel differs from the one after it, so it stops just
      // before a pair that starts a repeat. A row's last pixel always joins it. For the row
      // 0,1,2,2 this gives a literal of 2 (0,1) and then a run of 2 of index 2.
      int literal = 1;  // up to the next repeat
      while (x + literal < w && literal < 255 && (x + literal + 1 >= w || row[x + literal] != row[x + literal + 1])) ++literal;
      // Absolute mode needs at least 3 pixels, because 0 followed by 0, 1 or 2 is an escape code.
      // Shorter literals become runs of one pixel each.
      if (literal < 3) {
        for (int i = 0; i < literal; ++i) {
          out.push_back(1);
          // In BI_RLE4 a one-pixel run uses only the high nibble.
          out.push_back(static_cast<std::uint8_t>(four ? row[x + i] << 4 : row[x + i]));
        }
      } else {
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(literal));
        bytes data;
        for (int i = 0; i < literal; ++i) {
          if (!four) {
            data.push_back(static_cast<std::uint8_t>(row[x + i]));
          } else if (i % 2 == 0) {
            // In BI_RLE4 two pixels share a byte, the even one in the high nibble and the odd one
            // ORed into the low nibble.
            data.push_back(static_cast<std::uint8_t>(row[x + i] << 4));
          } else {
            data.back() = static_cast<std::uint8_t>(data.back() | row[x + i]);
          }
        }
        // Absolute data is padded to an even length. For example, 3 BI_RLE8 pixels take 3 bytes
        // plus 1 pad byte, and 5 BI_RLE4 pixels take 3 bytes plus 1.
        if (data.size() % 2) data.push_back(0);
        out.insert(out.end(), data.begin(), data.end());
      }
      x += literal;
    }
    // The last row gets no end-of-row mark; the end-of-picture mark 0,1 follows it directly.
    if (r + 1 < h) {
      out.push_back(0);
      out.push_back(0);
    }
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

}  // namespace gif_test

namespace gif_test {

namespace {

// A good 8-bit file of 4 x 2 pixels and 4 colours, uncompressed or
// BI_RLE8 (a run of 4, an end of row, 4 pixels one by one, the end).
bmp_file eight_bit(bool rle = false) {
  bmp_file f;
  f.bits = 8;
  f.w = 4;
  f.h = 2;
  f.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  if (rle) {
    f.compression = 1;
    // These 14 bytes are a run of 4 of index 1, an end of row, four one-pixel runs of indices 0 to
    // 3, and the end mark. The hostile cases rely on these positions: bytes 0 and 1 are the run's
    // count and colour, and resizing to 12 drops the end mark at bytes 12 and 13.
    f.pixels = {4, 1, 0, 0, 1, 0, 1, 1, 1, 2, 1, 3, 0, 1};
  } else {
    // With a 4-byte stride the stored rows are 3,2,1,0 and then 0,1,2,3, so pixels[5] is the
    // second pixel of the image's top row.
    f.pixels = pack_rows({0, 1, 2, 3, 3, 2, 1, 0}, 4, 2, 8);
  }
  return f;
}

// Works on a copy of f, so one base file can be altered for each case without changing the others.
bmp_file with(bmp_file f, const std::function<void(bmp_file&)>& change) {
  change(f);
  return f;
}

// Resizing to a smaller size keeps only the first `size` bytes of the file.
bytes cut(bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

}  // namespace

std::vector<hostile_bmp> hostile_bmps() {
  // The good file is 78 bytes: headers end at byte 54, the 16-byte palette runs to 70, and 8 pixel
  // bytes follow. The expected messages quote these numbers.
  const bytes good = make_bmp(eight_bit());
  bmp_file rle4 = eight_bit();
  rle4.bits = 4;
  rle4.compression = 2;
  // A run of 5 with nibbles 1 and 2 in a 4-pixel row, followed at once by the end-of-picture mark.
  rle4.pixels = {5, 0x12, 0, 1};  // 5 pixels in a row of 4
  bmp_file masks = eight_bit();
  masks.bits = 16;
  masks.compression = 3;
  masks.palette.clear();
  // A 4-pixel row at 16 bits takes (64+31)/32*4 = 8 bytes, so 2 rows take 16 bytes.
  masks.pixels = bytes(16, 0);
  masks.masks[0] = 0xF800;
  masks.masks[1] = 0x07E0;
  masks.masks[2] = 0x001F;
  // With no palette, the three masks occupy bytes 54..65 of an 82-byte file. Cutting it to 60
  // bytes leaves only 6 of those 12 mask bytes.
  masks.bitfields_after_header = true;
  // Each entry gives a short name for the damage, the file bytes, and the message the reader is
  // expected to give.
  return {
      {"no bytes", {}, "cut short: 0 bytes, fewer than the headers of a BMP file take"},
      {"cut in the file header", cut(good, 16), "cut short: 16 bytes, fewer than the headers of a BMP file take"},
      {"no BM", bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "not a BMP file (it does not start with \"BM\")"},
      {"header of an unknown size", make_bmp(with(eight_bit(), [](bmp_file& f) { f.header = 64; })),
       "an information header of 64 bytes, which no BMP version that gifjoin reads has"},
      {"header of 4 GiB", make_bmp(with(eight_bit(), [](bmp_file& f) { f.header = 0xFFFFFFFF; })),
       "an information header of 4294967295 bytes, which no BMP version that gifjoin reads has"},
      {"cut in the information header", cut(good, 40), "cut short in its header (40 bytes of 54)"},
      {"no colour planes", make_bmp(with(eight_bit(), [](bmp_file& f) { f.planes = 0; })),
       "0 colour planes (a BMP file has 1)"},
      {"depth 0", make_bmp(with(eight_bit(), [](bmp_file& f) { f.bits = 0; })),
       "0 bits a pixel, which no BMP file has (1, 4, 8, 16, 24 or 32)"},
      {"depth 17", make_bmp(with(eight_bit(), [](bmp_file& f) { f.bits = 17; })),
       "17 bits a pixel, which no BMP file has (1, 4, 8, 16, 24 or 32)"},
      {"depth 65535", make_bmp(with(eight_bit(), [](bmp_file& f) { f.bits = 65535; })),
       "65535 bits a pixel, which no BMP file has (1, 4, 8, 16, 24 or 32)"},
      {"16 bits in an OS/2 header", make_bmp(with(eight_bit(), [](bmp_file& f) { f.header = 12; f.bits = 16; })),
       "16 bits a pixel in an OS/2 header, which has only 1, 4, 8 and 24"},
      {"runs of 24-bit pixels", make_bmp(with(eight_bit(), [](bmp_file& f) { f.bits = 24; f.compression = 1; })),
       "compression 1 with 24 bits a pixel, which gifjoin does not read"},
      {"JPEG data", make_bmp(with(eight_bit(), [](bmp_file& f) { f.compression = 4; })),
       "compression 4 with 8 bits a pixel, which gifjoin does not read"},
      {"width 0", make_bmp(with(eight_bit(), [](bmp_file& f) { f.w = 0; })), "a width of 0"},
      {"negative width", make_bmp(with(eight_bit(), [](bmp_file& f) { f.w = -4; })), "a width of -4"},
      {"height 0", make_bmp(with(eight_bit(), [](bmp_file& f) { f.h = 0; })), "a height of 0"},
      {"height -2^31", make_bmp(with(eight_bit(), [](bmp_file& f) { f.h = INT32_MIN; })), "a height of -2147483648"},
      {"width 2^31-1", make_bmp(with(eight_bit(), [](bmp_file& f) { f.w = INT32_MAX; })),
       "2147483647x2 pixels, more than gifjoin reads (268435456)"},
      {"65536 x 65536 in runs", make_bmp(with(eight_bit(true), [](bmp_file& f) { f.w = f.h = 65536; })),
       "65536x65536 pixels, more than gifjoin reads (268435456)"},
      {"pixels past the end of the file", make_bmp(with(eight_bit(), [](bmp_file& f) { f.pixels_at = 1000; })),
       "pixel data at byte 1000, past the end of the file (78 bytes)"},
      {"pixels inside the headers", make_bmp(with(eight_bit(), [](bmp_file& f) { f.pixels_at = 20; })),
       "pixel data at byte 20, inside its headers (which end at byte 54)"},
      {"cut in the pixels", cut(good, good.size() - 1),
       "cut short: its 2 rows of 4 bytes from byte 70 need 78 bytes, the file has 77"},
      {"cut in the colour masks", cut(make_bmp(masks), 60), "cut short in its colour masks"},
      {"overlapping masks", make_bmp(with(masks, [](bmp_file& f) { f.masks[1] = 0x0FE0; })),
       "colour masks 0000F800 00000FE0 0000001F 00000000 that are not separate runs of bits within the pixel"},
      {"broken mask", make_bmp(with(masks, [](bmp_file& f) { f.masks[2] = 0x0015; })),
       "colour masks 0000F800 000007E0 00000015 00000000 that are not separate runs of bits within the pixel"},
      {"mask past 16 bits", make_bmp(with(masks, [](bmp_file& f) { f.masks[0] = 0x1F800; })),
       "colour masks 0001F800 000007E0 0000001F 00000000 that are not separate runs of bits within the pixel"},
      {"no red mask", make_bmp(with(masks, [](bmp_file& f) { f.masks[0] = 0; })),
       "colour masks 00000000 000007E0 0000001F 00000000 that are not separate runs of bits within the pixel"},
      {"colour past the palette", make_bmp(with(eight_bit(), [](bmp_file& f) { f.pixels[5] = 9; })),
       "colour index 9, past its palette of 4 colours"},
      {"run past the end of its row", make_bmp(with(eight_bit(true), [](bmp_file& f) { f.pixels[0] = 5; })),
       "a run of 5 pixels at 0 passes the end of row 0 (4 pixels)"},
      {"absolute run past the end of its row",
       make_bmp(with(eight_bit(true), [](bmp_file& f) { f.pixels = {0, 5, 1, 2, 3, 1, 2, 0, 0, 1}; })),
       "a run of 5 pixels at 0 passes the end of row 0 (4 pixels)"},
      {"4-bit run past the end of its row", make_bmp(rle4), "a run of 5 pixels at 0 passes the end of row 0 (4 pixels)"},
      {"move out of the picture", make_bmp(with(eight_bit(true), [](bmp_file& f) { f.pixels = {0, 2, 5, 0, 0, 1}; })),
       "a run-length move to pixel 5 of row 0, outside the picture"},
      {"rows past the last", make_bmp(with(eight_bit(true), [](bmp_file& f) { f.pixels = {0, 0, 0, 0, 0, 0, 0, 1}; })),
       "run-length data past its last row"},
      {"run past the last row", make_bmp(with(eight_bit(true), [](bmp_file& f) { f.pixels = {0, 0, 0, 0, 1, 1, 0, 1}; })),
       "run-length data past its last row"},
      {"runs without an end", make_bmp(with(eight_bit(true), [](bmp_file& f) { f.pixels.resize(12); })),
       "cut short: its run-length data end without an end-of-picture mark"},
      {"cut in an absolute run", make_bmp(with(eight_bit(true), [](bmp_file& f) { f.pixels = {0, 4, 1, 2}; })),
       "cut short in a run of 4 pixels"},
      {"cut in a move", make_bmp(with(eight_bit(true), [](bmp_file& f) { f.pixels = {0, 2, 1}; })),
       "cut short in a run-length move"},
      {"run colour past the palette", make_bmp(with(eight_bit(true), [](bmp_file& f) { f.pixels[1] = 200; })),
       "colour index 200, past its palette of 4 colours"},
  };
}

}  // namespace gif_test
