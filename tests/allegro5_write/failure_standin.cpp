// failure_standin.cpp: the calling thread's failure message, for the
// writing tests until the add-on's own message table is linked with them:
// report() keeps the failure's name and the system's reason, and
// al_get_gif_error() gives them in the Allegro 4 library's words.
#include <cstdio>
#include <cstring>

#include "failure.h"
#include "gifanim5.h"

namespace gifanim {

namespace {
thread_local char thread_message[256] = "";
thread_local unsigned long thread_failures = 0;
}  // namespace

const char* failure_message(failure what) noexcept {
  switch (what) {
    case failure::no_file_name: return "No file name was given (NULL)";
    case failure::no_packfile: return "No ALLEGRO_FILE was given (NULL)";
    case failure::no_writer: return "No GIF writer was given (NULL)";
    case failure::bad_bitmap: return "The bitmap is NULL, has no area, or is wider or higher than 65535 pixels";
    case failure::bad_writer_size: return "The animation's width or height is not within 1 to 65535";
    case failure::bad_loop_count: return "The loop count is not within -1 to 65535";
    case failure::bad_delay: return "The delay is not within 0 to 65535";
    case failure::cannot_create: return "Cannot create the file";
    case failure::not_regular_file: return "The name is held by a folder, device, FIFO or socket, which is left as it is";
    case failure::write_failed: return "A write failed";
    case failure::cannot_finish: return "Cannot finish the file";
    case failure::writer_broken: return "The GIF writer failed earlier and writes nothing more";
    case failure::no_frame_added: return "No frame was added to the GIF writer";
    case failure::frame_copy_failed: return "Cannot copy a frame of the animation";
    case failure::out_of_memory: return "Not enough memory";
    case failure::cannot_lock: return "The bitmap cannot be locked for reading (it may be locked already)";
    case failure::no_animation: return "No GIF animation was given (NULL)";
    default: return "Another failure";
  }
}

void report(failure_cause why) noexcept {
  // No allocation: a failure for want of memory is told too.
  if (why.error_number != 0) {
    std::snprintf(thread_message, sizeof thread_message, "%s: %s", failure_message(why.what), std::strerror(why.error_number));
  } else {
    std::snprintf(thread_message, sizeof thread_message, "%s", failure_message(why.what));
  }
  ++thread_failures;
}

unsigned long reported_failures() noexcept { return thread_failures; }

}  // namespace gifanim

const char* al_get_gif_error(void) { return gifanim::thread_message; }
