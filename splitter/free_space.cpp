// free_space.cpp: statvfs, and sizes in words.
#include "free_space.h"

#include <sys/statvfs.h>

#include <cstdio>
#include <limits>

namespace gifsplit {

// An empty folder is taken as the current one, ".". A zero f_frsize counts as unknown rather than
// as no room, so the caller then lets the split go ahead.
bool free_bytes(const std::string& folder, std::uint64_t& bytes) {
  struct statvfs fs {};
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0 || fs.f_frsize == 0) return false;
  bytes = total_bytes(fs.f_bavail, fs.f_frsize);
  return true;
}

std::uint64_t total_bytes(std::uint64_t count, std::uint64_t each) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // Saturates instead of wrapping: with count 2^62 and each 8, count exceeds max / 8, so max is
  // returned. An `each` of 0 gives 0.
  if (each != 0 && count > most / each) return most;
  return count * each;
}

std::string size_text(std::uint64_t bytes) {
  constexpr const char* units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  std::string text = std::to_string(bytes) + " bytes";
  if (bytes < 1000) return text;
  double value = static_cast<double>(bytes) / 1000;
  int unit = 0;
  // 999.95 is where "%.1f" would round up to "1000.0". For example, 999960 bytes gives 999.96 kB,
  // which moves on to show "(1.0 MB)". `unit` stops at 5, so anything larger stays in EB.
  while (value >= 999.95 && unit < 5) {
    value /= 1000;
    ++unit;
  }
  char scaled[32];
  std::snprintf(scaled, sizeof scaled, " (%.1f %s)", value, units[unit]);
  return text + scaled;
}

}  // namespace gifsplit
