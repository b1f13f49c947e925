// output_gif.h: the GIF that gifjoin writes, under a temporary name until
// it is complete.
#ifndef GIFJOIN_OUTPUT_GIF_H
#define GIFJOIN_OUTPUT_GIF_H

#include <allegro.h>
#include <sys/types.h>

#include <string>

namespace gifjoin {

// The output file while it is written: a new temporary file in the folder
// of `name` (".gifjoin-PID.tmp", never an existing file), open as a
// packfile. A signal that ends the run (SIGINT, SIGTERM, SIGHUP, SIGQUIT)
// removes it before the process ends; so does the object when it goes
// without commit(). The name keeps whatever it held until commit().
class output_gif {
 public:
  // Throws `failure` when the temporary file cannot be made.
  explicit output_gif(const std::string& name);
  ~output_gif();
  output_gif(const output_gif&) = delete;
  output_gif& operator=(const output_gif&) = delete;

  PACKFILE* packfile() const noexcept { return packfile_; }
  // The error of the first write that failed, or 0.
  int write_error() const noexcept;

  // Closes the temporary file and gives it the name: replacing a file of
  // that name when `replace` (its permissions go to the new one), or
  // failing when one has appeared meanwhile. Throws `failure`; the
  // temporary file is then gone.
  void commit(bool replace);

  // What the packfile writes to: the descriptor, and the error of the
  // first write that failed (0 for none).
  struct descriptor_output {
    int fd;
    int error;
  };

 private:
  std::string name_;
  std::string temp_;
  int fd_ = -1;
  descriptor_output output_{-1, 0};
  PACKFILE* packfile_ = nullptr;
};

// Replaces the handlers of the signals that end a run (Allegro's, under a
// display, print on standard error) with one that removes the temporary
// file and ends the process as the signal would have.
void remove_output_on_signals();

}  // namespace gifjoin

#endif
