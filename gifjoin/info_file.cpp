// info_file.cpp: the INFO file's lines.
#include "info_file.h"

#include <cstdint>

namespace gifjoin {

namespace {

constexpr long max_delay = 65535;  // GIF delays are 16-bit
constexpr long max_frames = 0x7FFFFFFF;

std::string trimmed(const std::string& line) {
  const char* blanks = " \t\r";
  const std::size_t first = line.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

// The decimal number that `text` is, from 0 to `most`; -1 when it is none.
long number(const std::string& text, long most) {
  if (text.empty() || text.size() > 10) return -1;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value <= most ? value : -1;
}

// A line as the messages quote it: its first 40 bytes, then "..." when it
// is longer. (Control bytes are escaped by `failure`.)
std::string quoted(const std::string& line) {
  constexpr std::size_t most = 40;
  return line.size() <= most ? line : line.substr(0, most) + "...";
}

}  // namespace

std::vector<int> parse_info(const std::string& text, const std::string& name) {
  // The lines one at a time (a file of many short lines must not become as
  // many strings), trimmed.
  std::size_t start = 0, line = 0;
  auto next_line = [&](std::string& out) {
    if (start >= text.size()) return false;
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out = trimmed(text.substr(start, end - start));
    start = end + 1;
    ++line;
    return true;
  };
  std::string current;
  if (!next_line(current) || (current.empty() && start >= text.size())) {
    throw failure(name + " is empty: it should hold the frame count, then one delay per frame");
  }
  const long count = number(current, max_frames);
  if (count < 1) throw failure(name + ", line 1: \"" + quoted(current) + "\" is no frame count (a whole number from 1 up)");

  std::vector<int> delays;
  while (static_cast<long>(delays.size()) < count && next_line(current)) {
    const long delay = number(current, max_delay);
    if (delay < 0) {
      throw failure(name + ", line " + std::to_string(line) + ": \"" + quoted(current) +
                    "\" is no delay (a whole number from 0 to 65535)");
    }
    delays.push_back(static_cast<int>(delay));
  }
  if (static_cast<long>(delays.size()) < count) {
    throw failure(name + " is short: " + std::to_string(count) + " frames, but " + std::to_string(delays.size()) +
                  (delays.size() == 1 ? " delay" : " delays"));
  }
  while (next_line(current)) {
    if (!current.empty()) {
      throw failure(name + ", line " + std::to_string(line) + ": \"" + quoted(current) + "\" follows the delays of all " +
                    std::to_string(count) + " frames");
    }
  }
  return delays;
}

}  // namespace gifjoin
