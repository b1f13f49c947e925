// indexed_still.h: a still GIF of a picture of colour indices, which keep
// their values (private; for the savers and tests).
#ifndef GIFANIM_INDEXED_STILL_H
#define GIFANIM_INDEXED_STILL_H

#include <cstddef>
#include <cstdint>

#include "gif_encoder.h"

namespace gifanim {

// A picture of colour indices in the caller's memory.
struct indexed_picture {
  int width = 0, height = 0;              // 1..gif_max_side each
  const std::uint8_t* indices = nullptr;  // the first index of row 0
  std::ptrdiff_t pitch = 0;               // bytes from the start of one row to the next
  const gif_colour* colours = nullptr;    // the colour of each index
  int colour_count = 0;                   // entries at `colours`, 0..256
  int transparent = -1;                   // the transparent index; -1 for none
};

// Writes `picture` into `out` as a still GIF: the Header and the Logical
// Screen Descriptor, the colours as the global colour table as far as the
// highest index that the picture uses or names transparent (indices past
// colour_count black); with a transparent index, a Graphic Control
// Extension that names it (delay 0, no disposal method); the whole picture
// as one image, the indices as they are; the Trailer. Throws std::bad_alloc
// when memory runs out; write failures stay in `out` (out.flush()).
void write_indexed_still(gif_output& out, const indexed_picture& picture);

}  // namespace gifanim

#endif
