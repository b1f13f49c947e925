// colour_target.h: what the front end wants the canvas to hold (private;
// for the reader and the front ends).
//
// The core reads colours and indices; what a pixel of the canvas is, is
// the front end's. A front end gives the reader one colour_target, which:
// - sees every image's colour table and transparent index while the
//   reader counts the GIF (a front end that plans one palette for all
//   frames plans it here);
// - says how many bytes a canvas pixel takes, and the value of a pixel
//   that no image covers (transparent);
// - turns an image's colour table into the 256 canvas values of its
//   indices (the transparent index's own value is never drawn);
// - may ask for the canvas to hold the file's own indices (`direct`, one
//   byte a pixel), which the decoder then draws straight onto it with its
//   transparency mapping: pixels of the transparent index T are not drawn,
//   and pixels of value 0 are drawn as T, so that 0 stays the value of
//   uncovered pixels;
// - may make the canvas itself (a bitmap of its own kind whose pixels lie
//   in memory rows), where it would otherwise copy the canvas into one.
//
// Tables are the file's 8-bit components, table_entries entries, black
// beyond the file's.
#ifndef GIFANIM_COLOUR_TARGET_H
#define GIFANIM_COLOUR_TARGET_H

#include <cstdint>

#include "raster.h"

namespace gifanim {

class colour_target {
 public:
  virtual ~colour_target() = default;

  // The counting pass: it starts, sees each image in order, ends. False
  // from counted_image() when memory runs out.
  virtual void counting_starts() noexcept {}
  virtual bool counted_image(const colour* table, int transparent_index) noexcept {
    (void)table;
    (void)transparent_index;
    return true;
  }
  virtual void counting_ends() noexcept {}

  // Bytes per canvas pixel: 1 to 4.
  virtual int bytes() const noexcept = 0;
  // The value of a pixel that nothing covers, in its low bytes().
  virtual std::uint32_t clear_value() const noexcept = 0;
  // True when the canvas is to hold the file's own indices (bytes() 1).
  virtual bool direct() const noexcept { return false; }
  // The canvas value of each index of an image with this table.
  virtual void lookup(const colour* table, int transparent_index, std::uint32_t* out) const noexcept = 0;

  // Makes the w x h canvas (of bytes() bytes a pixel) and gives its view,
  // or gives false to have the reader make a buffer of its own. `made` is
  // then false when memory ran out.
  virtual bool make_canvas(int w, int h, raster& view, bool& made) noexcept {
    (void)w;
    (void)h;
    (void)view;
    made = false;
    return false;
  }
  // Lets the canvas that make_canvas() made go.
  virtual void drop_canvas() noexcept {}
};

}  // namespace gifanim

#endif
