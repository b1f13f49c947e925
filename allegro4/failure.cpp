// failure.cpp: the calling thread's message of its last failure, and
// gif_error(), which gives it.
#include "failure.h"
#include "failure_text.h"

#include <cstddef>

#include "gifanim.h"

namespace gifanim {

namespace {

// Pairs a failure with its message; the table below is looked up by the enum's numeric value.
struct named_failure {
  failure what;
  const char* message;
};

// One message per failure, in Allegro's manner: a short English sentence
// that a program can show as it is.
constexpr named_failure messages[] = {
    {failure::none, ""},
    {failure::no_allegro, "Allegro has not been started"},
    {failure::no_graphics_mode, "Video and system bitmaps need a graphics mode"},
    {failure::no_file_name, "No file name was given (NULL)"},
    {failure::no_packfile, "No packfile was given (NULL)"},
    {failure::no_data, "No GIF data was given (a NULL buffer or a size of 0 or less)"},
    {failure::no_result_pointer, "No place was given for the size (NULL)"},
    {failure::no_delays_pointer, "No array was given for the delays (NULL)"},
    {failure::no_reader, "Not an open GIF reader"},
    {failure::no_writer, "No GIF writer was given (NULL)"},
    {failure::bad_bitmap, "The bitmap is NULL, has no area, or is wider or higher than 65535 pixels"},
    {failure::bad_depth, "The bitmap's colour depth is none of Allegro's"},
    {failure::bad_writer_size, "The animation's width or height is not within 1 to 65535"},
    {failure::bad_loop_count, "The loop count is not within -1 to 65535"},
    {failure::bad_delay, "The delay is not within 0 to 65535"},
    {failure::bitmap_too_small, "The bitmap is smaller than the animation"},
    {failure::cannot_open, "Cannot open the file"},
    {failure::empty_input, "The input is empty"},
    {failure::not_gif, "Not a GIF file (it does not begin with \"GIF\")"},
    {failure::cut, "The GIF is cut short before its first image"},
    {failure::no_image, "The GIF holds no image"},
    {failure::screen_empty, "The GIF's logical screen has no area"},
    {failure::screen_too_large, "The GIF's logical screen is too large (more than 268435456 pixels)"},
    {failure::over_frame_limit, "The frames would take more memory than gif_frame_memory_limit() allows"},
    {failure::cannot_reread, "The input cannot be read again"},
    {failure::input_changed, "The file has changed since it was opened"},
    {failure::ended_early, "The GIF ended before its last frame (the file was cut or changed since it was opened)"},
    {failure::no_video_memory, "Cannot make the frames as video or system bitmaps"},
    {failure::cannot_create, "Cannot create the file"},
    {failure::not_regular_file, "The name is held by a folder, device, FIFO or socket, which is left as it is"},
    {failure::write_failed, "A write failed"},
    {failure::cannot_finish, "Cannot finish the file"},
    {failure::writer_broken, "The GIF writer failed earlier and writes nothing more"},
    {failure::no_frame_added, "No frame was added to the GIF writer"},
    {failure::too_large_for_memory_block, "The GIF is too large for a block of memory (2 GiB or more)"},
    {failure::frame_copy_failed, "Cannot copy a frame of the animation"},
    {failure::out_of_memory, "Not enough memory"},
    {failure::not_loaded_by_allegro,
     "load_bitmap() did not load the file (no loader for its extension, or that loader failed)"},
};

// Checks at compile time that entry i holds the failure whose value is i, so failure_message() can
// index the table directly. An entry out of place or skipped in the middle stops the build instead
// of giving a wrong message.
constexpr bool in_order() {
  for (std::size_t i = 0; i < sizeof messages / sizeof messages[0]; ++i) {
    if (static_cast<std::size_t>(messages[i].what) != i) return false;
  }
  return true;
}
static_assert(in_order(), "one message per failure, in the order of the enum");

// As long as Allegro's own allegro_error.
constexpr std::size_t message_size = 256;

// The thread's message, and how many failures it has reported.
thread_local char thread_message[message_size] = "";
// Like thread_message this is thread_local, so a failure on one thread never changes the message
// or count that another thread sees through gif_error() or reported_failures().
thread_local unsigned long thread_failures = 0;

}  // namespace

const char* failure_message(failure what) noexcept {
  const auto i = static_cast<std::size_t>(what);
  // A value beyond the table, such as an integer cast to failure, gives the empty string instead
  // of reading past the array; failure::none also gives the empty string.
  return i < sizeof messages / sizeof messages[0] ? messages[i].message : "";
}

// Each report replaces the thread's previous message; the text is built from the failure's fixed
// message and the error number into the 256-byte buffer, whose size is passed along.
void report(failure_cause why) noexcept {
  // Counted even when the new message equals the old one, so two identical failures still read as
  // two. A caller can compare two readings of the count to tell whether anything was reported
  // between them.
  ++thread_failures;
  write_failure_text(thread_message, sizeof thread_message, failure_message(why.what), why.error_number);
}

// The count only grows; being unsigned long, it wraps to 0 rather than overflowing.
unsigned long reported_failures() noexcept { return thread_failures; }

}  // namespace gifanim

// The public query: documented in gifanim.h.
const char* gif_error(void) { return gifanim::thread_message; }
