// output_file.cpp: console lines, whole files, and the temporary file that
// a signal removes.
#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gifsplit {

void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

namespace {

// Writes all `size` bytes, going on after short writes and interrupted
// calls.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The temporary file being written, for the signal handler: its path in
// one of two buffers, and which buffer holds the file that exists now (-1:
// none). The writer fills a buffer before it publishes it and fills the
// other one for the next file, so the handler always reads a whole path.
constexpr std::size_t temp_path_room = 4096 + 64;
char temp_paths[2][temp_path_room];
std::atomic<int> temp_in_use{-1};
int next_temp_buffer = 0;
unsigned long temp_counter = 0;

// The signals that end a run; the handler takes the temporary file away.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A temporary file can exist before it is published: between its open()
// and the store of temp_in_use. The writer marks that stretch with
// `creating`, with these signals blocked on its own thread, and does not
// begin it once `ending` is set; the handler, which then runs on another
// thread, sets `ending` and waits for the stretch to end before it looks.
// Both sides store, then load (sequentially consistent), so either the
// handler sees the file or the writer sees the flag and makes none.
std::atomic<bool> ending{false};
std::atomic<bool> creating{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "touched from a signal handler");

// Ends the process as `sig` would have ended it, once the temporary file is
// gone. Only async-signal-safe calls.
extern "C" void end_on_signal(int sig) {
  ending.store(true);
  while (creating.load()) {
  }
  const int in_use = temp_in_use.load();
  if (in_use >= 0) ::unlink(temp_paths[in_use]);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Blocks the ending signals on this thread while it lives.
class ending_signals_blocked {
 public:
  ending_signals_blocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ending_signals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~ending_signals_blocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  ending_signals_blocked(const ending_signals_blocked&) = delete;
  ending_signals_blocked& operator=(const ending_signals_blocked&) = delete;

 private:
  sigset_t old_;
};

// Opens `path` as a new file, exclusively, and publishes it for the signal
// handler (see `creating`). -1 with errno set when it cannot be made. Once
// a signal is ending the run it makes no file and does not return: the
// handler's thread ends the process, and nothing more is written or said.
int open_published(char* path, int buffer) {
  const ending_signals_blocked blocked;
  creating.store(true);
  if (ending.load()) {
    creating.store(false);
    for (;;) ::pause();
  }
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // Published only once it is ours: a file of that name that was there
  // before is never removed.
  if (fd >= 0) temp_in_use.store(buffer);
  creating.store(false);
  return fd;
}

// Creates a new temporary file in the folder of `name`, exclusively, with
// a name that no frame file and no file of a user's has: hidden, with this
// process's id and a count (a name that is taken is passed over).
// Publishes it for the signal handler. -1 when none can be made.
int create_temp_file(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path =
        folder + ".gifsplit-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++) + ".tmp";
    if (path.size() >= temp_path_room) {
      errno = ENAMETOOLONG;
      return -1;
    }
    char* buffer = temp_paths[next_temp_buffer];
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    const int fd = open_published(buffer, next_temp_buffer);
    if (fd >= 0) {
      next_temp_buffer ^= 1;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// The temporary file is gone (renamed or removed).
void temp_file_done() { temp_in_use.store(-1); }

}  // namespace

void remove_temp_file_on_signals() {
  struct sigaction action {};
  action.sa_handler = end_on_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : ending_signals) sigaction(sig, &action, nullptr);
}

bool write_frame_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
  // A file that is there and may not be written keeps its bytes, as it
  // did when frame files were written in place; its permissions go to the
  // new file.
  struct stat existing {};
  const bool exists = ::lstat(name.c_str(), &existing) == 0;
  if (exists && ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) return false;

  const int fd = create_temp_file(name);
  if (fd < 0) return false;
  // temp_paths[temp_in_use] is the file's path until temp_file_done().
  const std::string temp = temp_paths[temp_in_use.load()];
  bool ok = write_all(fd, data, size);
  if (ok && exists && S_ISREG(existing.st_mode)) ok = ::fchmod(fd, existing.st_mode & 0777) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), name.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  temp_file_done();
  return ok;
}

}  // namespace gifsplit
