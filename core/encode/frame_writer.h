// frame_writer.h: a whole GIF, a still or an animation, from frames of keys
// handed over one at a time (private; for the front ends' savers and
// writers, and tests).
//
// The writer owns the block writer (gif_output) over the caller's sink and
// the frame encoder (frame_encoder.h), and hands each frame's bytes to the
// sink as soon as the frame is encoded (the encoder holds back one frame:
// a frame is written when the next one arrives, or at finish()). After a
// write that fails or an allocation that throws, the writer is broken:
// nothing more is written and the caller abandons the file.
#ifndef GIFANIM_FRAME_WRITER_H
#define GIFANIM_FRAME_WRITER_H

#include <cstdint>

#include "frame_encoder.h"
#include "gif_encoder.h"

namespace gifanim {

class frame_writer {
 public:
  // A GIF of width x height (1..gif_max_side each) on `sink`, which must
  // outlive the writer. Throws std::bad_alloc.
  frame_writer(byte_sink& sink, int width, int height, const frame_options& options);
  frame_writer(const frame_writer&) = delete;
  frame_writer& operator=(const frame_writer&) = delete;

  // The buffer for the keys of the next frame (quantizer.h), width x
  // height, row by row.
  std::uint32_t* next_frame() { return encoder_.next_frame(); }
  // Takes the frame in next_frame()'s buffer with its delay (0..
  // gif_max_delay hundredths of a second) and writes what it can. False
  // when a write failed; throws std::bad_alloc. Either way the writer is
  // broken.
  bool add(int delay);
  // Writes the last frame and the Trailer. False when a write failed;
  // throws std::bad_alloc. Nothing is written when no frame was added.
  bool finish();

  bool broken() const noexcept { return broken_; }
  int frames() const noexcept { return encoder_.frames(); }

 private:
  gif_output out_;
  frame_encoder encoder_;
  bool broken_ = false;
};

}  // namespace gifanim

#endif
