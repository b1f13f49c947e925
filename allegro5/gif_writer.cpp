// gif_writer.cpp: the animation writer, ALLEGRO_GIF_WRITER, and
// al_save_gif_animation(), which writes an animation through one.
#include <cerrno>
#include <memory>

#include "failure.h"
#include "file_sink.h"
#include "frame_writer.h"
#include "gif_error.h"
#include "gifanim5.h"
#include "key_reader.h"
#include "write_support.h"

using namespace gifanim;

// The animation writer: documented in gifanim5.h.
struct ALLEGRO_GIF_WRITER {
  std::unique_ptr<base::whole_file> file;  // when written by name
  std::unique_ptr<descriptor_sink> descriptor;
  std::unique_ptr<file_sink> caller_file;  // when written to the caller's ALLEGRO_FILE
  std::unique_ptr<frame_writer> frames;    // broken once a write failed or memory ran out
  int w = 0, h = 0;

  // Reports the failed write: the system's reason, from errno (cleared
  // before the writing began) or from the ALLEGRO_FILE.
  void report_write_failure() const noexcept {
    report(failure::write_failed, caller_file ? caller_file->error() : errno);
  }
};

namespace {

// Reports a size or loop count that no writer takes; true when both are good.
bool valid_writer(int w, int h, int loop_count) noexcept {
  if (!valid_side(w) || !valid_side(h)) return failed(failure::bad_writer_size, false);
  if (loop_count < -1 || loop_count > gif_max_loop_count) return failed(failure::bad_loop_count, false);
  return true;
}

// A writer of w x h frames on `writer`'s sink, which is set. Throws
// std::bad_alloc.
ALLEGRO_GIF_WRITER* start(std::unique_ptr<ALLEGRO_GIF_WRITER> writer, byte_sink& sink, int w, int h, int loop_count) {
  frame_options options;
  options.loop_count = loop_count;
  writer->frames = std::make_unique<frame_writer>(sink, w, h, options);
  writer->w = w;
  writer->h = h;
  return writer.release();  // the caller's until al_close_gif_writer()
}

}  // namespace

ALLEGRO_GIF_WRITER* al_open_gif_writer(const char* filename, int w, int h, int loop_count) {
  try {
    if (!filename) return failed(failure::no_file_name, nullptr);
    if (!valid_writer(w, h, loop_count)) return nullptr;
    auto writer = std::make_unique<ALLEGRO_GIF_WRITER>();
    writer->file = std::make_unique<base::whole_file>(temp_kind);
    if (!writer->file->open(filename)) {
      report_file_failure(failure::cannot_create, *writer->file);
      return nullptr;
    }
    writer->descriptor = std::make_unique<descriptor_sink>(writer->file->fd());
    byte_sink& sink = *writer->descriptor;
    return start(std::move(writer), sink, w, h, loop_count);
  } catch (...) {
    return failed(failure::out_of_memory, nullptr);
  }
}

ALLEGRO_GIF_WRITER* al_open_gif_writer_f(ALLEGRO_FILE* fp, int w, int h, int loop_count) {
  try {
    if (!fp) return failed(failure::no_packfile, nullptr);
    if (!valid_writer(w, h, loop_count)) return nullptr;
    auto writer = std::make_unique<ALLEGRO_GIF_WRITER>();
    writer->caller_file = std::make_unique<file_sink>(fp);
    byte_sink& sink = *writer->caller_file;
    return start(std::move(writer), sink, w, h, loop_count);
  } catch (...) {
    return failed(failure::out_of_memory, nullptr);
  }
}

bool al_add_gif_frame(ALLEGRO_GIF_WRITER* writer, ALLEGRO_BITMAP* bitmap, int delay) {
  if (!writer) return failed(failure::no_writer, false);
  frame_writer& frames = *writer->frames;
  if (frames.broken()) return failed(failure::writer_broken, false);
  if (!bitmap) return failed(failure::bad_bitmap, false);
  if (delay < 0 || delay > gif_max_delay) return failed(failure::bad_delay, false);
  try {
    // A bitmap that cannot be read leaves the writer as it was: the keys
    // buffer (made here once, which may throw) is the next frame's until
    // add() takes it.
    if (!read_keys(bitmap, writer->w, writer->h, frames.next_frame())) return failed(failure::no_video_memory, false);
  } catch (...) {
    return failed(failure::out_of_memory, false);
  }
  errno = 0;
  try {
    if (frames.add(delay)) return true;
    writer->report_write_failure();
  } catch (...) {
    report(failure::out_of_memory);
  }
  return false;  // the writer is broken
}

bool al_close_gif_writer(ALLEGRO_GIF_WRITER* writer) {
  std::unique_ptr<ALLEGRO_GIF_WRITER> owner(writer);  // a temporary file goes with it unless named
  if (!writer) return failed(failure::no_writer, false);
  frame_writer& frames = *writer->frames;
  if (frames.broken()) return failed(failure::writer_broken, false);
  if (frames.frames() == 0) return failed(failure::no_frame_added, false);
  try {
    errno = 0;
    if (!frames.finish()) {
      writer->report_write_failure();
      return false;
    }
    if (!writer->file || writer->file->commit()) return true;
    report_file_failure(failure::cannot_finish, *writer->file);
    return false;
  } catch (...) {
    return failed(failure::out_of_memory, false);
  }
}

namespace {

// The frames of `anim`, with their delays and its loop count, through the
// writer that `open` makes for its size and loop count. The writer's calls
// report their own failures.
template <typename Open>
bool save_animation(const ALLEGRO_GIF_ANIMATION* anim, Open open) {
  if (!anim) {
    report_message("No GIF animation was given (NULL)");
    return false;
  }
  const int count = al_get_gif_frame_count(anim);
  // Dropped unclosed when a frame fails: no file is made, and the frame's
  // failure stays the one reported.
  std::unique_ptr<ALLEGRO_GIF_WRITER> writer(
      open(al_get_gif_animation_width(anim), al_get_gif_animation_height(anim), al_get_gif_loop_count(anim)));
  if (!writer) return false;
  for (int i = 0; i < count; ++i) {
    ALLEGRO_BITMAP* frame = al_get_gif_frame(anim, i);
    if (!frame) return failed(failure::frame_copy_failed, false);
    if (!al_add_gif_frame(writer.get(), frame, al_get_gif_frame_delay(anim, i))) return false;
  }
  return al_close_gif_writer(writer.release());
}

}  // namespace

bool al_save_gif_animation(const char* filename, const ALLEGRO_GIF_ANIMATION* anim) {
  if (!filename) return failed(failure::no_file_name, false);
  return save_animation(anim, [&](int w, int h, int loop) { return al_open_gif_writer(filename, w, h, loop); });
}

bool al_save_gif_animation_f(ALLEGRO_FILE* fp, const ALLEGRO_GIF_ANIMATION* anim) {
  if (!fp) return failed(failure::no_packfile, false);
  return save_animation(anim, [&](int w, int h, int loop) { return al_open_gif_writer_f(fp, w, h, loop); });
}
