// stale_temp_files.h: the temporary files that killed runs leave behind.
#ifndef GIFANIM_BASE_STALE_TEMP_FILES_H
#define GIFANIM_BASE_STALE_TEMP_FILES_H

#include <mutex>
#include <set>
#include <string>

namespace base {

// Removes, in `folder` ("" for the current one, otherwise ending in '/'),
// the temporary files of `kind` that processes left there when they were
// killed (SIGKILL, a power cut): regular files of the running user named
// .KIND-PID-N.tmp (or .KIND-PID.tmp, gifjoin's name of old) whose process
// PID no longer exists. Nothing else: not
// the files of running processes, of other users, of other names, links
// or folders.
void remove_stale_temp_files(const std::string& folder, const std::string& kind);

// The folders already looked at, for a caller that writes many files and
// looks in each folder once. Objects may be shared between threads.
class swept_folders {
 public:
  // True the first time `folder` is given.
  bool first_visit(const std::string& folder);

 private:
  std::mutex lock_;  // guards folders_
  std::set<std::string> folders_;
};

}  // namespace base

#endif
