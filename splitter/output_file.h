// output_file.h: the command's output: console lines, and frame files
// written whole (base/whole_file.h), which nothing leaves behind: not a
// failed write, not a signal that ends the run, not memory that runs out.
#ifndef GIFSPLIT_OUTPUT_FILE_H
#define GIFSPLIT_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "whole_file.h"

namespace gifsplit {

// A message with a line end, flushed at once.
void say(const std::string& line);

// The command's temporary files: .gifsplit-PID-N.tmp.
constexpr char temp_kind[] = "gifsplit";

// Writes `size` bytes as the file `name`, whole or not at all (see
// base::whole_file; each folder's stale temporary files are looked for
// once in `swept`). False when the file could not be written.
bool write_frame_file(const std::string& name, const std::uint8_t* data, std::size_t size,
                      base::swept_folders& swept);

}  // namespace gifsplit

#endif
