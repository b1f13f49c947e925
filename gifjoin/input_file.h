// input_file.h: the whole of a file that gifjoin reads (the INFO file, a
// frame), refused without waiting when it is no regular file.
#ifndef GIFJOIN_INPUT_FILE_H
#define GIFJOIN_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gifjoin {

// The bytes of the file `name`, at most `most` of them. The file is opened
// without blocking (a FIFO with no writer, a device, would otherwise hold
// the run) and must be a regular file; one larger than `most` bytes is
// refused rather than read. Throws `failure`: "cannot read " + `which` +
// ": " and the reason; std::bad_alloc when memory runs out.
std::vector<std::uint8_t> read_input_file(const std::string& name, const std::string& which, std::size_t most);

}  // namespace gifjoin

#endif
