// failure_text.cpp: a failure's message and the system's reason.
#include "failure_text.h"

#include <cstdio>
#include <cstring>

namespace gifanim {

namespace {

// The system's text for an errno value, from whichever strerror_r the C
// library has: the GNU one returns the text, the POSIX one fills `buffer`.
[[maybe_unused]] const char* system_text(char* result, char*) { return result; }
[[maybe_unused]] const char* system_text(int result, char* buffer) { return result == 0 ? buffer : "unknown reason"; }

}  // namespace

void write_failure_text(char* into, std::size_t size, const char* message, int error_number) noexcept {
  if (error_number == 0) {
    std::snprintf(into, size, "%s", message);
    return;
  }
  char buffer[128] = "";
  const char* reason = system_text(strerror_r(error_number, buffer, sizeof buffer), buffer);
  std::snprintf(into, size, "%s: %s", message, reason);
}

}  // namespace gifanim
