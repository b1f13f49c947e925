// packfile_source.h: a packfile as the bytes of a GIF (private; for the
// reader and tests).
//
// A plain file that Allegro reads straight from its file descriptor is
// read from that descriptor here, after the bytes Allegro has already
// buffered: Allegro's own refill retries a read that gives less than the
// file's size at open promised, for ever, when the file shrinks while it is
// read. Any other packfile (a datafile chunk, a compressed or encrypted
// file, a pack_fopen_vtable stream) is read with pack_fread.
//
// When the reading is over, a packfile read through its descriptor is put
// where the GIF ends (read ahead, by seeking back; a bounded reading stands
// there already) and learns how many bytes are left in it (none, once the
// file turned out shorter than Allegro thought), so that the caller can go
// on with it. A file of the reader's own is closed then.
#ifndef GIFANIM_PACKFILE_SOURCE_H
#define GIFANIM_PACKFILE_SOURCE_H

#include <allegro.h>

#include <cstddef>
#include <cstdint>

#include "byte_source.h"

namespace gifanim {

class packfile_source final : public byte_source {
 public:
  // Reads `file` from its present position. A file that is `owned` is
  // closed when the reading is over (or with the source); any other
  // outlives the source.
  packfile_source(PACKFILE* file, bool owned) noexcept;
  ~packfile_source() override;
  packfile_source(const packfile_source&) = delete;
  packfile_source& operator=(const packfile_source&) = delete;

  std::size_t read(std::uint8_t* into, std::size_t n) noexcept override;
  // A file read through a descriptor that seeks, of which Allegro had
  // buffered nothing at the start.
  bool can_rewind() const noexcept override { return descriptor_ && fd_start_ >= 0; }
  bool rewind() noexcept override;
  void finish(std::size_t stand_at, bool read_ahead) noexcept override;

 private:
  std::size_t read_descriptor(std::uint8_t* into, std::size_t n) noexcept;

  PACKFILE* file_;
  bool owned_;
  bool descriptor_ = false;
  int fd_ = -1;
  long fd_left_ = 0;          // bytes left of the file as Allegro counts them (its `todo`)
  long fd_left_at_open_ = 0;
  long fd_start_ = -1;        // file offset at the start; -1 when the descriptor cannot seek
  std::size_t total_ = 0;     // bytes read since the start or the last rewind
  bool ended_ = false;        // a read gave less than it asked for
  long long file_end_ = -1;   // bytes from fd_start_ to the file's end, once a short read found it
};

}  // namespace gifanim

#endif
