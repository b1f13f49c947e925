// output_file.h: a file written under a temporary name and renamed once
// complete (private; for the savers and the animation writer).
#ifndef GIFANIM_OUTPUT_FILE_H
#define GIFANIM_OUTPUT_FILE_H

#include <sys/types.h>

#include <string>

namespace gifanim {

// The file `name` as it is being written: a new temporary file in the same
// folder, ".gifanim-PID-N.tmp", which commit() renames to `name`. Until
// then `name` keeps what it held; the temporary file is removed when the
// object goes without a commit.
class output_file {
 public:
  // Makes the temporary file. ok() is false when it cannot be made, and
  // when `name` is an existing file that the process may not write (it is
  // left alone, as writing it in place would have left it).
  explicit output_file(const char* name);
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  bool ok() const noexcept { return fd_ >= 0; }
  int fd() const noexcept { return fd_; }
  // Closes the temporary file and gives it the name (and the permissions of
  // the file it replaces). False, with the temporary file removed, when
  // closing or renaming fails.
  bool commit();

 private:
  std::string name_;
  std::string temp_;
  int fd_ = -1;
  bool replaces_file_ = false;
  mode_t mode_ = 0;
};

}  // namespace gifanim

#endif
