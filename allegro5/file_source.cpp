// file_source.cpp: an ALLEGRO_FILE read with al_fread, put back after the
// GIF with al_fseek.
#include "file_source.h"

namespace gifanim {

file_source::file_source(ALLEGRO_FILE* file, bool owned) noexcept : file_(file), owned_(owned) {
  if (!file) return;
  // A file seeks when it can go to where it stands: al_ftell alone says
  // nothing of a stream that counts what it gave but cannot go back.
  const std::int64_t at = al_ftell(file);
  if (at >= 0 && al_fseek(file, at, ALLEGRO_SEEK_SET)) start_ = at;
}

file_source::~file_source() {
  if (owned_ && file_) al_fclose(file_);
}

// al_fread may give fewer bytes than asked before the end (a stream that
// delivers in pieces): it is asked again until it gives nothing.
std::size_t file_source::read(std::uint8_t* into, std::size_t n) noexcept {
  if (!file_) return 0;
  std::size_t done = 0;
  while (done < n) {
    const std::size_t got = al_fread(file_, into + done, n - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool file_source::rewind() noexcept {
  if (!can_rewind()) return false;
  al_fclearerr(file_);
  return al_fseek(file_, start_, ALLEGRO_SEEK_SET);
}

void file_source::finish(std::size_t stand_at, bool read_ahead) noexcept {
  if (!file_) return;
  if (owned_) {
    al_fclose(file_);
    file_ = nullptr;
    return;
  }
  if (read_ahead && start_ >= 0) {
    al_fclearerr(file_);
    al_fseek(file_, start_ + static_cast<std::int64_t>(stand_at), ALLEGRO_SEEK_SET);
  }
}

}  // namespace gifanim
