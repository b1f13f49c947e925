// frame_saver.cpp: the frame files' writing thread.
#include "frame_saver.h"

#include "output_file.h"

namespace gifsplit {

void frame_saver::perform::operator()(job& j) const {
  if (j.name.empty()) {
    say(j.line);
    return;
  }
  say("Saving " + j.name);
  if (!j.made || !write_frame_file(j.name, j.bytes.data(), j.bytes.size(), *swept)) say("\tFailing to save!");
}

}  // namespace gifsplit
