// file_sink.h: the bytes of a GIF written to an ALLEGRO_FILE (private; for
// the saver and the writer of the Allegro 5 add-on).
#ifndef GIFANIM5_FILE_SINK_H
#define GIFANIM5_FILE_SINK_H

#include <allegro5/allegro.h>

#include <cstddef>
#include <cstdint>

#include "gif_encoder.h"

namespace gifanim {

// Bytes written to the caller's ALLEGRO_FILE with al_fwrite, from where it
// stands. The file stays the caller's.
class file_sink final : public byte_sink {
 public:
  explicit file_sink(ALLEGRO_FILE* fp) noexcept : file_(fp) {}
  bool write(const std::uint8_t* data, std::size_t n) noexcept override;
  // Allegro's errno value (al_get_errno()) of the write that failed; 0
  // when none failed or the file's interface gave none.
  int error() const noexcept { return error_; }

 private:
  ALLEGRO_FILE* file_;
  int error_ = 0;
};

}  // namespace gifanim

#endif
