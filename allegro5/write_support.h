// write_support.h: what the saver and the writer of the Allegro 5 add-on
// share (private).
#ifndef GIFANIM5_WRITE_SUPPORT_H
#define GIFANIM5_WRITE_SUPPORT_H

#include "failure.h"
#include "gif_encoder.h"
#include "whole_file.h"

namespace gifanim {

// The add-on's temporary files: .gifanim5-PID-N.tmp (see whole_file.h).
constexpr char temp_kind[] = "gifanim5";

// A width or height that a GIF can hold.
constexpr bool valid_side(int v) noexcept { return v > 0 && v <= gif_max_side; }

// Reports why a file could not be made or named: the system's reason, or
// that the name is held by something other than a regular file.
void report_file_failure(failure what, const base::whole_file& file) noexcept;

}  // namespace gifanim

#endif
