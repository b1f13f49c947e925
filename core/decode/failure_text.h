// failure_text.h: a failure's message with the system's reason after it
// (private; for each library's report of its failures).
#ifndef GIFANIM_FAILURE_TEXT_H
#define GIFANIM_FAILURE_TEXT_H

#include <cstddef>

namespace gifanim {

// Writes `message`, and ": " and the system's text for errno value
// error_number when that is not 0, into `into` (cut to `size` bytes).
void write_failure_text(char* into, std::size_t size, const char* message, int error_number) noexcept;

}  // namespace gifanim

#endif
