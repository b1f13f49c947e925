// worker_thread.h: a second thread that does jobs in the order they are
// handed to it, while the thread that hands them prepares the next ones
// (private; for the loaders and the gifsplit command).
//
// The jobs live in a fixed ring of slots, made when the worker starts: the
// caller takes a free slot, fills it and gives it; the thread does the job
// and frees the slot again. Nothing is allocated while jobs come and go, so
// the thread never runs out of memory on its own. When no thread can be
// started, give() does each job at once on the caller's thread.
//
// Header only: the command builds it in with its own code.
#ifndef GIFANIM_WORKER_THREAD_H
#define GIFANIM_WORKER_THREAD_H

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace gifanim {

// Job: the slot type, default-constructible. Work: callable as work(Job&),
// which must not throw (a job that fails says so in its slot).
template <typename Job, typename Work>
class worker_thread {
 public:
  // `slots` jobs (at least 1) may be handed over and not yet done at once.
  // Throws std::bad_alloc when the slots cannot be made; runs without a
  // thread when none can be started.
  worker_thread(std::size_t slots, Work work)
      : work_(std::move(work)), slots_(std::make_unique<Job[]>(slots ? slots : 1)), count_(slots ? slots : 1) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      // No thread: give() does each job itself.
    }
  }

  // Does every job handed over, then ends the thread.
  ~worker_thread() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  worker_thread(const worker_thread&) = delete;
  worker_thread& operator=(const worker_thread&) = delete;

  // True when the jobs run on a thread of their own.
  bool threaded() const noexcept { return thread_.joinable(); }

  // The next free slot, as the job done in it last left it (its buffers
  // may be reused). Waits while every slot is handed over.
  Job& take() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return given_ - done_ < count_; });
    return slots_[given_ % count_];
  }

  // Hands over the slot that take() gave last.
  void give() {
    if (!threaded()) {
      work_(slots_[given_ % count_]);
      std::lock_guard<std::mutex> hold(lock_);
      ++given_;
      ++done_;
      return;
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++given_;
    }
    changed_.notify_all();
  }

  // Waits until every job handed over is done.
  void finish() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return done_ == given_; });
  }

 private:
  void run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return done_ < given_ || stopping_; });
      if (done_ == given_) return;  // stopping, and nothing left
      Job& job = slots_[done_ % count_];
      hold.unlock();
      work_(job);
      hold.lock();
      ++done_;
      changed_.notify_all();
    }
  }

  Work work_;
  std::unique_ptr<Job[]> slots_;
  const std::size_t count_;
  std::mutex lock_;  // guards given_, done_ and stopping_
  std::condition_variable changed_;
  std::size_t given_ = 0;  // jobs handed over so far
  std::size_t done_ = 0;   // jobs done so far; slot i % count_ is free again once done
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace gifanim

#endif
