// frame_encoder.h: turns a sequence of frames into the blocks of a GIF
// (private; for the savers, the animation writer and tests).
//
// A frame is given as keys, one per pixel (see quantizer.h): its colour at
// 8 bits per component, or transparent. The encoder writes each frame when
// the next one arrives (or at finish()), because the disposal method of a
// frame depends on what the next frame does; it keeps three frames at most,
// whatever the number of frames.
//
// What a frame's image holds. The file must show every frame exactly as
// given to any decoder that composes as GIF89a says (giflib's users,
// browsers, ffmpeg, Pillow, ImageMagick, and this library's reader): a
// canvas of colours, each image drawn over it and then disposed of by its
// own method. So:
// - Frame 0 covers the whole screen and defines the global colour table.
// - Later frames cover the rectangle of the pixels that the canvas shows
//   wrong once the frame before is disposed of: opaque pixels that
//   changed, and after a method-2 frame the opaque pixels of its
//   rectangle. The pixels inside it that stay as they were are coded
//   three ways: as they stand, as the transparent index wherever that
//   lengthens the LZW encoder's strings, and all as the transparent index;
//   the smallest coding is written. After a clear win (10%) the winner
//   alone codes the next 7 frames of about the same area.
// - A pixel that turns transparent can only be cleared by the disposal of
//   the frame before: that frame gets disposal method 2 ("restore to
//   background") over a rectangle that covers it, and the next frame
//   redraws the opaque pixels of that rectangle. Every other frame uses
//   method 1 (leave in place). A method-2 image whose table has no
//   transparent index names one that it does not draw (Pillow and ffmpeg
//   clear to transparent only then), if there is one.
// - The transparent index is 0 wherever there is one, so that the
//   indices of the canvas keep their meaning from one table to the next.
// - The encoder keeps the index of each pixel on the canvas under the
//   table in force, to code unchanged pixels as they stand. A new colour
//   takes a free entry of that table, or an entry that no pixel left on
//   the canvas uses; the frame then carries a local colour table (as does
//   any frame that draws an index whose colour differs from the global
//   table's). When the colours do not fit, the image gets a table of its
//   own colours and the transparent index, for its rectangle only
//   (decoders keep the colours already shown); the canvas's pixels whose
//   colour that table lacks can then only be coded as the transparent
//   index.
// - A frame whose image needs more colours than a table holds is a key
//   frame: the whole screen, quantized (Wu's method, quantizer.h), then
//   cut to the pixels whose shown colour the new palette changes. Later
//   frames map their changed pixels to that palette while the error of the
//   whole picture shown stays near the key frame's; when it does not, an
//   image whose own colours fit a table is drawn exactly with that table,
//   and any other frame is a key frame again.
#ifndef GIFANIM_FRAME_ENCODER_H
#define GIFANIM_FRAME_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gif_encoder.h"
#include "lzw_encoder.h"
#include "quantizer.h"

namespace gifanim {

struct frame_options {
  bool dither = false;    // Floyd-Steinberg dithering where colours are reduced
  bool still = false;     // one image: no looping extension, no control block unless transparency needs one
  int loop_count = -1;    // the looping extension's count, 0 for ever; -1 for none
};

// The pixels of a rectangle, half-open: x1 <= x < x2, y1 <= y < y2.
struct pixel_box {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool empty() const noexcept { return x1 >= x2 || y1 >= y2; }
  bool contains(int x, int y) const noexcept { return x >= x1 && x < x2 && y >= y1 && y < y2; }
  void unite(const pixel_box& o) noexcept;
};

class frame_encoder {
 public:
  frame_encoder(gif_output& out, int width, int height, const frame_options& options);
  frame_encoder(const frame_encoder&) = delete;
  frame_encoder& operator=(const frame_encoder&) = delete;

  // The buffer for the keys of the next frame, width x height, row by row.
  std::uint32_t* next_frame();
  // Takes the frame in next_frame()'s buffer with its delay (1/100 s) and
  // writes the frame before it.
  void add(int delay);
  // Writes the last frame and the Trailer. Nothing is written when no
  // frame was added.
  void finish();

  int frames() const noexcept { return frames_added_; }

 private:
  void write_pending(const pixel_box& vanishing_next);
  // Maps the pixels of `box` to the quantized palette; false when a
  // pixel needs an index the palette lacks or, unless `key_frame`, when
  // the error of the picture shown would grow too far beyond the key
  // frame's.
  bool map_nearest(const pixel_box& box, bool all_explicit, bool key_frame);
  // The indices of the pixels of `box`, each colour that it draws given an
  // entry of the table; false when they do not fit (or transparency is
  // needed and there is no index for it).
  bool fill_exact(const pixel_box& box, bool all_explicit);
  // When the colours of the canvas and of the image do not fit one table
  // together: a table of the colours that the image draws alone, for the
  // image's rectangle; false when they do not fit a table either.
  bool fill_with_own_table(const pixel_box& box);
  // Makes the transparent index and the colours `keys` the table in
  // force, and maps the canvas to it.
  void adopt_table(const std::vector<std::uint32_t>& keys);
  // After a key frame's indices are made for the whole screen: the
  // rectangle of the pixels whose colour changes from `shown` (the table
  // that the canvas's indices meant, its colours from index `shown_first`),
  // with the image's indices cut to it.
  pixel_box trim_key_frame(const std::vector<gif_colour>& shown, int shown_first);
  // The pixels of `box` that the image draws exactly show no error.
  void forget_errors(const pixel_box& box);
  void make_key_palette();
  // An index that the image does not draw, within its table; -1 when it
  // draws every one.
  int spare_index() const noexcept;
  bool is_explicit(std::size_t p, int x, int y, bool all_explicit) const noexcept {
    return all_explicit || pending_[p] != previous_[p] || (previous_disposal_ == disposal_background && previous_box_.contains(x, y));
  }
  void rebuild_colour_map();
  int colour_slot(std::uint32_t key) const noexcept;
  void emit(const pixel_box& box, int delay, int disposal);
  // The header, with the global table as it stands, and the frames held.
  void write_header();

  gif_output& out_;
  // The frames written before the header, and where frames go now.
  memory_sink held_sink_;
  gif_output held_;
  gif_output* target_;
  bool header_written_ = false;
  const int width_, height_;
  const std::size_t pixels_;
  const frame_options options_;
  lzw_encoder lzw_;

  // The frames: the one written last, the one waiting to be written, and
  // the buffer of the one arriving.
  std::vector<std::uint32_t> previous_, pending_, incoming_;
  int pending_delay_ = 0;
  pixel_box pending_changed_;    // pixels of the waiting frame that differ from the frame before
  pixel_box pending_vanishing_;  // pixels that turn transparent in the waiting frame
  bool have_pending_ = false;
  int frames_added_ = 0;
  int frames_written_ = 0;

  int previous_disposal_ = disposal_none;
  pixel_box previous_box_;

  // The colour table in force, P: colours_[i] for i < used_ (entry 0 is the
  // transparent index when has_transparent_), with a map from keys to
  // entries. global_ is the table written in the header.
  std::vector<gif_colour> colours_;
  std::vector<std::uint32_t> slot_key_;  // the key of each entry; transparent_key when free
  int used_ = 0;
  bool has_transparent_ = false;
  int spare_transparent_ = -1;  // the index the image names transparent when has_transparent_ is false
  bool table_changed_ = false;  // P differs from the last table written
  std::vector<gif_colour> global_;
  std::vector<std::uint32_t> map_keys_;  // open addressing: key + 1, 0 for empty
  std::vector<std::uint8_t> map_slots_;
  // The palette is a quantizer's approximation, with the error of the key
  // frame that made it (mean squared RGB distance per pixel).
  bool quantized_ = false;
  double key_frame_error_ = 0;
  // The error of each pixel shown (squared RGB distance), and their sum;
  // the errors of the image being made.
  std::vector<std::uint32_t> shown_error_, box_error_;
  std::uint64_t shown_total_ = 0;
  std::unique_ptr<nearest_colour> nearest_;

  // What the decoder's canvas shows: the index of each pixel.
  std::vector<std::uint8_t> canvas_;
  // The image being written: indices, and whether each may be coded as the
  // transparent index instead.
  std::vector<std::uint8_t> indices_, either_;
  // The image's LZW data, and another coding of it to compare; the indices
  // with every unchanged pixel as the transparent index; which coding won
  // the last comparison, and the frames until the next one.
  std::vector<std::uint8_t> data_, trial_, masked_;
  int coding_won_ = 0;
  int frames_before_trial_ = 0;
  std::size_t trial_area_ = 0;  // the area of the image that the last comparison coded
};

}  // namespace gifanim

#endif
