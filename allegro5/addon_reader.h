// addon_reader.h: one read of one GIF for the Allegro 5 add-on: the core's
// reader over a file the add-on opens, a caller's ALLEGRO_FILE or memory,
// composing in rgba_colours (private; for the loaders, the animation, the
// frame-by-frame reader and tests).
//
// Everything of a read lives here, so reads on different threads run side
// by side. See gif_reader.h for the read itself and file_source.h for how
// an ALLEGRO_FILE is read and left.
#ifndef GIFANIM5_ADDON_READER_H
#define GIFANIM5_ADDON_READER_H

#include <allegro5/allegro.h>

#include <cstddef>
#include <memory>

#include "file_source.h"
#include "gif_reader.h"
#include "rgba_colours.h"

namespace gifanim {

class addon_reader {
 public:
  using counting = gif_reader::counting;

  addon_reader() noexcept { core_.use_colours(&colours_); }
  ~addon_reader() { close(); }
  addon_reader(const addon_reader&) = delete;
  addon_reader& operator=(const addon_reader&) = delete;

  // Opens a GIF and counts it (see gif_reader::open_source()): a file
  // opened with al_fopen and closed as soon as the reader is done with it;
  // a caller's ALLEGRO_FILE, read from its present position and put right
  // after the GIF when the reader closes; a block of memory, read in place.
  // False with cause() telling why.
  bool open_file(const char* filename, counting how) noexcept;
  bool open_file_f(ALLEGRO_FILE* file) noexcept;
  bool open_memory(const void* data, std::size_t size, counting how) noexcept;
  void close() noexcept;

  gif_reader& core() noexcept { return core_; }
  const gif_reader& core() const noexcept { return core_; }

 private:
  bool open_source(ALLEGRO_FILE* file, bool owned, counting how) noexcept;

  rgba_colours colours_;
  gif_reader core_;
  std::unique_ptr<file_source> source_;
};

}  // namespace gifanim

#endif
