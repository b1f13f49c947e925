// output_file.cpp: temporary file, then rename.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace gifanim {

namespace {

// Numbers the temporary files of this process; writers on several threads
// each get a name of their own.
std::atomic<unsigned long> temp_counter{0};

}  // namespace

output_file::output_file(const char* name) : name_(name) {
  struct stat existing {};
  // lstat does not follow a symbolic link, so only a regular file at the name itself counts as
  // replaced and gives commit() its permission bits.
  if (::lstat(name, &existing) == 0) {
    if (S_ISREG(existing.st_mode)) {
      replaces_file_ = true;
      mode_ = existing.st_mode & 07777;
    }
    // A name the process may not write leaves fd_ at -1, so ok() is false; ENOENT still lets the
    // temporary file be made.
    if (::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0 && errno != ENOENT) return;
  }
  const std::size_t slash = name_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : name_.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = folder + ".gifanim-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++) + ".tmp";
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = std::move(path);
      return;
    }
    // Only a taken name (EEXIST) moves on to the next counter value, for at most 100 tries.
    if (errno != EEXIST) return;
  }
}

output_file::~output_file() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

bool output_file::commit() {
  if (fd_ < 0) return false;
  bool ok = !replaces_file_ || ::fchmod(fd_, mode_) == 0;
  ok = ::close(fd_) == 0 && ok;
  // The file is closed either way, even after a failed fchmod; with fd_ at -1 the destructor no
  // longer unlinks, hence the unlink below.
  fd_ = -1;
  ok = ok && ::rename(temp_.c_str(), name_.c_str()) == 0;
  if (!ok) ::unlink(temp_.c_str());
  return ok;
}

}  // namespace gifanim
