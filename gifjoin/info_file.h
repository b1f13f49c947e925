// info_file.h: the INFO file that gifsplit writes, read back for gifjoin.
#ifndef GIFJOIN_INFO_FILE_H
#define GIFJOIN_INFO_FILE_H

#include <stdexcept>
#include <string>
#include <vector>

#include "shown_text.h"

namespace gifjoin {

// A failure of the run: its one-line message, without the program's name.
// Names and text from files in it may hold any byte: the message keeps
// them escaped (shown()), so that it can be printed as it is.
class failure : public std::runtime_error {
 public:
  explicit failure(const std::string& message) : std::runtime_error(shown(message)) {}
};

// The delays of the frames that the INFO file's text announces: the frame
// count (1 or more) on its first line, then one delay per frame, in
// hundredths of a second (0 to 65535), one decimal number a line. Blanks
// around a number, a carriage return before a line end and blank lines
// after the last delay are allowed. Throws `failure`, naming the file
// (`name`) and the line, for an empty, short or malformed text.
std::vector<int> parse_info(const std::string& text, const std::string& name);

}  // namespace gifjoin

#endif
