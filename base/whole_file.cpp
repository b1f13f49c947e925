// whole_file.cpp: the temporary file, the checks of what the name holds,
// and the final rename.
#include "whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace base {

namespace {

// Numbers the temporary files of this process; writers on several threads
// each get a name of their own.
std::atomic<unsigned long> temp_counter{0};

// The folder part of a file name: "" or ending in '/'.
std::string folder_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// What lstat() found at the name may be replaced: a regular file or a
// link, or nothing.
int kind_error(mode_t mode) noexcept {
  if (S_ISDIR(mode)) return EISDIR;
  if (S_ISREG(mode) || S_ISLNK(mode)) return 0;
  return whole_file::not_regular_file;
}

}  // namespace

whole_file::~whole_file() { discard(); }

bool whole_file::fail(int error) noexcept {
  error_ = error;
  discard();
  return false;
}

void whole_file::discard() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  entry_.release();
}

bool whole_file::open(const std::string& name, swept_folders* swept) {
  discard();
  name_ = name;
  error_ = 0;
  replaces_regular_file_ = false;
  if (name.empty()) return fail(ENOENT);
  struct stat existing {};
  if (::lstat(name.c_str(), &existing) == 0) {
    if (const int error = kind_error(existing.st_mode)) return fail(error);
    if (S_ISREG(existing.st_mode)) {
      // A file the user may not write keeps its bytes, as it would if it
      // were written in place.
      if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) return fail(errno);
      replaces_regular_file_ = true;
      old_mode_ = existing.st_mode & 07777;
      old_owner_ = existing.st_uid;
      old_group_ = existing.st_gid;
    }
  }

  const std::string folder = folder_of(name);
  if (!swept || swept->first_visit(folder)) remove_stale_temp_files(folder, kind_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = folder + "." + kind_ + "-" + std::to_string(::getpid()) + "-" +
                       std::to_string(temp_counter++) + ".tmp";
    fd_ = entry_.create(path);
    if (fd_ >= 0) {
      temp_ = std::move(path);
      return true;
    }
    if (errno != EEXIST) break;
  }
  return fail(errno);
}

bool whole_file::write(const void* data, std::size_t size) {
  if (fd_ < 0) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool whole_file::commit(bool replace) {
  if (fd_ < 0) return false;
  if (replaces_regular_file_) {
    struct stat made {};
    if (::fstat(fd_, &made) != 0) return fail(errno);
    mode_t mode = old_mode_;
    if (made.st_uid != old_owner_) mode &= ~static_cast<mode_t>(S_ISUID);
    if (made.st_gid != old_group_) mode &= ~static_cast<mode_t>(S_ISGID);
    if (::fchmod(fd_, mode) != 0) return fail(errno);
  }
  // From here the file is closed: a failure removes it by its path.
  auto drop = [&](int error) {
    ::unlink(temp_.c_str());
    entry_.release();
    error_ = error;
    return false;
  };
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return drop(errno);
  // What has the name now: something other than a file or a link that
  // came meanwhile is left alone too.
  struct stat now {};
  if (::lstat(name_.c_str(), &now) == 0) {
    if (const int error = kind_error(now.st_mode)) return drop(error);
    if (!replace) return drop(EEXIST);
  }
  if (replace) {
    if (::rename(temp_.c_str(), name_.c_str()) != 0) return drop(errno);
  } else if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, name_.c_str(), RENAME_NOREPLACE) != 0) {
    // A file that has taken the name meanwhile is left alone. Where the
    // file system cannot rename that way, a link takes the name only if
    // it is free, too.
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return drop(error);
    if (::link(temp_.c_str(), name_.c_str()) != 0) return drop(errno);
    ::unlink(temp_.c_str());
  }
  entry_.release();
  return true;
}

std::string whole_file::error_text() const {
  if (error_ == not_regular_file) return "not a regular file";
  return std::strerror(error_);
}

}  // namespace base
