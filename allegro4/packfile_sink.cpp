// packfile_sink.cpp: GIF bytes to a packfile (see packfile_sink.h).
#include "packfile_sink.h"

#include <algorithm>

namespace gifanim {

bool packfile_sink::write(const std::uint8_t* data, std::size_t n) noexcept {
  while (n > 0) {
    // pack_fwrite takes a long count; write in pieces that fit any long.
    const long piece = static_cast<long>(std::min<std::size_t>(n, 1 << 30));
    if (pack_fwrite(data, piece, file_) != piece) return false;
    data += piece;
    n -= static_cast<std::size_t>(piece);
  }
  return pack_ferror(file_) == 0;
}

}  // namespace gifanim
