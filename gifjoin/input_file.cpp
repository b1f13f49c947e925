// input_file.cpp: open without blocking, check the kind of file, read with
// a bound.
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "info_file.h"

namespace gifjoin {

namespace {

struct descriptor {
  int fd;
  ~descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

// A call that failed: memory that ran out is std::bad_alloc (the command's
// status 2), anything else a failure.
[[noreturn]] void failed(const std::string& cannot) {
  if (errno == ENOMEM) throw std::bad_alloc();
  throw failure(cannot + std::strerror(errno));
}

}  // namespace

std::vector<std::uint8_t> read_input_file(const std::string& name, const std::string& which, std::size_t most) {
  const std::string cannot = "cannot read " + which + ": ";
  // A file that is not regular is refused before it is opened: opening a
  // FIFO and closing it unread would end a process writing into it with
  // SIGPIPE. The descriptor is checked again, in case the name changes.
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    throw failure(cannot + "it is " + kind_of(info.st_mode) + ", not a regular file");
  }
  const descriptor file{::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) failed(cannot);
  if (::fstat(file.fd, &info) != 0) failed(cannot);
  if (!S_ISREG(info.st_mode)) throw failure(cannot + "it is " + kind_of(info.st_mode) + ", not a regular file");
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > most) {
    throw failure(cannot + std::to_string(info.st_size) + " bytes, more than gifjoin reads (" + std::to_string(most) +
                  ")");
  }
  // One byte more than the size is asked for: a file that grows meanwhile
  // is refused, so nothing is read without a bound.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed(cannot);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == bytes.size()) throw failure(cannot + "it grew while gifjoin read it");
  bytes.resize(got);
  return bytes;
}

}  // namespace gifjoin
