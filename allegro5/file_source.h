// file_source.h: an ALLEGRO_FILE as the bytes of a GIF (private; for the
// add-on's reader and tests).
//
// The file is read with al_fread from its present position. It can be
// read again (rewind) when al_ftell gives that position and al_fseek goes
// back to it: a file on disk or a memfile; a stream that cannot seek is
// read once, and the core keeps what it takes.
//
// When the reading is over, a caller's file is put right after the GIF's
// last byte, so that the caller can go on reading what follows: a reading
// that asked for more than the GIF holds seeks back there; a bounded
// reading stands there already. A file of the add-on's own is closed then.
#ifndef GIFANIM5_FILE_SOURCE_H
#define GIFANIM5_FILE_SOURCE_H

#include <allegro5/allegro.h>

#include <cstddef>
#include <cstdint>

#include "byte_source.h"

namespace gifanim {

class file_source final : public byte_source {
 public:
  // Reads `file` from its present position. A file that is `owned` is
  // closed when the reading is over (or with the source); any other
  // outlives the source.
  file_source(ALLEGRO_FILE* file, bool owned) noexcept;
  ~file_source() override;
  file_source(const file_source&) = delete;
  file_source& operator=(const file_source&) = delete;

  std::size_t read(std::uint8_t* into, std::size_t n) noexcept override;
  bool can_rewind() const noexcept override { return file_ && start_ >= 0; }
  bool rewind() noexcept override;
  void finish(std::size_t stand_at, bool read_ahead) noexcept override;

 private:
  ALLEGRO_FILE* file_;
  bool owned_;
  std::int64_t start_ = -1;  // where reading started; -1 when the file cannot seek
};

}  // namespace gifanim

#endif
