// bmp_reader.h: the BMP files that gifsplit writes, read fast.
#ifndef GIFJOIN_BMP_READER_H
#define GIFJOIN_BMP_READER_H

#include <allegro.h>

#include <cstdint>
#include <vector>

namespace gifjoin {

// A new 32-bit memory bitmap holding the picture of `file`, the bytes of a
// BMP file, when they are what gifsplit writes: 24 bits a pixel,
// uncompressed, with the 40-byte header and every row present. It holds
// the same pixels as load_bmp() gives at a colour depth of 32 (checked by
// the tests), at a fraction of the cost. Null for any other kind of file,
// which is then left to load_bmp(), and when no bitmap can be made.
BITMAP* read_plain_bmp(const std::vector<std::uint8_t>& file);

}  // namespace gifjoin

#endif
