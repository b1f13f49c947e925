// temp_registry.cpp: published temporary files, and the handlers that
// remove them when a run ends early.
#include "temp_registry.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>

namespace base {

namespace {

// The signals that end a run; the handler takes the temporary files away.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// One slot per published file, each with the file's path and a state. The
// slots are fixed, not allocated: the handlers read them.
//
// - free: no one's. taken: a temp_entry's, which fills in the path; no
//   file exists under it.
// - creating: the file may exist but is not yet published: the stretch
//   around its open(), run with the ending signals held back on the
//   owner's thread and never begun once `ending` is set. The code that
//   ends the run sets `ending` and waits for the stretch to end. Both
//   sides store, then load (sequentially consistent), so either that code
//   sees the stretch or the owner sees the flag and makes no file.
// - file: the file exists under the path. Its owner leaves this state
//   (renamed or removed) only by a swap to `free`; the code that ends the
//   run removes it only after a swap to `removing`. So the path is never
//   refilled while it is being removed: an owner whose swap fails holds
//   still until the process ends.
enum slot_state : int { slot_free, slot_taken, slot_creating, slot_file, slot_removing };
constexpr std::size_t temp_path_room = 4096 + 64;
constexpr int temp_slot_count = 8;  // a command writes one or two files at a time

struct temp_slot {
  std::atomic<int> state{slot_free};
  char path[temp_path_room];
};
temp_slot temp_slots[temp_slot_count];
std::atomic<bool> ending{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "touched from a signal handler");

// The rest of this thread's life, once the run is ending on another one.
[[noreturn]] void hold_until_the_end() {
  for (;;) ::pause();
}

// Removes every published temporary file, for good: no new one is made
// afterwards. Only async-signal-safe calls.
void remove_temp_files() {
  ending.store(true);
  for (temp_slot& slot : temp_slots) {
    while (slot.state.load() == slot_creating) {
    }
    int expected = slot_file;
    if (slot.state.compare_exchange_strong(expected, slot_removing)) ::unlink(slot.path);
  }
}

// Ends the process as `sig` would have ended it, once the temporary files
// are gone.
extern "C" void end_on_signal(int sig) {
  remove_temp_files();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

[[noreturn]] void end_out_of_memory() {
  remove_temp_files();
  ::_exit(out_of_memory_status);
}

int take_slot() noexcept {
  for (int i = 0; i < temp_slot_count; ++i) {
    int expected = slot_free;
    if (temp_slots[i].state.compare_exchange_strong(expected, slot_taken)) return i;
  }
  return -1;
}

}  // namespace

int temp_entry::create(const std::string& path) {
  release();
  slot_ = path.size() < temp_path_room ? take_slot() : -1;
  if (slot_ < 0) {
    // Unpublished: made all the same, unless the run is already ending.
    const ending_signals_held held;
    if (ending.load()) hold_until_the_end();
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  temp_slot& slot = temp_slots[slot_];
  std::memcpy(slot.path, path.c_str(), path.size() + 1);
  const ending_signals_held held;
  slot.state.store(slot_creating);
  if (ending.load()) {
    slot.state.store(slot_taken);
    hold_until_the_end();
  }
  const int fd = ::open(slot.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  const int error = errno;
  // Published only once it is ours: a file of that name that was there
  // before is never removed.
  slot.state.store(fd >= 0 ? slot_file : slot_taken);
  if (fd < 0) release();
  errno = error;
  return fd;
}

void temp_entry::release() noexcept {
  if (slot_ < 0) return;
  std::atomic<int>& state = temp_slots[slot_].state;
  slot_ = -1;
  int expected = slot_file;
  if (state.compare_exchange_strong(expected, slot_free)) return;
  if (expected == slot_removing) hold_until_the_end();
  state.store(slot_free);  // taken, with no file
}

ending_signals_held::ending_signals_held() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : ending_signals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

ending_signals_held::~ending_signals_held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void remove_temp_files_on_signals() {
  struct sigaction action {};
  action.sa_handler = end_on_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : ending_signals) sigaction(sig, &action, nullptr);
}

void ignore_file_size_limit_signal() { ::signal(SIGXFSZ, SIG_IGN); }

void end_quietly_on_uncaught_exceptions() { std::set_terminate(end_out_of_memory); }

}  // namespace base
