// output_gif.h: the GIF that gifjoin writes, whole under a temporary name
// until it is complete (base/whole_file.h), as a packfile.
#ifndef GIFJOIN_OUTPUT_GIF_H
#define GIFJOIN_OUTPUT_GIF_H

#include <allegro.h>

#include <string>

#include "whole_file.h"

namespace gifjoin {

// The output file while it is written: a new temporary file in the folder
// of `name` (".gifjoin-PID-N.tmp"), open as a packfile. The object removes
// it when it goes without commit(), and the command's signal handlers
// (base::remove_temp_files_on_signals()) when a signal ends the run. The
// name keeps whatever it held until commit().
class output_gif {
 public:
  // Throws `failure` when the name may not be replaced (a folder, device,
  // FIFO or socket there, a file the user may not write) or the temporary
  // file cannot be made; std::bad_alloc when memory runs out.
  explicit output_gif(const std::string& name);
  ~output_gif();
  output_gif(const output_gif&) = delete;
  output_gif& operator=(const output_gif&) = delete;

  PACKFILE* packfile() const noexcept { return packfile_; }
  // The error of the first write that failed, or 0.
  int write_error() const noexcept { return file_.is_open() ? 0 : file_.error(); }

  // Closes the temporary file and gives it the name: replacing a file of
  // that name when `replace`, or failing when one has appeared meanwhile.
  // Throws `failure`; the temporary file is then gone.
  void commit(bool replace);

 private:
  std::string name_;
  base::whole_file file_;
  PACKFILE* packfile_ = nullptr;
};

}  // namespace gifjoin

#endif
