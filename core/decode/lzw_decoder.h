// lzw_decoder.h: the LZW raster decoder of GIF image data (private).
//
// lzw_decode() reads the Table Based Image Data of one image, from its LZW
// Minimum Code Size byte on, and draws the pixels straight onto the 8-bit
// canvas inside the canvas's clip window. All of its tables are fixed
// arrays of a RASTER_DECODER record that the caller owns (one per reader):
// it allocates nothing, and decodes with different records run at the same
// time on different threads.
//
// lzw_scan() reads the same data without a table or a canvas, only as far
// as lzw_decode() would: the images of a GIF are counted with it.
#ifndef GIFANIM_LZW_DECODER_H
#define GIFANIM_LZW_DECODER_H

#include <cstdint>

#include "gif_stream.h"
#include "raster.h"

namespace gifanim {

constexpr int lzw_max_codes = 4096;  // GIF codes are at most 12 bits wide
constexpr int lzw_max_code_size = 12;

// One string of the table, made as the string of an earlier entry followed
// by one pixel. An entry keeps the last 8 pixels of its string (`tail`, the
// last pixel in the top byte; zeros in front of a string of fewer than 8
// pixels), its first pixel (`first`, so that it is known without walking
// the string) and `link`, the code of the string's ancestor whose length is
// the largest multiple of 8 below its own (-1 for strings of 8 pixels or
// fewer). A string of n pixels is then written from its end in ceil(n / 8)
// steps of 8 pixels, each step one entry further along `link`; the single
// pixel and the code that an entry was made from are never needed again.
struct LZW_ENTRY {
  std::uint64_t tail;   // last 8 pixels, the string's last pixel in bits 56-63
  std::int16_t length;  // pixels in the string; 1 for a root entry
  std::int16_t link;    // ancestor of length 8 * floor((length - 1) / 8); -1 if none
  std::uint8_t first;   // first pixel of the string
};
static_assert(sizeof(LZW_ENTRY) == 16, "four entries per cache line");

// Bytes after a string in string_buffer that expansion may write: a
// string of up to 8 pixels is stored as one 8-byte word.
constexpr int lzw_string_slack = 8;

// The widest image row: GIF sizes are 16-bit.
constexpr int lzw_max_row = 65535;

// The decoder's state between its steps, and its fixed-size buffers. The
// decode loop keeps the running values (the code reader, the previous code,
// the drawing position) in locals of its own; the record holds what the
// steps hand each other.
struct RASTER_DECODER {
  LZW_ENTRY table[lzw_max_codes];
  int min_code_size;
  int clear_code;  // the end code is clear_code + 1
  int next_code;   // code of the next entry to be made; lzw_max_codes at most
  int code_size;   // width in bits of the next code
  int table_full;  // set once entry 4095 exists: no entry is added then
  // A string expanded for the pixel writer's careful path.
  alignas(16) std::uint8_t string_buffer[lzw_max_codes + lzw_string_slack];
  // The current row of the image rectangle as it was before this image
  // drew on it (see pixel_writer.h).
  alignas(16) std::uint8_t row_before[lzw_max_row];
};

// How far an image's pixels went: all of them (or every one that could land
// on the canvas), or `rows` whole rows in the image's row order (see
// pixel_writer.h) and `columns` pixels of the next row.
struct lzw_progress {
  bool complete = true;
  int rows = 0;
  int columns = 0;
};

// Decodes one image whose data starts at the stream's position and draws it
// at (left, top) with the given size. With transparent_index T >= 0, pixels
// of value T are not drawn and pixels of value 0 are drawn as T. Returns
// with the stream right after the last data byte used, and tells how far
// the pixels went. Malformed data ends the decode with what was drawn so
// far. With a null canvas nothing is drawn: the data is only read, up to
// where drawing it would end.
lzw_progress lzw_decode(RASTER_DECODER& decoder, gif_stream& stream, const raster* canvas, int left, int top, int width,
                        int height, int interlaced, int transparent_index);

// Reads one image's data as lzw_decode() does, leaving the stream at the
// same byte, but keeps only the counts that decide the code widths and
// the end of the data: no string table, no pixels.
void lzw_scan(gif_stream& stream);

}  // namespace gifanim

#endif
