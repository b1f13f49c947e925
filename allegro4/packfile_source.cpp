// packfile_source.cpp: a packfile read through its file descriptor, or with
// pack_fread.
#include "packfile_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace gifanim {

namespace {

// A packfile that Allegro reads straight from its file descriptor, with no
// parent file, decompression, decryption or appended-data offset between:
// pack_fopen(name, "r") on a plain file. Only such a packfile's `normal`
// part may be looked at: a vtable stream has none.
bool reads_a_descriptor(const PACKFILE* f) noexcept {
  constexpr int layered = PACKFILE_FLAG_WRITE | PACKFILE_FLAG_PACK | PACKFILE_FLAG_CHUNK | PACKFILE_FLAG_EXEDAT;
  return f->is_normal_packfile && !f->normal.parent && f->normal.hndl >= 0 && !(f->normal.flags & layered) &&
         !f->normal.pack_data && !f->normal.unpack_data && !f->normal.passdata;
}

}  // namespace

packfile_source::~packfile_source() {
  if (owned_ && file_) pack_fclose(file_);
}

packfile_source::packfile_source(PACKFILE* file, bool owned) noexcept : file_(file), owned_(owned) {
  if (!file || !reads_a_descriptor(file)) return;
  descriptor_ = true;
  fd_ = file->normal.hndl;
  // Past Allegro's end of file (or an error) it reads nothing more.
  const bool ended = file->normal.flags & (PACKFILE_FLAG_EOF | PACKFILE_FLAG_ERROR);
  fd_left_ = fd_left_at_open_ = ended ? 0 : std::max(file->normal.todo, 0L);
  // Another pass can start from here only when Allegro holds none of the
  // bytes from here on in its buffer.
  off_t at = file->normal.buf_size <= 0 ? lseek(fd_, 0, SEEK_CUR) : off_t{-1};
  fd_start_ = at >= 0 ? static_cast<long>(at) : -1;
}

bool packfile_source::rewind() noexcept {
  if (!can_rewind() || lseek(fd_, static_cast<off_t>(fd_start_), SEEK_SET) < 0) return false;
  fd_left_ = fd_left_at_open_;
  total_ = 0;
  ended_ = false;
  return true;
}

std::size_t packfile_source::read(std::uint8_t* into, std::size_t n) noexcept {
  std::size_t got = 0;
  if (descriptor_) {
    got = read_descriptor(into, n);
  } else if (file_) {
    const long r = pack_fread(into, static_cast<long>(n), file_);
    got = r > 0 ? static_cast<std::size_t>(r) : 0;
  }
  total_ += got;
  if (got < n) {
    ended_ = true;
    file_end_ = static_cast<long long>(total_);  // the file's true end, which a file that shrank shows
  }
  return got;
}

// First what Allegro has buffered (pack_fread takes it without reading the
// file), then the descriptor, never past the end that Allegro counts. A
// read that gives less than asked ends the input: at the end of the file a
// read gives 0, and a file cut while it is read ends early that way too.
std::size_t packfile_source::read_descriptor(std::uint8_t* into, std::size_t n) noexcept {
  std::size_t done = 0;
  if (file_->normal.buf_size > 0) {
    const long take = std::min(static_cast<long>(n), static_cast<long>(file_->normal.buf_size));
    done = static_cast<std::size_t>(std::max(pack_fread(into, take, file_), 0L));
  }
  while (done < n && fd_left_ > 0) {
    const std::size_t ask = std::min(n - done, static_cast<std::size_t>(fd_left_));
    ssize_t got = ::read(fd_, into + done, ask);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      fd_left_ = 0;
      break;
    }
    done += static_cast<std::size_t>(got);
    fd_left_ -= static_cast<long>(got);
    if (static_cast<std::size_t>(got) < ask) {
      fd_left_ = 0;  // the file is shorter than it was
      break;
    }
  }
  return done;
}

// The bytes read from the descriptor are no longer Allegro's to read. Read
// ahead, the descriptor goes back to where the GIF's bytes end; a file that
// ended early has nothing left after its last byte. Allegro marks the end
// once its buffer and the file are both used up.
void packfile_source::finish(std::size_t stand_at, bool read_ahead) noexcept {
  if (owned_) {
    if (file_) pack_fclose(file_);
    file_ = nullptr;
    descriptor_ = false;
    return;
  }
  if (!descriptor_) return;
  long left = ended_ ? 0 : fd_left_;
  if (read_ahead && fd_start_ >= 0) {
    const auto at = static_cast<long long>(stand_at);
    const long long end = file_end_ >= 0 ? file_end_ : fd_left_at_open_;
    if (at <= end && lseek(fd_, static_cast<off_t>(fd_start_ + at), SEEK_SET) >= 0) left = static_cast<long>(end - at);
  }
  file_->normal.todo = std::max(left, 0L);
  if (file_->normal.todo <= 0 && file_->normal.buf_size <= 0) file_->normal.flags |= PACKFILE_FLAG_EOF;
}

}  // namespace gifanim
