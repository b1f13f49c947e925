// temp_registry.h: the temporary files that exist now, for the code that
// ends a run early (a signal handler, the terminate handler) to remove.
//
// A whole_file publishes its temporary file here while it exists. A command
// that wants its temporary files gone when it is interrupted calls
// remove_temp_files_on_signals(); one that wants them gone when memory runs
// out where it cannot go on calls end_quietly_on_uncaught_exceptions(). A
// library that links this code installs neither: what happens on a signal
// is its application's choice.
#ifndef GIFANIM_BASE_TEMP_REGISTRY_H
#define GIFANIM_BASE_TEMP_REGISTRY_H

#include <signal.h>

#include <string>

namespace base {

// One published temporary file: taken by a whole_file for the life of its
// temporary file. More files than the registry has room for are made all
// the same, unpublished (a signal then leaves them; the next run of the
// same kind removes them as stale).
class temp_entry {
 public:
  temp_entry() = default;
  ~temp_entry() { release(); }
  temp_entry(const temp_entry&) = delete;
  temp_entry& operator=(const temp_entry&) = delete;

  // Opens `path` as a new file, exclusively (O_CREAT | O_EXCL, mode 0666
  // less the umask), published while it exists. -1 with errno set when it
  // cannot be made; once the run is ending it makes no file and does not
  // return.
  int create(const std::string& path);
  // The file is gone (renamed or removed by the caller), or never was.
  void release() noexcept;

 private:
  int slot_ = -1;
};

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

// On SIGINT, SIGTERM, SIGHUP and SIGQUIT: removes every published
// temporary file, then ends the process as the signal would have, saying
// nothing. Replaces any handler that is there (Allegro's prints on
// standard error under a display).
void remove_temp_files_on_signals();

// Ignores SIGXFSZ, so that a write past the file size limit (ulimit -f)
// fails as on a full disk instead of ending the process.
void ignore_file_size_limit_signal();

// The exit status of a command that ran out of memory.
constexpr int out_of_memory_status = 2;

// When an exception leaves the command (memory ran out where it cannot go
// on) or a noexcept function throws: removes every published temporary
// file and ends the process at once with out_of_memory_status, writing
// nothing more.
void end_quietly_on_uncaught_exceptions();

}  // namespace base

#endif
