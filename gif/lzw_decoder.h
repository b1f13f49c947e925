// lzw_decoder.h: the LZW raster decoder of GIF image data (private).
//
// lzw_decode() reads the Table Based Image Data of one image, from its LZW
// Minimum Code Size byte on, and draws the pixels straight onto the 8-bit
// canvas inside the canvas's clip rectangle. All of its tables are fixed
// arrays of one module-level record: it allocates nothing, and one decode
// runs at a time.
#ifndef GIFANIM_LZW_DECODER_H
#define GIFANIM_LZW_DECODER_H

#include <allegro.h>

#include <cstdint>

#include "gif_stream.h"

namespace gifanim {

constexpr int lzw_max_codes = 4096;  // GIF codes are at most 12 bits wide
constexpr int lzw_max_code_size = 12;

// One string of the table: the string of `prefix` followed by `suffix`.
// `first` is the string's first pixel, kept so that a string's first pixel
// is known without walking it.
//
// For fast expansion every entry also keeps the last 8 pixels of its string
// (`tail`, the last pixel in the top byte; zeros in front of a string of
// fewer than 8 pixels) and `link`, the code of the string's ancestor whose
// length is the largest multiple of 8 below its own (-1 for strings of 8
// pixels or fewer). A string of n pixels is then written from its end in
// ceil(n / 8) steps of 8 pixels, each step one entry further along `link`.
struct LZW_ENTRY {
  std::uint64_t tail;   // last 8 pixels, the string's last pixel in bits 56-63
  std::int16_t prefix;  // -1 for a root entry
  std::int16_t length;  // pixels in the string; 1 for a root entry
  std::int16_t link;    // ancestor of length 8 * floor((length - 1) / 8); -1 if none
  std::uint8_t suffix;  // last pixel of the string
  std::uint8_t first;   // first pixel of the string
};
static_assert(sizeof(LZW_ENTRY) == 16, "four entries per cache line");

// Bytes after a string in string_buffer that expansion may write: a
// string of up to 8 pixels is stored as one 8-byte word.
constexpr int lzw_string_slack = 8;

// The widest image row: GIF sizes are 16-bit.
constexpr int lzw_max_row = 65535;

struct RASTER_DECODER {
  LZW_ENTRY table[lzw_max_codes];
  int min_code_size;
  int clear_code;  // the end code is clear_code + 1
  int next_code;   // code of the next entry to be made; lzw_max_codes at most
  int code_size;   // width in bits of the next code
  int table_full;  // set once entry 4095 exists: no entry is added then
  int code;
  int previous_code;
  alignas(16) std::uint8_t string_buffer[lzw_max_codes + lzw_string_slack];
  int string_length;
  std::uint64_t bit_buffer;  // unread bits, the next one in bit 0
  int bit_count;
  int block_length;    // length byte of the current data sub-block
  int block_position;  // data bytes of that sub-block taken so far
  int x, y;            // canvas position of the next pixel
  int row_step;        // 1, or 8, 8, 4, 2 in the passes of an interlaced image
  // The current row of the image rectangle as it was before this image
  // drew on it (see pixel_writer in lzw_decoder.cpp).
  alignas(16) std::uint8_t row_before[lzw_max_row];
};

extern RASTER_DECODER raster_decoder;

// Decodes one image whose data starts at the stream's position and draws it
// at (left, top) with the given size. With transparent_index T >= 0, pixels
// of value T are not drawn and pixels of value 0 are drawn as T. Returns
// with the stream right after the last data byte used. Malformed data ends
// the decode with what was drawn so far.
void lzw_decode(gif_stream& stream, BITMAP* canvas, int left, int top, int width, int height,
                int interlaced, int transparent_index);

}  // namespace gifanim

#endif
