// output_file.cpp: console lines, whole files, and the temporary files that
// a signal or a lack of memory removes.
#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <set>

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

// The signals that end a run; the handler takes the temporary files away.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The temporary files, for the code that ends the run (a signal handler,
// the terminate handler): one slot per file that a whole_file holds, each
// with the file's path and a state.
//
// - free: no one's. taken: a whole_file's, which fills in the path; no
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
constexpr int temp_slot_count = 4;  // the frame writer, the INFO file, and room

struct temp_slot {
  std::atomic<int> state{slot_free};
  char path[temp_path_room];
};
temp_slot temp_slots[temp_slot_count];
std::atomic<bool> ending{false};
std::atomic<unsigned long> temp_counter{0};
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

int take_slot() {
  for (int i = 0; i < temp_slot_count; ++i) {
    int expected = slot_free;
    if (temp_slots[i].state.compare_exchange_strong(expected, slot_taken)) return i;
  }
  return -1;
}

// The slot's file is gone (renamed or removed), or never was.
void release_slot(int i) {
  int expected = slot_file;
  if (temp_slots[i].state.compare_exchange_strong(expected, slot_free)) return;
  if (expected == slot_removing) hold_until_the_end();
  temp_slots[i].state.store(slot_free);  // taken, with no file
}

// Opens the slot's path as a new file, exclusively, and publishes it (see
// `creating` above). -1 with errno set when it cannot be made. Once the run
// is ending it makes no file and does not return.
int open_published(temp_slot& slot) {
  const ending_signals_held held;
  slot.state.store(slot_creating);
  if (ending.load()) {
    slot.state.store(slot_taken);
    hold_until_the_end();
  }
  const int fd = ::open(slot.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // Published only once it is ours: a file of that name that was there
  // before is never removed.
  slot.state.store(fd >= 0 ? slot_file : slot_taken);
  return fd;
}

// Creates a new temporary file in `folder`, exclusively, with a name that
// no frame file and no file of a user's has: hidden, with this process's
// id and a count (a name that is taken is passed over). Publishes it in
// `slot`. -1 when none can be made.
int create_temp_file(const std::string& folder, temp_slot& slot) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path =
        folder + ".gifsplit-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++) + ".tmp";
    if (path.size() >= temp_path_room) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    const int fd = open_published(slot);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The folder part of a file name: "" or ending in '/'.
std::string folder_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Stale temporary files are looked for once per folder and run.
std::mutex cleaned_lock;  // guards cleaned_folders
std::set<std::string> cleaned_folders;

void remove_stale_temp_files_once(const std::string& folder) {
  {
    std::lock_guard<std::mutex> hold(cleaned_lock);
    if (!cleaned_folders.insert(folder).second) return;
  }
  remove_stale_temp_files(folder);
}

// The process id in a temporary file's name, .gifsplit-PID-N.tmp; -1 for
// any other name.
long temp_file_process(const char* name) {
  constexpr char prefix[] = ".gifsplit-";
  constexpr char suffix[] = ".tmp";
  if (std::strncmp(name, prefix, sizeof prefix - 1) != 0) return -1;
  const char* p = name + sizeof prefix - 1;
  long pid = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
    if (digits == 9) return -1;  // beyond any process id
    pid = pid * 10 + (*p - '0');
  }
  if (digits == 0 || *p++ != '-') return -1;
  const char* count = p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == count || std::strcmp(p, suffix) != 0) return -1;
  return pid;
}

struct dir_closer {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

void remove_stale_temp_files(const std::string& folder) {
  const std::unique_ptr<DIR, dir_closer> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return;
  const int fd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const long pid = temp_file_process(entry->d_name);
    if (pid <= 0 || pid == ::getpid()) continue;
    // ESRCH: no such process. EPERM (another user's) counts as alive.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    ::unlinkat(fd, entry->d_name, 0);
  }
}

whole_file::~whole_file() { discard(); }

void whole_file::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (slot_ < 0) return;
  if (temp_slots[slot_].state.load() == slot_file) ::unlink(temp_slots[slot_].path);
  release_slot(slot_);
  slot_ = -1;
}

bool whole_file::open(const std::string& name) {
  discard();
  name_ = name;
  failed_ = false;
  // A folder keeps its name; a file that is there and may not be written
  // keeps its bytes, as it did when files were written in place, and its
  // permissions go to the new file.
  struct stat existing {};
  const bool exists = ::lstat(name.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (exists && ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) return false;
  replaces_regular_file_ = exists && S_ISREG(existing.st_mode);
  existing_mode_ = existing.st_mode & 0777;

  const std::string folder = folder_of(name);
  remove_stale_temp_files_once(folder);
  slot_ = take_slot();
  if (slot_ < 0) {
    errno = EMFILE;
    return false;
  }
  fd_ = create_temp_file(folder, temp_slots[slot_]);
  if (fd_ < 0) {
    release_slot(slot_);
    slot_ = -1;
    return false;
  }
  return true;
}

bool whole_file::write(const std::uint8_t* data, std::size_t size) {
  if (fd_ < 0 || failed_) return false;
  failed_ = !write_all(fd_, data, size);
  return !failed_;
}

bool whole_file::commit() {
  if (fd_ < 0) return false;
  bool ok = !failed_;
  if (ok && replaces_regular_file_) ok = ::fchmod(fd_, existing_mode_) == 0;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  const char* temp = temp_slots[slot_].path;
  ok = ok && ::rename(temp, name_.c_str()) == 0;
  if (!ok) ::unlink(temp);
  release_slot(slot_);
  slot_ = -1;
  return ok;
}

bool write_frame_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
  whole_file file;
  return file.open(name) && file.write(data, size) && file.commit();
}

ending_signals_held::ending_signals_held() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : ending_signals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

ending_signals_held::~ending_signals_held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void remove_temp_file_on_signals() {
  struct sigaction action {};
  action.sa_handler = end_on_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : ending_signals) sigaction(sig, &action, nullptr);
}

void fail_writes_past_file_size_limit() { ::signal(SIGXFSZ, SIG_IGN); }

void end_quietly_on_uncaught_exceptions() { std::set_terminate(end_out_of_memory); }

}  // namespace gifsplit
