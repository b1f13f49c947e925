// gif_stream.cpp: the input buffer's sources: memory, a packfile's file
// descriptor, or the packfile itself.
#include "gif_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

void gif_stream::open(PACKFILE* file, reading how) noexcept {
  close();
  if (!file) return;
  file_ = file;
  bounded_ = how == reading::bounded;
  if (reads_a_descriptor(file)) {
    source_ = source::descriptor;
    fd_ = file->normal.hndl;
    // Past Allegro's end of file (or an error) it reads nothing more.
    const bool ended = file->normal.flags & (PACKFILE_FLAG_EOF | PACKFILE_FLAG_ERROR);
    fd_left_ = fd_left_at_open_ = ended ? 0 : std::max(file->normal.todo, 0L);
    // Another pass can start from here only when Allegro holds none of the
    // bytes from here on in its buffer.
    off_t at = file->normal.buf_size <= 0 ? lseek(fd_, 0, SEEK_CUR) : off_t{-1};
    fd_start_ = at >= 0 ? static_cast<long>(at) : -1;
  } else {
    source_ = source::packfile;
  }
  if (how == reading::put_back) bounded_ = !can_rewind();
}

void gif_stream::open(const void* data, std::size_t size) noexcept {
  close();
  if (!data) return;
  source_ = source::memory;
  memory_ = static_cast<const std::uint8_t*>(data);
  cur_ = memory_;
  end_ = memory_ + size;
  drained_ = true;  // nothing beyond what is in view
}

void gif_stream::close() noexcept {
  stop_recording();
  if (source_ == source::descriptor && file_) put_back_descriptor();
  cur_ = end_ = nullptr;
  source_ = source::none;
  bounded_ = false;
  drained_ = false;
  memory_ = nullptr;
  file_ = nullptr;
  read_total_ = 0;
  fd_ = -1;
  fd_left_ = fd_left_at_open_ = 0;
  fd_start_ = -1;
  file_end_ = -1;
  leave_at_ = -1;
  record_ = nullptr;
  record_from_ = nullptr;
  record_failed_ = false;
}

// The bytes read from the descriptor are no longer Allegro's to read. Read
// ahead, the descriptor goes back to where the GIF's bytes end (leave_at(),
// or the last byte taken); a file that ended early has nothing left after
// its last byte. Allegro marks the end once its buffer and the file are
// both used up.
void gif_stream::put_back_descriptor() noexcept {
  long left = drained_ ? 0 : fd_left_;
  if (!bounded_ && fd_start_ >= 0) {
    const long long at = leave_at_ >= 0 ? leave_at_ : static_cast<long long>(position());
    const long long end = file_end_ >= 0 ? file_end_ : fd_left_at_open_;
    if (at <= end && lseek(fd_, static_cast<off_t>(fd_start_ + at), SEEK_SET) >= 0) left = static_cast<long>(end - at);
  }
  file_->normal.todo = std::max(left, 0L);
  if (file_->normal.todo <= 0 && file_->normal.buf_size <= 0) file_->normal.flags |= PACKFILE_FLAG_EOF;
}

bool gif_stream::can_rewind() const noexcept {
  return source_ == source::memory || (source_ == source::descriptor && fd_start_ >= 0);
}

bool gif_stream::rewind() noexcept {
  switch (source_) {
    case source::memory:
      record_taken();
      cur_ = memory_;
      record_from_ = cur_;
      return true;
    case source::descriptor:
      if (fd_start_ < 0 || lseek(fd_, static_cast<off_t>(fd_start_), SEEK_SET) < 0) return false;
      record_taken();
      fd_left_ = fd_left_at_open_;
      drained_ = false;
      read_total_ = 0;
      cur_ = end_ = record_from_ = nullptr;
      return true;
    default:
      return false;
  }
}

std::size_t gif_stream::position() const noexcept {
  if (source_ == source::memory) return static_cast<std::size_t>(cur_ - memory_);
  return read_total_ - available();
}

void gif_stream::record_into(std::vector<std::uint8_t>* sink) noexcept {
  stop_recording();
  record_ = sink;
  record_from_ = cur_;
  record_failed_ = false;
}

bool gif_stream::stop_recording() noexcept {
  record_taken();
  const bool ok = !record_failed_;
  record_ = nullptr;
  record_from_ = nullptr;
  record_failed_ = false;
  return ok;
}

void gif_stream::record_taken() noexcept {
  if (!record_) return;
  if (record_from_ && cur_ > record_from_ && !record_failed_) {
    try {
      record_->insert(record_->end(), record_from_, cur_);
    } catch (...) {
      record_failed_ = true;  // out of memory: the recording is incomplete
    }
  }
  record_from_ = cur_;
}

void gif_stream::skip(long n) noexcept {
  while (n > 0) {
    if (cur_ == end_ && !refill(static_cast<std::size_t>(std::min<long>(n, static_cast<long>(capacity))))) return;
    const long step = std::min(n, static_cast<long>(end_ - cur_));
    cur_ += step;
    n -= step;
  }
}

bool gif_stream::refill(std::size_t want) noexcept {
  if (drained_ || source_ == source::none || source_ == source::memory) return false;
  record_taken();
  const std::size_t n = bounded_ ? std::min(want, capacity) : capacity;
  const std::size_t got = read_source(buffer_, n);
  read_total_ += got;
  if (got < n) ended();
  cur_ = record_from_ = buffer_;
  end_ = buffer_ + got;
  return got > 0;
}

void gif_stream::fetch(std::size_t n) noexcept {
  n = std::min(n, capacity);
  const std::size_t have = available();
  if (have >= n || drained_ || source_ == source::none || source_ == source::memory) return;
  record_taken();
  if (have > 0 && cur_ != buffer_) std::memmove(buffer_, cur_, have);
  const std::size_t got = read_source(buffer_ + have, n - have);
  read_total_ += got;
  if (got < n - have) ended();
  cur_ = record_from_ = buffer_;
  end_ = buffer_ + have + got;
}

void gif_stream::ended() noexcept {
  drained_ = true;
  // The file's true end, which a descriptor that ends early shows.
  if (source_ == source::descriptor) file_end_ = static_cast<long long>(read_total_);
}

std::size_t gif_stream::read_source(std::uint8_t* into, std::size_t n) noexcept {
  if (source_ == source::descriptor) return read_descriptor(into, n);
  long got = pack_fread(into, static_cast<long>(n), file_);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// First what Allegro has buffered (pack_fread takes it without reading the
// file), then the descriptor, never past the end that Allegro counts. A
// read that gives less than asked ends the input: at the end of the file a
// read gives 0, and a file cut while it is read ends early that way too.
std::size_t gif_stream::read_descriptor(std::uint8_t* into, std::size_t n) noexcept {
  std::size_t done = 0;
  if (file_->normal.buf_size > 0) {
    const long take = std::min(static_cast<long>(n), static_cast<long>(file_->normal.buf_size));
    done = static_cast<std::size_t>(std::max(pack_fread(into, take, file_), 0L));
  }
  while (done < n && fd_left_ > 0) {
    const std::size_t ask = std::min(n - done, static_cast<std::size_t>(fd_left_));
    ssize_t got = read(fd_, into + done, ask);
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

}  // namespace gifanim
