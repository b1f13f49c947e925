// depth_colours.h: the canvas of a read as Allegro 4 frames of one colour
// depth hold it (private; for the reader and tests).
//
// At 15, 16, 24 and 32 bits a pixel is the colour that blit() gives the
// 6-bit palette entry of the file's colour (see frame_converter.h), and a
// pixel that nothing covers is the depth's mask colour. At 8 bits a pixel
// is an index of the one palette that the palette plan makes from every
// image's table while the reader counts (see palette_plan.h), index 0
// being the mask colour; where every image has one table and one
// transparent index, the canvas holds the file's own indices.
//
// The canvas is a memory bitmap of the depth, which the reader composes
// on directly: the frames are copied from it.
#ifndef GIFANIM_DEPTH_COLOURS_H
#define GIFANIM_DEPTH_COLOURS_H

#include <allegro.h>

#include <cstdint>

#include "allegro_ptr.h"
#include "colour_target.h"
#include "palette_plan.h"

namespace gifanim {

// A colour of the file as an entry of an Allegro palette (6 bits each).
inline RGB palette_entry_of(const colour& c) noexcept {
  RGB e{};
  e.r = static_cast<unsigned char>(c.r / 4);
  e.g = static_cast<unsigned char>(c.g / 4);
  e.b = static_cast<unsigned char>(c.b / 4);
  return e;
}

class depth_colours final : public colour_target {
 public:
  // The depth of the canvas: 8, 15, 16, 24 or 32 (8 until set).
  void set_depth(int depth) noexcept { depth_ = depth; }
  int depth() const noexcept { return depth_; }

  void counting_starts() noexcept override { plan_.clear(); }
  bool counted_image(const colour* table, int transparent_index) noexcept override;
  void counting_ends() noexcept override { plan_.finish(); }

  int bytes() const noexcept override { return (depth_ + 7) / 8; }
  std::uint32_t clear_value() const noexcept override;
  bool direct() const noexcept override { return depth_ == 8 && plan_.one_table(); }
  void lookup(const colour* table, int transparent_index, std::uint32_t* out) const noexcept override;
  bool make_canvas(int w, int h, raster& view, bool& made) noexcept override;
  void drop_canvas() noexcept override { canvas_.reset(); }

  // The canvas bitmap, once the reader has composed a frame.
  const BITMAP* canvas() const noexcept { return canvas_.get(); }
  // The palette of 8-bit frames, the same for every frame of the GIF;
  // known once the reader is open.
  const RGB* palette() const noexcept { return plan_.palette(); }

 private:
  int depth_ = 8;
  palette_plan plan_;
  bitmap_ptr canvas_;
};

}  // namespace gifanim

#endif
