// frame_saver.cpp: the frame files' writing thread.
#include "frame_saver.h"

#include <system_error>
#include <utility>

#include "output_file.h"

namespace gifsplit {

frame_saver::frame_saver() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No second thread: give() does each job itself.
  }
}

frame_saver::~frame_saver() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

frame_saver::job frame_saver::take() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return handed_out_ + static_cast<int>(pending_.size()) + busy_ < buffers || !done_.empty(); });
  ++handed_out_;
  if (done_.empty()) return job{};
  job j = std::move(done_.front());
  done_.pop_front();
  return j;
}

void frame_saver::give(job j) {
  if (!thread_.joinable()) {
    perform(j);
    std::lock_guard<std::mutex> hold(lock_);
    --handed_out_;
    done_.push_back(std::move(j));
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    --handed_out_;
    pending_.push_back(std::move(j));
  }
  changed_.notify_all();
}

void frame_saver::finish() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return pending_.empty() && !busy_; });
}

void frame_saver::run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return !pending_.empty() || stopping_; });
    if (pending_.empty()) return;  // stopping, and nothing left to do
    job j = std::move(pending_.front());
    pending_.pop_front();
    busy_ = true;
    hold.unlock();
    perform(j);
    hold.lock();
    busy_ = false;
    done_.push_back(std::move(j));
    changed_.notify_all();
  }
}

void frame_saver::perform(job& j) {
  if (j.name.empty()) {
    say(j.line);
    return;
  }
  say("Saving " + j.name);
  if (!j.made || !write_frame_file(j.name, j.bytes.data(), j.bytes.size())) say("\tFailing to save!");
}

}  // namespace gifsplit
