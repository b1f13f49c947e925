// output_file.h: the command's output: console lines, and files written
// whole under a temporary name, which nothing leaves behind: not a failed
// write, not a signal that ends the run, not memory that runs out.
#ifndef GIFSPLIT_OUTPUT_FILE_H
#define GIFSPLIT_OUTPUT_FILE_H

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace gifsplit {

// A message with a line end, flushed at once.
void say(const std::string& line);

// A file that holds either all of its new bytes or what it held before,
// never a part: open() makes a new temporary file in the folder of the
// name, write() fills it, and commit() gives it the name, replacing
// whatever has it (a link is replaced, not written through; a FIFO is
// replaced, not opened). The temporary file is removed when the object
// goes without a successful commit(), and by a signal or a lack of memory
// that ends the run (see remove_temp_file_on_signals()). Objects may live
// on different threads at once.
class whole_file {
 public:
  whole_file() = default;
  ~whole_file();
  whole_file(const whole_file&) = delete;
  whole_file& operator=(const whole_file&) = delete;

  // Makes the temporary file for `name`. False, with nothing made, when a
  // folder has that name, when an existing file of that name may not be
  // written (it keeps its bytes), or when no temporary file can be made
  // in the folder. The first call for a folder first removes the stale
  // temporary files there (see remove_stale_temp_files()).
  bool open(const std::string& name);
  // Adds `size` bytes. False once any write has failed (a full disk, the
  // file size limit).
  bool write(const std::uint8_t* data, std::size_t size);
  // Gives the temporary file the name, with the permissions of the file it
  // replaces, if any. False, with the temporary file removed and the name
  // left as it was, when a write failed or closing or renaming fails.
  bool commit();

 private:
  void discard();

  std::string name_;
  int fd_ = -1;
  int slot_ = -1;  // the temporary file's entry for the signal handler
  bool failed_ = false;
  bool replaces_regular_file_ = false;
  unsigned existing_mode_ = 0;
};

// Writes `size` bytes as the file `name` with a whole_file. False when
// open(), write() or commit() fails; nothing is left in part.
bool write_frame_file(const std::string& name, const std::uint8_t* data, std::size_t size);

// Removes, in `folder` ("" for the current one, otherwise ending in '/'),
// the temporary files that runs of gifsplit left there when they were
// killed (SIGKILL, a power cut): regular files of the running user named
// .gifsplit-PID-N.tmp whose process PID no longer exists.
void remove_stale_temp_files(const std::string& folder);

// SIGINT, SIGTERM, SIGHUP and SIGQUIT, held back on the calling thread
// (and on every thread it starts meanwhile) while the object lives; one
// that comes meanwhile is delivered when it goes.
class ending_signals_held {
 public:
  ending_signals_held();
  ~ending_signals_held();
  ending_signals_held(const ending_signals_held&) = delete;
  ending_signals_held& operator=(const ending_signals_held&) = delete;

 private:
  sigset_t old_;
};

// On SIGINT, SIGTERM, SIGHUP and SIGQUIT: removes every temporary file
// that a whole_file holds, then ends the process as the signal would have,
// saying nothing. Replaces any handler that is there (Allegro's prints on
// standard error under a display).
void remove_temp_file_on_signals();

// Ignores SIGXFSZ, so that a write past the file size limit (ulimit -f)
// fails as on a full disk instead of ending the run.
void fail_writes_past_file_size_limit();

// The exit status of a run that ran out of memory.
constexpr int out_of_memory_status = 2;

// When an exception leaves the command (memory ran out where it cannot go
// on): removes every temporary file that a whole_file holds and ends the
// process at once with out_of_memory_status, writing nothing more and
// nothing on standard error.
void end_quietly_on_uncaught_exceptions();

}  // namespace gifsplit

#endif
