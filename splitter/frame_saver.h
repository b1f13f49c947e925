// frame_saver.h: writes the frame files on a second thread, in frame
// order, while the main thread makes the next frame's bytes; and prints
// the frame loop's console lines in the order of the frames.
#ifndef GIFSPLIT_FRAME_SAVER_H
#define GIFSPLIT_FRAME_SAVER_H

#include <cstdint>
#include <string>
#include <vector>

#include "stale_temp_files.h"
#include "worker_thread.h"

namespace gifsplit {

class frame_saver {
 public:
  // One frame file to write, or one console line to print in its turn.
  struct job {
    std::string name;  // the frame file; empty for a console line
    std::string line;  // the console line
    std::vector<std::uint8_t> bytes;  // the file's bytes
    bool made = false;  // false: the bytes could not be made
  };

  // Starts the writing thread; without one, every job is done at once on
  // the caller's thread. Throws std::bad_alloc when memory runs out.
  frame_saver() : worker_(buffers, perform{&swept_}) {}

  // A job to fill, whose `bytes` may be reused: its buffer holds a frame
  // file that has been written. Waits while both buffers are in use.
  job& take() { return worker_.take(); }
  // Hands over the job that take() gave last: "Saving NAME", the file, and
  // "\tFailing to save!" when it was not written in full; or the job's
  // console line.
  void give() { worker_.give(); }
  // Waits until every job handed over is done.
  void finish() { worker_.finish(); }

 private:
  struct perform {
    base::swept_folders* swept;  // the folders whose stale temporary files are gone
    void operator()(job& j) const;
  };

  static constexpr std::size_t buffers = 2;  // one being written, one being made

  base::swept_folders swept_;
  gifanim::worker_thread<job, perform> worker_;
};

}  // namespace gifsplit

#endif
