// whole_file.h: a file written whole under a temporary name, then renamed:
// the one way the library and the commands write a file.
//
// The policy, the same for every writer:
// - The bytes go to a new temporary file in the folder of the name,
//   ".KIND-PID-N.tmp", made with O_CREAT | O_EXCL (never an existing file),
//   which takes the name only once it is complete. Until then the name
//   keeps what it held; when anything fails the temporary file is removed.
// - A regular file at the name is replaced only if the user may write it
//   (access(W_OK) as the effective user), whatever the caller's "force";
//   the new file takes its permission bits, but for set-user-ID where the
//   new file's owner is not the old one's and set-group-ID where its group
//   is not the old one's (the new file belongs to the writer, and must not
//   run as someone else).
// - A symbolic link at the name is replaced by a new file of the usual
//   mode (0666 less the umask): never written through, never given its
//   target's mode.
// - A directory, device, FIFO or socket at the name is left as it is, and
//   the write fails.
// - Before making its temporary file in a folder, the writer removes the
//   stale temporary files of its kind there (remove_stale_temp_files()).
// - Temporary files are published in the registry (temp_registry.h), for
//   a command's signal and out-of-memory handlers to remove.
#ifndef GIFANIM_BASE_WHOLE_FILE_H
#define GIFANIM_BASE_WHOLE_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "stale_temp_files.h"
#include "temp_registry.h"

namespace base {

class whole_file {
 public:
  // `kind` names the temporary files: "gifanim", "gifsplit", "gifjoin".
  explicit whole_file(const char* kind) : kind_(kind) {}
  ~whole_file();
  whole_file(const whole_file&) = delete;
  whole_file& operator=(const whole_file&) = delete;

  // Makes the temporary file for `name` (after removing the stale ones in
  // its folder, once per folder when `swept` is given). False, with
  // nothing made and error() set, when the name may not be replaced (see
  // above) or no temporary file can be made.
  bool open(const std::string& name, swept_folders* swept = nullptr);
  bool is_open() const noexcept { return fd_ >= 0; }
  // The temporary file's descriptor, for a caller that writes it itself.
  int fd() const noexcept { return fd_; }
  // Adds `size` bytes. False once any write has failed (a full disk, the
  // file size limit).
  bool write(const void* data, std::size_t size);
  // Gives the temporary file the name: replacing whatever regular file or
  // link has it when `replace`, or failing (EEXIST) when anything has it
  // otherwise. False, with the temporary file removed and the name left as
  // it was, when a write failed or closing or renaming fails.
  bool commit(bool replace = true);
  // Removes the temporary file, if any.
  void discard() noexcept;

  // Why the last open(), write() or commit() failed: an errno value, or
  // not_regular_file.
  int error() const noexcept { return error_; }
  // error() in words ("Permission denied", "not a regular file", ...).
  std::string error_text() const;
  static constexpr int not_regular_file = -1;

 private:
  bool fail(int error) noexcept;

  const char* kind_;
  std::string name_;
  std::string temp_;
  temp_entry entry_;
  int fd_ = -1;
  int error_ = 0;
  bool replaces_regular_file_ = false;
  mode_t old_mode_ = 0;
  uid_t old_owner_ = 0;
  gid_t old_group_ = 0;
};

}  // namespace base

#endif
