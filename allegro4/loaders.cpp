// loaders.cpp: the public loaders, each a loop over a reader: count, check
// the frames against the frame memory limit, make them all, then compose
// and convert one frame after the other into them.
#include "loaders.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include <thread>

#include "allegro_ptr.h"
#include "animation.h"
#include "failure.h"
#include "frame_converter.h"
#include "frame_store.h"
#include "allegro_reader.h"
#include "gifanim.h"
#include "worker_thread.h"

namespace gifanim {

namespace {

// Memory frames of at least this many bytes are filled on a second
// thread, where a core is free for it: the loader's thread copies the
// canvas and goes on decoding the next image while the other readies the
// frame's pages and copies the canvas into it. Smaller frames cost more to
// hand over than to fill.
constexpr std::size_t second_thread_min_bytes = 256 * 1024;

// Loads running now, in any thread. Only a load that runs alone on a
// machine of two cores or more takes a second thread: loads on several
// threads keep the cores busy already, and a second thread each would
// only add the copies of their canvases.
std::atomic<int> loads_running{0};

class running_load {
 public:
  running_load() noexcept { alone_ = loads_running.fetch_add(1) == 0; }
  ~running_load() { loads_running.fetch_sub(1); }
  running_load(const running_load&) = delete;
  running_load& operator=(const running_load&) = delete;
  bool alone() const noexcept { return alone_; }

 private:
  bool alone_;
};

// Copies canvases into frames, on the loader's thread or beside it.
class frame_filler {
 public:
  frame_filler(const frame_store& frames, int w, int h, bool alone) {
    if (!alone || frames.frame_bytes(w, h) < second_thread_min_bytes || std::thread::hardware_concurrency() < 2 ||
        frames.size() < 2 || !is_memory_bitmap(frames.frame(0))) {
      return;
    }
    try {
      beside_ = std::make_unique<converter_thread>(slots, convert_beside{});
      for (std::size_t i = 0; i < slots; ++i) {
        job& j = beside_->take();
        j.canvas.reset(create_bitmap_ex(frames.depth(), w, h));
        if (!j.canvas) throw std::bad_alloc();
        beside_->give();  // a job with no frame: nothing to do
      }
      beside_->finish();
    } catch (...) {
      beside_.reset();  // no memory or no thread: the frames are converted here
    }
  }

  // Fills `frame` with the canvas, of the frame's depth.
  bool fill(const BITMAP* canvas, BITMAP* frame) {
    if (!beside_) return here_.convert(canvas, frame);
    job& j = beside_->take();
    if (!j.converter.convert(canvas, j.canvas.get())) return false;
    j.frame = frame;
    beside_->give();
    return true;
  }

  // Every frame handed over holds its pixels.
  void finish() {
    if (beside_) beside_->finish();
  }

 private:
  struct job {
    bitmap_ptr canvas;  // a copy of the canvas
    BITMAP* frame = nullptr;  // a memory frame: its conversion cannot fail
    frame_converter converter;
  };
  struct convert_beside {
    void operator()(job& j) const noexcept {
      if (!j.frame) return;
      make_pages_ready(j.frame);
      j.converter.convert(j.canvas.get(), j.frame);
      j.frame = nullptr;
    }
  };
  using converter_thread = worker_thread<job, convert_beside>;
  static constexpr std::size_t slots = 2;

  frame_converter here_;
  std::unique_ptr<converter_thread> beside_;
};

// The failure of frames that could not be made or added.
failure frames_not_made(int kind) {
  return kind == GIF_MEMORY_BITMAP ? failure::out_of_memory : failure::no_video_memory;
}

// What every loader does around its reader: the frame clock, the checks
// that Allegro can make frames of this kind, the budget in force, the
// frames, the palette for the caller and the hand-over. `open` opens the
// reader on the loader's input. Every failure is reported to the calling
// thread, with the reader's own cause where the reader failed.
template <typename Open>
BITMAP* load_frames(RGB* pal, int kind, Open open) {
  try {
    install_animation_timer();
    // Nothing of Allegro can be made before it is started, and video or
    // system bitmaps need a graphics mode.
    if (!system_driver) return failed(failure::no_allegro, nullptr);
    if (kind != GIF_MEMORY_BITMAP && kind != GIF_VIDEO_BITMAP && kind != GIF_SYSTEM_BITMAP) return nullptr;
    if (kind != GIF_MEMORY_BITMAP && (!gfx_driver || !screen)) return failed(failure::no_graphics_mode, nullptr);

    const running_load load;
    // An 8-bit load whose count by blocks proves wrong (see
    // composed_as_counted) is made again from an exact count.
    for (bool exact = false;; exact = true) {
      auto reader = std::make_unique<allegro_reader>();
      // The caller's palette is the palette buffer: entries that no table of
      // the file reaches keep what the caller put there.
      if (pal) reader->start_tables_from(pal);
      if (!open(*reader)) {
        // A GIF without an image has still given the caller its tables.
        if (pal && reader->holds_no_image()) std::memcpy(pal, reader->tables(), sizeof(PALETTE));
        report(reader->cause());
        return nullptr;
      }

      if (exact && !reader->counted_exactly() && !reader->count_exactly()) {
        report(reader->cause());
        return nullptr;
      }

      // Refused before any canvas or frame exists when the frames would pass
      // the budget. A count by blocks that passes it is made exact first: the
      // decoder may find fewer images.
      frame_store frames(kind, gif_frame_memory_limit());
      const int w = reader->width();
      const int h = reader->height();
      if (!frames.fits(reader->frame_count(), w, h)) {
        if (!reader->counted_exactly() && !reader->count_exactly()) {
          report(reader->cause());
          return nullptr;
        }
        if (!frames.fits(reader->frame_count(), w, h)) return failed(failure::over_frame_limit, nullptr);
      }
      if (!frames.make(reader->frame_count(), w, h)) return failed(frames_not_made(kind), nullptr);
      if (!reader->compose_at(frames.depth())) {
        report(reader->cause());
        return nullptr;
      }

      frame_filler filler(frames, w, h, load.alone());
      std::vector<std::uint16_t> delays;
      delays.reserve(frames.size());
      std::size_t made = 0;
      while (reader->compose_next()) {
        // More images than counted by blocks: more frames, as many as the
        // budget leaves room for; the load fails at the frame that passes it.
        if (made == frames.size()) {
          std::size_t more = std::max<std::size_t>(made / 2, 1);
          while (more > 1 && !frames.fits(made + more, w, h)) more /= 2;
          const bool fits = frames.fits(made + 1, w, h);
          if (!fits || !frames.grow(more, w, h)) {
            filler.finish();
            if (pal) std::memcpy(pal, reader->tables(), sizeof(PALETTE));
            return failed(fits ? frames_not_made(kind) : failure::over_frame_limit, nullptr);
          }
        }
        if (!filler.fill(reader->canvas(), frames.frame(made))) {
          filler.finish();
          if (pal) std::memcpy(pal, reader->tables(), sizeof(PALETTE));
          return failed(failure::out_of_memory, nullptr);  // the conversion's bitmap for a video or system frame
        }
        delays.push_back(static_cast<std::uint16_t>(reader->delay()));
        ++made;
      }
      filler.finish();
      // 8-bit frames hold indices of the palette planned from the tables
      // that counting saw.
      if (frames.depth() == 8 && !reader->failed() && !reader->composed_as_counted()) continue;
      if (pal) {
        // 8-bit frames hold indices of the palette that the reader chose for
        // the whole GIF. Frames of any other depth hold colours, and the
        // caller gets the colour tables as the file gives them.
        const RGB* given = frames.depth() == 8 && made > 0 ? reader->palette() : reader->tables();
        std::memcpy(pal, given, sizeof(PALETTE));
      }
      if (reader->failed()) {
        report(reader->cause());
        return nullptr;
      }
      frames.keep_first(made);
      const int loop_count = reader->loop_count();
      reader.reset();  // the file closed, or the caller's packfile put back, before the hand-over
      BITMAP* loaded = frames.hand_over(delays.data(), loop_count);
      return loaded ? loaded : failed(failure::out_of_memory, nullptr);
    }
  } catch (...) {
    // Out of memory for the reader or the frame table: everything is released.
    return failed(failure::out_of_memory, nullptr);
  }
}

}  // namespace

BITMAP* load_gif_ex(const char* filename, RGB* pal, int kind) {
  return load_frames(pal, kind,
                     [filename](allegro_reader& r) { return r.open_file(filename, allegro_reader::counting::by_blocks); });
}

BITMAP* load_gif_pf_ex(PACKFILE* file, RGB* pal, int kind) {
  return load_frames(pal, kind, [file](allegro_reader& r) { return r.open_packfile(file); });
}

BITMAP* load_memory_gif_ex(const void* buffer, long size, RGB* pal, int kind) {
  return load_frames(pal, kind, [buffer, size](allegro_reader& r) {
    // A size of 0 or less is no data, as a null buffer is.
    return r.open_memory(size > 0 ? buffer : nullptr, size > 0 ? static_cast<std::size_t>(size) : 0,
                         allegro_reader::counting::by_blocks);
  });
}

}  // namespace gifanim

using namespace gifanim;

// The public loaders: documented in gifanim.h.

BITMAP* load_gif(AL_CONST char* filename, RGB* pal) { return load_gif_ex(filename, pal, GIF_MEMORY_BITMAP); }

BITMAP* load_gif_video(AL_CONST char* filename, RGB* pal) { return load_gif_ex(filename, pal, GIF_VIDEO_BITMAP); }

BITMAP* load_gif_system(AL_CONST char* filename, RGB* pal) { return load_gif_ex(filename, pal, GIF_SYSTEM_BITMAP); }

BITMAP* load_gif_pf(PACKFILE* f, RGB* pal) { return load_gif_pf_ex(f, pal, GIF_MEMORY_BITMAP); }

BITMAP* load_memory_gif(AL_CONST void* buffer, int size, RGB* pal) {
  return load_memory_gif_ex(buffer, size, pal, GIF_MEMORY_BITMAP);
}

BITMAP* load_bitmap_gif(AL_CONST char* filename, RGB* pal) {
  if (!filename) return failed(failure::no_file_name, nullptr);
  register_gif_file_type();
  // load_gif() reports its own failures; load_bitmap() may also fail
  // without calling it (a name without ".gif", another type's loader).
  const unsigned long failures_before = reported_failures();
  BITMAP* loaded = load_bitmap(filename, pal);
  if (!loaded && reported_failures() == failures_before) report(failure::not_loaded_by_allegro);
  return loaded;
}
