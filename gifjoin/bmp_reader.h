// bmp_reader.h: BMP files, of the kinds that image editors and tools
// write, read into a 32-bit bitmap with every size, offset, count, mask and
// run checked against the file before it is used.
#ifndef GIFJOIN_BMP_READER_H
#define GIFJOIN_BMP_READER_H

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace gifjoin {

// What is wrong with a BMP file, in a few words ("cut short: ..."),
// without the file's name.
class bmp_error : public std::runtime_error {
 public:
  explicit bmp_error(const std::string& what) : std::runtime_error(what) {}
};

struct bitmap_destroyer {
  void operator()(BITMAP* b) const noexcept { destroy_bitmap(b); }
};
using bitmap_ptr = std::unique_ptr<BITMAP, bitmap_destroyer>;

// The most pixels a BMP file may have (16384 x 16384): the largest screen
// that the GIF loader takes, so every frame that gifsplit writes. The
// bitmap alone takes 1 GiB.
constexpr std::int64_t max_bmp_pixels = std::int64_t{1} << 28;

// The picture of `size` bytes at `data`, a BMP file, as a new 32-bit memory
// bitmap (Allegro's 32-bit pixel layout). Read:
// - headers of 12 (OS/2 1.x), 40, 52, 56, 108 (V4) and 124 (V5) bytes;
// - 1, 4 and 8 bits a pixel with a palette, uncompressed, and 4 and 8 bits
//   run-length encoded (BI_RLE4, BI_RLE8);
// - 16 bits: 5-5-5, or any masks (BI_BITFIELDS);
// - 24 bits;
// - 32 bits: 8-8-8, or any masks (BI_BITFIELDS, BI_ALPHABITFIELDS), alpha
//   where the masks give one;
// - rows bottom-up or top-down (a negative height).
// A pixel of alpha 0 becomes magic pink (255, 0, 255), unless every pixel
// has alpha 0 (writers that leave the alpha byte unused). Pixels that a
// run-length encoding skips take the palette's colour 0.
// Throws bmp_error for anything else: a file cut short, an impossible
// header, depth, compression or mask, pixel data outside the file, a run
// that passes its row or the image, a colour index past the palette, more
// than `max_pixels` pixels. Throws std::bad_alloc when memory runs out.
bitmap_ptr read_bmp(const std::uint8_t* data, std::size_t size, std::int64_t max_pixels = max_bmp_pixels);

}  // namespace gifjoin

#endif
