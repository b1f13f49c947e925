// gif_stream.h: buffered byte input of the GIF being read (private; for
// the reader, the LZW decoder and tests).
//
// The loader reads a GIF a byte or a field at a time, and the LZW decoder
// takes the image data in bulk. Both read through this one buffer, so the
// position that each leaves behind is exact: after the decoder returns, the
// block reader goes on at the very byte after the last one the decoder used,
// as if every byte had been read with pack_getc.
//
// Where the bytes come from:
// - a block of memory, read in place: nothing is copied, and nothing past
//   its end is ever touched;
// - a packfile. A plain file that Allegro reads straight from its file
//   descriptor is read from that descriptor here, after the bytes Allegro
//   has already buffered: Allegro's own refill retries a read that gives
//   less than the file's size at open promised, for ever, when the file
//   shrinks while it is read. Any other packfile (a datafile chunk, a
//   compressed or encrypted file, a pack_fopen_vtable stream) is read with
//   pack_fread.
// A read that gives less than it asked for ends the input, as the end of
// the file does, however the file changed meanwhile.
//
// How far ahead: a packfile that the loader opened itself is read a whole
// buffer at a time. A caller's packfile is read `bounded`: only the bytes
// that the reader asks for, by getc() and friends or by expect(), which
// the reader calls with the size of what the GIF's structure says comes
// next (a descriptor, a colour table, a sub-block and the length byte of
// its successor). The caller's packfile then stands right after the last
// byte the reader took.
#ifndef GIFANIM_GIF_STREAM_H
#define GIFANIM_GIF_STREAM_H

#include <allegro.h>

#include <cstddef>
#include <cstdint>

namespace gifanim {

class gif_stream {
 public:
  // Bytes held at once.
  static constexpr std::size_t capacity = 64 * 1024;

  enum class reading { ahead, bounded };

  // Starts reading `file` from its present position.
  void open(PACKFILE* file, reading how) noexcept;
  // Starts reading the `size` bytes at `data`, in place.
  void open(const void* data, std::size_t size) noexcept;
  // Ends the reading: a packfile read through its descriptor learns how
  // many bytes are left in it (none, once the file turned out shorter than
  // Allegro thought), so that the caller can go on with it. Then reads
  // nothing until the next open().
  void close() noexcept;

  // Back to where open() started, for another pass over the same input,
  // read as `how` says from now on; false when the input cannot be read
  // again that way (only a block of memory and a file read through a
  // seekable descriptor can). A pass read ahead over a caller's file
  // therefore takes nothing from it, once the input is rewound again.
  bool rewind(reading how) noexcept;

  // True when the input is a packfile that Allegro reads itself (a chunk,
  // a compressed or encrypted file, a vtable stream), not a descriptor or
  // memory.
  bool read_by_allegro() const noexcept { return source_ == source::packfile; }

  // The next byte, or -1 past the end of the input (as pack_getc).
  int getc() noexcept {
    if (cur_ < end_) return *cur_++;
    return refill(1) ? *cur_++ : -1;
  }

  // Unsigned 16-bit little-endian value, or -1 when either byte is past the
  // end of the input (as pack_igetw).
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

  // Passes over n bytes, or over what is left of the input.
  void skip(long n) noexcept;

  // The next n bytes (at most `capacity`) belong to the GIF: a bounded
  // reading brings in those of them that are not buffered yet, in one
  // read. Nothing for any other reading, which reads ahead anyway.
  void expect(std::size_t n) noexcept {
    if (bounded_ && static_cast<std::size_t>(end_ - cur_) < n) fetch(n);
  }

  // Direct access for the LZW decoder's fast path: the bytes from data()
  // to data() + available() are buffered and may be taken by advancing with
  // consume(); unconsume() gives back bytes taken by the last consume()s
  // since the buffer was last refilled or expect() last read.
  const std::uint8_t* data() const noexcept { return cur_; }
  std::size_t available() const noexcept { return static_cast<std::size_t>(end_ - cur_); }
  void consume(std::size_t n) noexcept { cur_ += n; }
  void unconsume(std::size_t n) noexcept { cur_ -= n; }

 private:
  enum class source { none, memory, descriptor, packfile };

  // Refills the empty buffer: `want` bytes for a bounded reading, a whole
  // buffer otherwise. False at the end of the input.
  bool refill(std::size_t want) noexcept;
  // Bounded reading: keeps the buffered bytes and reads what is missing of
  // the next n.
  void fetch(std::size_t n) noexcept;
  // Up to n bytes of the source into `into`; fewer only at its end.
  std::size_t read_source(std::uint8_t* into, std::size_t n) noexcept;
  std::size_t read_descriptor(std::uint8_t* into, std::size_t n) noexcept;

  const std::uint8_t* cur_ = nullptr;  // next byte
  const std::uint8_t* end_ = nullptr;  // end of the buffered bytes
  source source_ = source::none;
  bool bounded_ = false;
  bool drained_ = false;  // the source has given its last byte

  // A block of memory: its start, for rewind().
  const std::uint8_t* memory_ = nullptr;

  // A packfile; for one read through its descriptor, the bytes left of the
  // file as Allegro counts them (its `todo`), and where reading started.
  PACKFILE* file_ = nullptr;
  int fd_ = -1;
  long fd_left_ = 0;
  long fd_left_at_open_ = 0;
  long fd_start_ = -1;  // file offset at open; -1 when the descriptor cannot seek

  std::uint8_t buffer_[capacity] = {};
};

}  // namespace gifanim

#endif
