// frame_writer.h: a whole GIF, a still or an animation, from frames of keys
// handed over one at a time (private; for the front ends' savers and
// writers, and tests).
//
// How a front end writes GIFs with core/encode. Everything is over plain
// buffers; nothing here knows a front end's bitmaps or files. Include
// frame_writer.h (and indexed_still.h for the indexed still) and link
// gifanim_core and gifanim_base.
//
// 1. A sink for the bytes (gif_encoder.h): descriptor_sink over a file
//    descriptor (with base::whole_file, the file is written under a
//    temporary name and takes its own only at commit(), so a failed write
//    leaves any old file as it was), memory_sink, or a byte_sink of the
//    front end's own whose write() says false when bytes were lost.
// 2. Frames as keys (quantizer.h): one std::uint32_t per pixel, row by row,
//    colour_key(r, g, b) with 8-bit components, or transparent_key. The
//    front end converts its own pixels into next_frame()'s buffer.
// 3. A still in true colour: frame_options with still = true (and dither
//    if wanted); frame_writer w(sink, width, height, options); fill
//    w.next_frame(); w.add(0); w.finish(). Up to 256 colours it is exact;
//    beyond, quantized.
// 4. A still that keeps its colour indices and palette: an indexed_picture
//    over the index rows (any pitch) and the colours (indexed_still.h);
//    gif_output out(sink); write_indexed_still(out, picture); out.flush().
// 5. An animation: frame_options with loop_count (-1: no looping
//    extension, 0: for ever, else the count) and dither;
//    frame_writer w(sink, width, height, options); for each frame fill
//    w.next_frame() and call w.add(delay), the delay in hundredths of a
//    second; then, when frames() > 0, w.finish(). The frames come one at a
//    time, so that memory does not grow with their number (the writer
//    keeps three frames).
// Limits are the caller's to check first: sides 1..gif_max_side, delays
// 0..gif_max_delay, loop counts -1..gif_max_loop_count (gif_encoder.h).
// add(), finish() and write_indexed_still() throw std::bad_alloc when
// memory runs out; catch it where the front end's C interface begins.
// After add() or finish() gives false or throws, the writer is broken: stop
// and abandon the file (a whole_file is left uncommitted). Each writer
// stands alone, with no state shared with any other: a writer per thread,
// any number of threads.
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
