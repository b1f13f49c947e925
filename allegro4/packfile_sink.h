// packfile_sink.h: the bytes of a GIF written to an Allegro packfile
// (private; for the savers and the animation writer).
#ifndef GIFANIM_PACKFILE_SINK_H
#define GIFANIM_PACKFILE_SINK_H

#include <allegro.h>

#include <cstddef>
#include <cstdint>

#include "gif_encoder.h"

namespace gifanim {

// Bytes written to the caller's packfile with pack_fwrite.
class packfile_sink final : public byte_sink {
 public:
  explicit packfile_sink(PACKFILE* f) noexcept : file_(f) {}
  bool write(const std::uint8_t* data, std::size_t n) noexcept override;

 private:
  PACKFILE* file_;
};

}  // namespace gifanim

#endif
