// gif_error.h: failures that the add-on words itself (private; for the
// add-on's files and tests).
//
// Most failures are named by the core's enum and reported with report()
// (failure.h), which the add-on's failure.cpp words. A part of the add-on
// that meets a failure the enum has no name for reports its own sentence.
#ifndef GIFANIM5_GIF_ERROR_H
#define GIFANIM5_GIF_ERROR_H

#include "failure.h"

namespace gifanim {

// Sets the calling thread's message, which al_get_gif_error() returns, to
// `text` (cut to 255 bytes).
void report_message(const char* text) noexcept;

}  // namespace gifanim

#endif
