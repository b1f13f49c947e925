// key_converter.h: Allegro bitmaps to the keys that the frame encoder takes
// (private; for the savers and the animation writer).
#ifndef GIFANIM_KEY_CONVERTER_H
#define GIFANIM_KEY_CONVERTER_H

#include <allegro.h>

#include <cstdint>
#include <vector>

namespace gifanim {

// Converts bitmaps to keys: the colour of each pixel as getr(), getg() and
// getb() of the bitmap's depth give it, and with `transparency` the mask
// colour (magic pink, or 0 in an 8-bit bitmap) as the transparent key.
// Keeps its tables for the next bitmap of the same kind.
class key_converter {
 public:
  // The top-left width x height pixels of bmp into `keys`, row by row.
  // 8-bit bitmaps use pal, or the current palette when pal is null. False
  // when the bitmap's depth is none of Allegro's or a copy of a bitmap
  // that is not a memory bitmap cannot be made.
  bool convert(BITMAP* bmp, const RGB* pal, bool transparency, int width, int height, std::uint32_t* keys);

 private:
  std::vector<std::uint32_t> table_;  // 15- and 16-bit pixel values to keys
  int table_depth_ = 0;
  bool table_transparency_ = false;
};

}  // namespace gifanim

#endif
