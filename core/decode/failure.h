// failure.h: why a call of the library failed, as gif_error() tells it to
// the thread that made the call (private; for the loaders, the reader, the
// savers and tests).
//
// Each failure is named where it is found (the reader knows a cut file from
// one that is no GIF, the loader knows the frame memory limit) and carried
// out as a failure_cause up to the public call, which reports it: the
// calling thread's message is set then, and stays until its next failure.
#ifndef GIFANIM_FAILURE_H
#define GIFANIM_FAILURE_H

namespace gifanim {

enum class failure {
  none,
  // The call itself.
  no_allegro,          // Allegro has not been started
  no_graphics_mode,    // video or system bitmaps without one
  no_file_name,
  no_packfile,
  no_data,             // a null buffer, or a size of 0 or less
  no_result_pointer,   // save_memory_gif() without a size to return
  no_delays_pointer,   // a frame-delay query without an array to fill
  no_reader,           // no open GIF_READER
  no_writer,
  bad_bitmap,          // null, of no area, or larger than 65535 either way
  bad_depth,           // a bitmap of a colour depth Allegro has not
  bad_writer_size,
  bad_loop_count,
  bad_delay,
  bitmap_too_small,    // a writer's frame smaller than the writer
  // Reading.
  cannot_open,         // with the system's reason
  empty_input,
  not_gif,
  cut,                 // the input ends before a first image
  no_image,            // a whole GIF, with no image in it
  screen_empty,        // a logical screen of no area
  screen_too_large,    // more pixels than a canvas is made for
  over_frame_limit,    // gif_frame_memory_limit()
  cannot_reread,       // an input that can be read once only
  input_changed,       // the file no longer reads as it did when it was opened
  ended_early,         // the GIF ended before its counted frames
  no_video_memory,     // video or system frames that cannot be made
  // Writing.
  cannot_create,       // with the system's reason
  not_regular_file,    // a folder, device, FIFO or socket holds the name
  write_failed,        // with the system's reason where there is one
  cannot_finish,       // closing or naming the file; with the system's reason
  writer_broken,
  no_frame_added,
  too_large_for_memory_block,  // a GIF of 2 GiB or more for save_memory_gif()
  frame_copy_failed,   // save_gif_animation(): a frame could not be copied
  // Both.
  out_of_memory,
  not_loaded_by_allegro,       // load_bitmap() found no loader or its loader failed
};

// A failure and, where the system gave one, its errno value.
struct failure_cause {
  failure what = failure::none;
  int error_number = 0;
};

// Sets the calling thread's message, which gif_error() returns, to say why.
void report(failure_cause why) noexcept;
inline void report(failure what, int error_number = 0) noexcept { report(failure_cause{what, error_number}); }

// report(), then `result`: for one-line failure returns.
template <typename T>
T failed(failure what, T result) noexcept {
  report(what);
  return result;
}

// How many failures the calling thread has reported: a caller that hands
// over to another loader can tell whether that one reported its own.
unsigned long reported_failures() noexcept;

// The message of a failure, as gif_error() gives it (without the system's
// reason).
const char* failure_message(failure what) noexcept;

}  // namespace gifanim

#endif
