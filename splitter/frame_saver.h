// frame_saver.h: writes the frame files on a second thread, in frame
// order, while the main thread makes the next frame's bytes; and prints
// the frame loop's console lines in the order of the frames.
#ifndef GIFSPLIT_FRAME_SAVER_H
#define GIFSPLIT_FRAME_SAVER_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  // the caller's thread.
  frame_saver();
  // Does every job handed over, then ends the thread.
  ~frame_saver();
  frame_saver(const frame_saver&) = delete;
  frame_saver& operator=(const frame_saver&) = delete;

  // A job whose `bytes` may be reused: its buffer holds a frame file that
  // has been written. Waits while both buffers are in use.
  job take();
  // Hands a job over: "Saving NAME", the file, and "\tFailing to save!"
  // when it was not written in full; or the job's console line.
  void give(job j);
  // Waits until every job handed over is done.
  void finish();

 private:
  void run();
  void perform(job& j);

  static constexpr int buffers = 2;  // one being written, one being made

  std::mutex lock_;  // guards the queues, handed_out_ and stopping_
  std::condition_variable changed_;
  std::deque<job> pending_;  // handed over, not yet done
  std::deque<job> done_;     // done; their buffers are free
  int handed_out_ = 0;       // jobs taken and not yet given back
  bool stopping_ = false;
  bool busy_ = false;        // the thread is doing a job
  std::thread thread_;
};

}  // namespace gifsplit

#endif
