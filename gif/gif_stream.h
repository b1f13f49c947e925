// gif_stream.h: buffered byte input over the packfile of the GIF being read
// (private; for the reader, the LZW decoder and tests).
//
// The loader reads a GIF a byte or a field at a time, and the LZW decoder
// takes the image data in bulk. Both read through this one buffer, so the
// position that each leaves behind is exact: after the decoder returns, the
// block reader goes on at the very byte after the last one the decoder used,
// as if every byte had been read with pack_getc.
#ifndef GIFANIM_GIF_STREAM_H
#define GIFANIM_GIF_STREAM_H

#include <allegro.h>

#include <cstddef>
#include <cstdint>

namespace gifanim {

class gif_stream {
 public:
  // Bytes held at once. The array has `slack` spare bytes after the end so
  // that the decoder can load 8 bytes at a time without a bounds check; the
  // spare bytes never count as data.
  static constexpr std::size_t capacity = 64 * 1024;
  static constexpr std::size_t slack = 8;

  // Starts reading `file` from its present position.
  void open(PACKFILE* file) noexcept {
    file_ = file;
    pos_ = end_ = 0;
    drained_ = false;
  }

  // The next byte, or -1 past the end of the file (as pack_getc).
  int getc() noexcept {
    if (pos_ < end_) return data_[pos_++];
    return refill() ? data_[pos_++] : -1;
  }

  // Unsigned 16-bit little-endian value, or -1 when either byte is past the
  // end of the file (as pack_igetw).
  int igetw() noexcept {
    int lo = getc();
    if (lo < 0) return -1;
    int hi = getc();
    if (hi < 0) return -1;
    return (hi << 8) | lo;
  }

  // Unsigned 16-bit big-endian value, or -1 (as pack_mgetw).
  int mgetw() noexcept {
    int hi = getc();
    if (hi < 0) return -1;
    int lo = getc();
    if (lo < 0) return -1;
    return (hi << 8) | lo;
  }

  // Passes over n bytes, or over what is left of the file.
  void skip(long n) noexcept {
    while (n > 0) {
      if (pos_ == end_ && !refill()) return;
      std::size_t step = end_ - pos_;
      if (static_cast<unsigned long>(n) < step) step = static_cast<std::size_t>(n);
      pos_ += step;
      n -= static_cast<long>(step);
    }
  }

  // True when no byte is left: as pack_feof, true as soon as the last byte
  // of the file has been read.
  bool at_end() noexcept { return pos_ == end_ && !refill(); }

  // Direct access for the LZW decoder's fast path: the bytes from data()
  // to data() + available() are buffered and may be taken by advancing with
  // consume(); unconsume() gives back bytes taken by the last consume()s of
  // the same buffer fill.
  const std::uint8_t* data() const noexcept { return data_ + pos_; }
  std::size_t available() const noexcept { return end_ - pos_; }
  void consume(std::size_t n) noexcept { pos_ += n; }
  void unconsume(std::size_t n) noexcept { pos_ -= n; }

 private:
  // The one place that knows where the bytes come from: up to n bytes of
  // the file into `into`; 0 or less at its end. Another byte source needs
  // only another way to fill the buffer here.
  long read_source(std::uint8_t* into, std::size_t n) noexcept {
    return pack_fread(into, static_cast<long>(n), file_);
  }

  bool refill() noexcept {
    if (drained_ || !file_) return false;
    long got = read_source(data_, capacity);
    if (got <= 0) {
      drained_ = true;
      pos_ = end_ = 0;
      return false;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
  }

  PACKFILE* file_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool drained_ = false;
  std::uint8_t data_[capacity + slack] = {};
};

}  // namespace gifanim

#endif
