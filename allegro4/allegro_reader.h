// allegro_reader.h: one read of one GIF for the Allegro 4 library: the
// core's reader over a file, a caller's packfile or memory, composing in
// the colours of Allegro frames of one depth (private; for the loaders,
// the public reader functions and tests).
//
// Everything of a read lives here, so reads on different threads run side
// by side. See gif_reader.h for the read itself, packfile_source.h for
// how a packfile is read and left, depth_colours.h for the canvas.
#ifndef GIFANIM_ALLEGRO_READER_H
#define GIFANIM_ALLEGRO_READER_H

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "allegro_ptr.h"
#include "depth_colours.h"
#include "failure.h"
#include "gif_reader.h"
#include "packfile_source.h"

namespace gifanim {

class allegro_reader {
 public:
  using counting = gif_reader::counting;

  allegro_reader() noexcept { core_.use_colours(&colours_); }
  ~allegro_reader() { close(); }
  allegro_reader(const allegro_reader&) = delete;
  allegro_reader& operator=(const allegro_reader&) = delete;

  // Opens a GIF and counts it (see gif_reader::open_source()): a file of
  // the reader's own, closed as soon as the reader is done with it; a
  // caller's packfile, read from its present position and put right after
  // the GIF when the reader closes; a block of memory, read in place.
  bool open_file(const char* filename, counting how = counting::exact) noexcept;
  bool open_packfile(PACKFILE* file) noexcept;
  bool open_memory(const void* data, std::size_t size, counting how = counting::exact) noexcept;
  // Ends the read: closes the reader's own file, or puts a caller's
  // packfile right after the GIF.
  void close() noexcept;

  bool counted_exactly() const noexcept { return core_.counted_exactly(); }
  bool composed_as_counted() const noexcept { return core_.composed_as_counted(); }
  bool count_exactly() noexcept { return core_.count_exactly(); }
  int width() const noexcept { return core_.width(); }
  int height() const noexcept { return core_.height(); }
  std::size_t frame_count() const noexcept { return core_.frame_count(); }
  const std::vector<std::uint16_t>& delays() const noexcept { return core_.delays(); }
  int loop_count() const noexcept { return core_.loop_count(); }

  // The colour tables start from this palette's entries instead of zeros
  // (see gif_reader::start_tables_from()). Called before opening.
  void start_tables_from(const RGB* palette) noexcept;
  bool holds_no_image() const noexcept { return core_.holds_no_image(); }

  bool compose_next() noexcept { return core_.compose_next(); }
  // The depth of the canvas (8, 15, 16, 24 or 32; 8 until set). Setting
  // another once frames have been composed composes them again, from the
  // first, at the new depth, up to the same frame; false on a failure.
  bool compose_at(int depth) noexcept;
  int depth() const noexcept { return colours_.depth(); }
  std::size_t next_index() const noexcept { return core_.next_index(); }
  bool failed() const noexcept { return core_.failed(); }
  const failure_cause& cause() const noexcept { return core_.cause(); }
  void fail(failure why) noexcept { core_.fail(why); }
  bool rewind() noexcept { return core_.rewind(); }

  // The last frame composed, a memory bitmap of the screen's size at
  // depth(), and its delay.
  const BITMAP* canvas() const noexcept { return colours_.canvas(); }
  int delay() const noexcept { return core_.delay(); }
  // The palette of 8-bit frames (see palette_plan.h).
  const RGB* palette() const noexcept { return colours_.palette(); }
  // The colour tables as read so far, as 6-bit components: the Global
  // Color Table overlaid by every Local Color Table met, with no entry
  // moved; entries that no table reached hold the start palette's.
  const RGB* tables() noexcept;

 private:
  // The packfile's source; false, with an own file closed, when memory
  // runs out.
  bool make_source(PACKFILE* file, bool owned) noexcept;

  depth_colours colours_;
  std::unique_ptr<packfile_source> source_;  // outlives core_'s reading of it
  gif_reader core_;
  RGB start_tables_[PAL_SIZE] = {};
  RGB tables_[PAL_SIZE] = {};
};

}  // namespace gifanim

#endif
