// frame_writer.cpp: frames to a whole GIF on a sink (see frame_writer.h).
#include "frame_writer.h"

namespace gifanim {

frame_writer::frame_writer(byte_sink& sink, int width, int height, const frame_options& options)
    : out_(sink), encoder_(out_, width, height, options) {}

bool frame_writer::add(int delay) {
  broken_ = true;  // until the frame's bytes are all handed over
  encoder_.add(delay);
  broken_ = !out_.flush();
  return !broken_;
}

bool frame_writer::finish() {
  broken_ = true;
  encoder_.finish();
  broken_ = !out_.flush();
  return !broken_;
}

}  // namespace gifanim
