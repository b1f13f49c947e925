// output_file.h: the command's output: console lines, and files written
// whole under a temporary name, which a signal that ends the run removes.
#ifndef GIFSPLIT_OUTPUT_FILE_H
#define GIFSPLIT_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace gifsplit {

// A message with a line end, flushed at once.
void say(const std::string& line);

// Writes `size` bytes as the file `name`, which holds either all of them
// or what it held before, never a part: they go to a new temporary file in
// the same folder, which then takes the name (replacing whatever has it;
// an existing file that may not be written is left alone, and an existing
// file's permissions go to the new one). False, with the temporary file
// removed, when it cannot be created, written in full, closed or renamed.
bool write_frame_file(const std::string& name, const std::uint8_t* data, std::size_t size);

// On SIGINT, SIGTERM, SIGHUP and SIGQUIT: removes the temporary file that
// write_frame_file() is writing, if any, then ends the process as the
// signal would have, saying nothing. Replaces any handler that is there
// (Allegro's prints on standard error under a display).
void remove_temp_file_on_signals();

}  // namespace gifsplit

#endif
