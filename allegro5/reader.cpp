// reader.cpp: a GIF read one frame at a time into a caller's bitmap, in
// the memory of one canvas, however long the animation.
//
// The input is counted exactly when it opens, so that the frame count and
// every delay are known at once; a file of the add-on's own is then read a
// second time, frame by frame, and an ALLEGRO_FILE that cannot seek is
// kept in memory by the core's counting pass. Each frame is composed on
// the canvas and copied onto the caller's bitmap (bitmap_copy.h): locked
// as a region of the canvas's size and format, which Allegro converts to
// the bitmap's own format, memory or video.
#include <memory>

#include "addon_reader.h"
#include "bitmap_copy.h"
#include "gifanim5.h"

struct ALLEGRO_GIF_READER {
  gifanim::addon_reader reader;
};

namespace gifanim {

namespace {

template <class Open>
ALLEGRO_GIF_READER* open_with(Open open) noexcept {
  if (!al_is_system_installed()) return failed(failure::no_allegro, static_cast<ALLEGRO_GIF_READER*>(nullptr));
  try {
    auto opened = std::make_unique<ALLEGRO_GIF_READER>();
    if (!open(opened->reader)) {
      report(opened->reader.core().cause());
      return nullptr;
    }
    return opened.release();
  } catch (...) {
    return failed(failure::out_of_memory, static_cast<ALLEGRO_GIF_READER*>(nullptr));
  }
}

// The reader's core, or null (with the failure reported) for no reader.
const gif_reader* usable(const ALLEGRO_GIF_READER* reader) noexcept {
  if (!reader) return failed(failure::no_reader, static_cast<const gif_reader*>(nullptr));
  return &reader->reader.core();
}

}  // namespace

}  // namespace gifanim

using namespace gifanim;

// The public reader: documented in gifanim5.h. Asked of no reader (NULL),
// the queries give -1 and report it.

ALLEGRO_GIF_READER* al_open_gif_reader(const char* filename) {
  return open_with([filename](addon_reader& r) { return r.open_file(filename, addon_reader::counting::exact); });
}

ALLEGRO_GIF_READER* al_open_gif_reader_f(ALLEGRO_FILE* fp) {
  return open_with([fp](addon_reader& r) { return r.open_file_f(fp); });
}

ALLEGRO_GIF_READER* al_open_gif_reader_memory(const void* data, size_t size) {
  return open_with([data, size](addon_reader& r) { return r.open_memory(data, size, addon_reader::counting::exact); });
}

void al_close_gif_reader(ALLEGRO_GIF_READER* reader) { std::unique_ptr<ALLEGRO_GIF_READER> gone(reader); }

int al_get_gif_reader_width(const ALLEGRO_GIF_READER* reader) {
  const gif_reader* r = usable(reader);
  return r ? r->width() : -1;
}

int al_get_gif_reader_height(const ALLEGRO_GIF_READER* reader) {
  const gif_reader* r = usable(reader);
  return r ? r->height() : -1;
}

int al_get_gif_reader_frame_count(const ALLEGRO_GIF_READER* reader) {
  const gif_reader* r = usable(reader);
  return r ? static_cast<int>(r->frame_count()) : -1;
}

int al_get_gif_reader_frame_delay(const ALLEGRO_GIF_READER* reader, int index) {
  const gif_reader* r = usable(reader);
  if (!r || index < 0 || static_cast<std::size_t>(index) >= r->frame_count()) return -1;
  return r->delays()[static_cast<std::size_t>(index)];
}

int al_get_gif_reader_loop_count(const ALLEGRO_GIF_READER* reader) {
  const gif_reader* r = usable(reader);
  return r ? r->loop_count() : -1;
}

bool al_read_gif_frame(ALLEGRO_GIF_READER* reader, ALLEGRO_BITMAP* into, int* delay) {
  if (!reader) return failed(failure::no_reader, false);
  if (!into) return failed(failure::bad_bitmap, false);
  gif_reader& r = reader->reader.core();
  if (!r.compose_next()) {
    // After the last frame nothing failed; a GIF that ends before it did.
    if (r.failed()) {
      report(r.cause());
    } else if (r.next_index() < r.frame_count()) {
      report(failure::ended_early);
    }
    return false;
  }
  // A bitmap that cannot be locked (locked already, or a video bitmap
  // whose lock fails) misses this frame; the reader goes on with the next.
  if (!copy_canvas(r.canvas(), into)) return failed(failure::no_video_memory, false);
  if (delay) *delay = r.delay();
  return true;
}

int al_get_gif_reader_position(const ALLEGRO_GIF_READER* reader) {
  const gif_reader* r = usable(reader);
  return r ? static_cast<int>(r->next_index()) : -1;
}

bool al_rewind_gif_reader(ALLEGRO_GIF_READER* reader) {
  if (!reader) return failed(failure::no_reader, false);
  gif_reader& r = reader->reader.core();
  if (r.rewind()) return true;
  report(r.cause());
  return false;
}
