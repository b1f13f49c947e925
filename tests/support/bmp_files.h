// bmp_files.h: BMP files of every kind that gifjoin reads, and damaged
// ones, made field by field for the tests and the fuzz seeds.
#ifndef GIFANIM_TESTS_BMP_FILES_H
#define GIFANIM_TESTS_BMP_FILES_H

#include <cstdint>
#include <functional>
#include <vector>

#include "gif_writer.h"

namespace gif_test {

// The fields of a BMP file, written as given: nothing is checked, so that
// damaged files are as easy to make as good ones.
struct bmp_file {
  std::uint32_t header = 40;  // information header size: 12, 40, 52, 56, 108, 124
  int bits = 24;
  std::uint32_t compression = 0;  // 0 BI_RGB, 1 BI_RLE8, 2 BI_RLE4, 3 BI_BITFIELDS, 6 BI_ALPHABITFIELDS
  std::int32_t w = 1, h = 1;      // a negative height: rows top-down
  int planes = 1;
  std::vector<std::uint32_t> palette;  // 0xRRGGBB, written as 3 bytes (12-byte header) or 4
  std::uint32_t colours_used = 0;
  // Red, green, blue, alpha: inside a header of 52 bytes or more (alpha
  // from 56), or after a 40-byte header when `bitfields_after_header`.
  std::uint32_t masks[4] = {0, 0, 0, 0};
  bool bitfields_after_header = false;
  int masks_after_header = 3;  // 3 or 4
  bytes pixels;                // the pixel data as stored
  std::int64_t pixels_at = -1;  // the offset written; -1: right after the palette
};

bytes make_bmp(const bmp_file& f);

// `values` (w x h, top row first: palette indices, or pixel values of 16,
// 24 or 32 bits) packed as uncompressed rows of `bits`, each padded to 4
// bytes, bottom row first unless `top_down`.
bytes pack_rows(const std::vector<std::uint32_t>& values, int w, int h, int bits, bool top_down = false);

// `indices` (w x h, top row first) run-length encoded as BI_RLE8 or, with
// `four`, BI_RLE4: repeated indices as runs, others as absolute runs (as
// single-pixel runs when fewer than 3), an end of row after every row but
// the last and an end-of-picture mark.
bytes rle_encode(const std::vector<std::uint32_t>& indices, int w, int h, bool four);

// A damaged BMP file, one kind of damage each, and what gifjoin's reader
// says of it.
struct hostile_bmp {
  const char* damage;
  bytes file;
  const char* message;
};
std::vector<hostile_bmp> hostile_bmps();

}  // namespace gif_test

#endif
