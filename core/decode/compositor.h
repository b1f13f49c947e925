// compositor.h: the canvas of one read, in final colours, and the disposal
// of each image after it was shown (private; for the reader and tests).
//
// The canvas holds pixel values as the front end wants them (see
// colour_target.h). Each image is decoded as its own colour indices onto
// the index layer, a buffer of the logical screen's size; draw() then puts the pixels that the decoder gave
// onto the canvas through a 256-entry lookup made from that image's colour
// table, leaving the canvas as it was under pixels of its transparent
// index. So every image keeps the colours of its own table, whatever comes
// after it.
//
// Disposal happens after an image was shown, on its rectangle, by its own
// method, before the next image is drawn: 2 clears the rectangle to the
// target's clear value (transparent); 3 (and 4, which some encoders write
// for it) puts back what the rectangle held before the image was drawn,
// kept aside in a buffer of the screen's size that start() makes when the
// GIF has such an image; any other method leaves the canvas as it is. The
// canvas starts as the clear value.
//
// A canvas of the file's own indices needs no lookup (a front end asks for
// it where all images share one table and one transparent index): started
// `direct`, the compositor has no layer, and begin() gives the canvas
// itself, clipped to the image's rectangle, for the decoder to draw the
// image onto with its transparency mapping, as fast as decoding alone.
//
// Rectangles are cut at the screen's edges: every write stays inside the
// canvas, the layer and the buffer, whatever the Image Descriptor says.
#ifndef GIFANIM_COMPOSITOR_H
#define GIFANIM_COMPOSITOR_H

#include <cstdint>

#include "block_walker.h"
#include "colour_target.h"
#include "lzw_decoder.h"
#include "pixel_buffer.h"
#include "raster.h"

namespace gifanim {

class compositor {
 public:
  // Makes the canvas (w x h, of `target`'s pixels, made by the target if
  // it makes canvases), the index layer unless `direct` and, when
  // `restores`, the buffer of disposal method 3. False, keeping nothing,
  // when memory runs out. The target outlives the start.
  bool start(int w, int h, colour_target& target, bool restores, bool direct) noexcept;
  // Lets everything go.
  void reset() noexcept;
  bool started() const noexcept { return canvas_.pixels != nullptr; }
  ~compositor() { reset(); }

  // Disposes of the image before, then gets ready for this one, which has
  // disposal method `disposal`; gives the index layer to decode it onto
  // (direct: the canvas, clipped to the image's rectangle).
  const raster* begin(const image_descriptor& d, int disposal) noexcept;

  // Puts the pixels that the decoder gave (`done`) onto the canvas: each
  // index v as lookup[v], except the transparent index (-1 for none).
  // Direct: the decoder drew them already.
  void draw(const image_descriptor& d, const lzw_progress& done, const std::uint32_t* lookup,
            int transparent_index) noexcept;

  const raster& canvas() const noexcept { return canvas_; }
  // The canvas holds the file's own indices (see start()).
  bool direct() const noexcept { return direct_; }

 private:
  struct rect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // [x1, x2) x [y1, y2); empty when x1 >= x2 or y1 >= y2
    bool empty() const noexcept { return x1 >= x2 || y1 >= y2; }
  };
  rect on_screen(const image_descriptor& d) const noexcept;
  void fill(const rect& r) noexcept;
  void copy(const raster& from, const raster& to, const rect& r) noexcept;

  raster canvas_;                    // the target's canvas or own_canvas_'s
  colour_target* maker_ = nullptr;   // the target that made canvas_, if it did
  pixel_buffer own_canvas_;
  pixel_buffer layer_;
  pixel_buffer saved_;  // what the rectangle of a method-3 image held before it was drawn
  raster clipped_;      // direct: the canvas clipped to the image's rectangle
  std::uint32_t clear_ = 0;
  int bytes_ = 1;       // bytes per pixel of the canvas
  rect last_;         // the rectangle of the image before
  int last_disposal_ = 0;
  bool direct_ = false;
};

}  // namespace gifanim

#endif
