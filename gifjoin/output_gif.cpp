// output_gif.cpp: the temporary file, its packfile, the signals and the
// final rename.
#include "output_gif.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "info_file.h"

namespace gifjoin {

namespace {

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The temporary file that exists now, for the signal handler: its path,
// written before `published` is set and not changed while it is.
constexpr std::size_t temp_path_room = 4096 + 64;
char temp_path[temp_path_room];
std::atomic<bool> published{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

extern "C" void end_on_signal(int sig) {
  if (published.load()) ::unlink(temp_path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The ending signals blocked on this thread while the object lives, so
// that a file is never made without being published.
class signals_blocked {
 public:
  signals_blocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ending_signals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~signals_blocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  signals_blocked(const signals_blocked&) = delete;
  signals_blocked& operator=(const signals_blocked&) = delete;

 private:
  sigset_t old_;
};

// The packfile's writes go to the descriptor (userdata: the output_gif's
// descriptor_output); reading is not offered.
long write_bytes(const void* p, long n, void* userdata) {
  auto* out = static_cast<output_gif::descriptor_output*>(userdata);
  const auto* data = static_cast<const unsigned char*>(p);
  long done = 0;
  while (done < n && out->error == 0) {
    const ssize_t k = ::write(out->fd, data + done, static_cast<std::size_t>(n - done));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      out->error = k < 0 ? errno : ENOSPC;
      break;
    }
    done += k;
  }
  return done;
}
int put_byte(int c, void* userdata) {
  const unsigned char b = static_cast<unsigned char>(c);
  return write_bytes(&b, 1, userdata) == 1 ? b : EOF;
}
int no_byte(void*) { return EOF; }
int no_unget(int, void*) { return EOF; }
long no_read(void*, long, void*) { return 0; }
int no_seek(void*, int) { return -1; }
int at_end(void*) { return 1; }
int has_error(void* userdata) { return static_cast<output_gif::descriptor_output*>(userdata)->error != 0; }
int leave_open(void*) { return 0; }  // the descriptor is closed by commit() or the destructor

const PACKFILE_VTABLE descriptor_vtable = {leave_open, no_byte, no_unget, no_read, put_byte,
                                           write_bytes, no_seek,   at_end,   has_error};

std::string error_text(int error) { return std::strerror(error); }

}  // namespace

void remove_output_on_signals() {
  struct sigaction action {};
  action.sa_handler = end_on_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : ending_signals) sigaction(sig, &action, nullptr);
}

output_gif::output_gif(const std::string& name) : name_(name) {
  const std::size_t slash = name.rfind('/');
  temp_ = (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + ".gifjoin-" +
          std::to_string(::getpid()) + ".tmp";
  if (temp_.size() >= temp_path_room) throw failure("cannot write " + name_ + ": " + error_text(ENAMETOOLONG));
  {
    const signals_blocked blocked;
    std::memcpy(temp_path, temp_.c_str(), temp_.size() + 1);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) published.store(true);
  }
  if (fd_ < 0) throw failure("cannot write " + name_ + ": " + error_text(errno));
  output_ = {fd_, 0};
  packfile_ = pack_fopen_vtable(&descriptor_vtable, &output_);
  if (!packfile_) throw failure("cannot write " + name_ + ": " + error_text(ENOMEM));
}

output_gif::~output_gif() {
  if (packfile_) pack_fclose(packfile_);
  if (fd_ >= 0) {
    const signals_blocked blocked;
    ::close(fd_);
    ::unlink(temp_.c_str());
    published.store(false);
  }
}

int output_gif::write_error() const noexcept { return output_.error; }

void output_gif::commit(bool replace) {
  pack_fclose(packfile_);
  packfile_ = nullptr;
  int error = output_.error;
  struct stat existing {};
  if (error == 0 && replace && ::stat(name_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      ::fchmod(fd_, existing.st_mode & 07777) != 0) {
    error = errno;
  }
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  const signals_blocked blocked;
  if (error == 0 && replace && ::rename(temp_.c_str(), name_.c_str()) != 0) error = errno;
  if (error == 0 && !replace &&
      ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, name_.c_str(), RENAME_NOREPLACE) != 0) {
    // A file that has taken the name meanwhile is left alone. Where the
    // file system cannot rename that way, a link takes the name only if
    // it is free, too.
    error = errno;
    if (error == EINVAL || error == ENOSYS) {
      error = ::link(temp_.c_str(), name_.c_str()) == 0 ? 0 : errno;
      if (error == 0) ::unlink(temp_.c_str());
    }
  }
  if (error != 0) ::unlink(temp_.c_str());
  published.store(false);
  if (error == EEXIST) throw failure(name_ + " exists (-f replaces it)");
  if (error != 0) throw failure("cannot write " + name_ + ": " + error_text(error));
}

}  // namespace gifjoin
