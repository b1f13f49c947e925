// bmp_writer.h: frame files with the bytes that Allegro's save_bmp writes,
// produced a block of rows at a time instead of a pixel at a time.
#ifndef GIFSPLIT_BMP_WRITER_H
#define GIFSPLIT_BMP_WRITER_H

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gifsplit {

// A 15- or 16-bit pixel format: the depth, the places of red, green and
// blue, and the width of green (6 bits at 16, 5 at 15).
struct scaled_format {
  int depth = 0;
  int shift[3] = {-1, -1, -1};
  int green_bits = 0;
};

// Writes the BMP files of memory bitmaps of 15, 16, 24 and 32 bits:
// save_bmp's 54-byte header, then 24-bit pixels in B, G, R order, rows
// bottom-up, each padded with zeros to a multiple of 4 bytes, every pixel
// converted as getr_depth()/getg_depth()/getb_depth() convert it under the
// pixel format in force at the time of the call.
class bmp_writer {
 public:
  // True when `bmp` is a bitmap that the writer converts itself: a memory
  // bitmap of 15, 16, 24 or 32 bits that reads through Allegro's own linear
  // drawing functions, as create_bitmap_ex() makes them.
  static bool handles(BITMAP* bmp);

  // The size in bytes of the file of a w x h frame: the header and the
  // padded rows.
  static std::uint64_t file_size(int w, int h);

  // Puts into `file` (resized to fit) the bytes of the file that
  // save_bmp(filename, bmp, NULL) writes: converted here when handles()
  // takes the bitmap, otherwise by save_bmp's own writer into memory.
  // False, with `file` in no particular state, when memory runs out or
  // save_bmp's writer reports an error.
  bool file_bytes(BITMAP* bmp, std::vector<std::uint8_t>& file);

  // The same bytes for a 15- or 16-bit frame given as the 8-bit memory
  // bitmap `indices` and the pixel value of each index, `colours`: what
  // file_bytes() puts into `file` for the frame whose pixel at each place
  // is colours[index there], made from the indices in one pass, without
  // the frame. False when memory runs out or `indices` is no 8-bit memory
  // bitmap of some size.
  bool indexed_file_bytes(const BITMAP* indices, int depth, const std::uint16_t* colours,
                          std::vector<std::uint8_t>& file);

 private:
  // Sets up the conversion of 15- or 16-bit pixels for the pixel format in
  // force, when it is not the one of the last call.
  void prepare16(int depth);
  void encode(BITMAP* bmp, std::uint8_t* out);

  scaled_format format_;             // the format that the table was made for
  std::vector<std::uint32_t> table_;  // B, G, R of every 16-bit value (low three bytes)
  bool arithmetic_ = false;           // the arithmetic conversion gives the table's values
  std::vector<std::uint32_t> row_;    // one row's B, G, R values
};

}  // namespace gifsplit

#endif
