// file_sink.cpp: GIF bytes to an ALLEGRO_FILE (see file_sink.h).
#include "file_sink.h"

namespace gifanim {

bool file_sink::write(const std::uint8_t* data, std::size_t n) noexcept {
  // Allegro's file interfaces set its errno where they fail for a reason of
  // the system's; cleared first, so that an old value is not taken for this
  // write's.
  al_set_errno(0);
  if (al_fwrite(file_, data, n) == n && !al_ferror(file_)) return true;
  error_ = al_get_errno();
  return false;
}

}  // namespace gifanim
