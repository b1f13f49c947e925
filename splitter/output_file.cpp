// output_file.cpp: console lines and frame files.
#include "output_file.h"

#include <cstdio>

namespace gifsplit {

void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  // Flushing each line makes it show at once, even when standard output is a pipe or file.
  std::fflush(stdout);
}

bool write_frame_file(const std::string& name, const std::uint8_t* data, std::size_t size,
                      base::swept_folders& swept) {
  base::whole_file file(temp_kind);
  // Each step runs only when the one before it succeeded, so a failed open never writes.
  return file.open(name, &swept) && file.write(data, size) && file.commit();
}

}  // namespace gifsplit
