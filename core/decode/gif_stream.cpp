// gif_stream.cpp: the input buffer over a block of memory or a byte
// source.
#include "gif_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gifanim {

// Any earlier input is closed first, so a source opened before is told where to stand before this
// one is taken on.
void gif_stream::open(byte_source* source, reading how) noexcept {
  close();
  if (!source) return;
  source_ = source::external;
  external_ = source;
  // put_back reads ahead only from a source that can rewind; otherwise it reads bounded, so the
  // source already stands right after the last byte taken.
  bounded_ = how == reading::bounded || (how == reading::put_back && !source->can_rewind());
}

void gif_stream::open(const void* data, std::size_t size) noexcept {
  close();
  if (!data) return;
  source_ = source::memory;
  memory_ = static_cast<const std::uint8_t*>(data);
  cur_ = memory_;
  end_ = memory_ + size;
  // Marking the block drained makes refill() and fetch() return at once, so nothing past end_ is
  // ever read.
  drained_ = true;  // nothing beyond what is in view
}

void gif_stream::close() noexcept {
  // Bytes taken but not yet recorded are flushed before the pointers below are cleared.
  stop_recording();
  if (source_ == source::external) {
    // The source stands at leave_at_ when one was given, else right after the last byte taken; the
    // flag tells finish() whether the buffer was filled ahead.
    external_->finish(leave_at_ >= 0 ? static_cast<std::size_t>(leave_at_) : position(), !bounded_);
  }
  cur_ = end_ = nullptr;
  source_ = source::none;
  bounded_ = false;
  drained_ = false;
  memory_ = nullptr;
  external_ = nullptr;
  read_total_ = 0;
  leave_at_ = -1;
  record_ = nullptr;
  record_from_ = nullptr;
  record_failed_ = false;
}

bool gif_stream::can_rewind() const noexcept {
  return source_ == source::memory || (source_ == source::external && external_->can_rewind());
}

bool gif_stream::rewind() noexcept {
  switch (source_) {
    case source::memory:
      record_taken();
      cur_ = memory_;
      record_from_ = cur_;
      return true;
    case source::external:
      if (!external_->rewind()) return false;
      record_taken();
      drained_ = false;
      read_total_ = 0;
      // An empty buffer makes the next getc() refill from the source's restarted start.
      cur_ = end_ = record_from_ = nullptr;
      return true;
    default:
      return false;
  }
}

std::size_t gif_stream::position() const noexcept {
  if (source_ == source::memory) return static_cast<std::size_t>(cur_ - memory_);
  // Bytes read from the source minus those still buffered: after one 65536-byte read with 100
  // bytes unread, the position is 65436.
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
  // After a failed append nothing more is appended, so the vector holds only a prefix of the bytes
  // taken.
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
    // The buffer is refilled only when empty; a bounded reading asks for at most what is left to
    // skip, and the loop stops at the input's end.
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
  // A short read means the source has ended; every later refill() or fetch() then returns without
  // reading.
  if (got < n) drained_ = true;
  cur_ = record_from_ = buffer_;
  end_ = buffer_ + got;
  return got > 0;
}

void gif_stream::fetch(std::size_t n) noexcept {
  n = std::min(n, capacity);
  const std::size_t have = available();
  if (have >= n || drained_ || source_ == source::none || source_ == source::memory) return;
  record_taken();
  // Unread bytes move to the buffer's start so the n bytes lie together: with 3 buffered and n =
  // 10, 7 more are read behind them.
  if (have > 0 && cur_ != buffer_) std::memmove(buffer_, cur_, have);
  const std::size_t got = read_source(buffer_ + have, n - have);
  read_total_ += got;
  if (got < n - have) drained_ = true;
  cur_ = record_from_ = buffer_;
  end_ = buffer_ + have + got;
}

std::size_t gif_stream::read_source(std::uint8_t* into, std::size_t n) noexcept {
  return external_->read(into, n);
}

}  // namespace gifanim
