// gif_stream.h: buffered byte input of the GIF being read (private; for
// the reader, the LZW decoder and tests).
//
// The reader reads a GIF a byte or a field at a time, and the LZW decoder
// takes the image data in bulk. Both read through this one buffer, so the
// position that each leaves behind is exact: after the decoder returns, the
// block walker goes on at the very byte after the last one the decoder used,
// as if every byte had been read with pack_getc.
//
// Where the bytes come from:
// - a block of memory, read in place: nothing is copied, and nothing past
//   its end is ever touched;
// - a byte_source of the front end's (a file of its library, a stream of
//   callbacks; see byte_source.h).
// A read that gives less than it asked for ends the input, as the end of
// the file does, however the file changed meanwhile.
//
// How far ahead: a source is read a whole buffer at a time, unless it is
// read `bounded`: then only the bytes that the walker asks for, by getc()
// and friends or by expect(), which the walker calls with the size of what
// the GIF's structure says comes next (a descriptor, a colour table, a
// sub-block and the length byte of its successor). A caller's input that
// cannot be put back to a position is read bounded, so that it stands
// right after the last byte taken. One that can (a plain file whose
// descriptor seeks) is read ahead, and leave_at() names where it is to
// stand when the stream closes.
//
// A pass over an input that cannot be read twice can be recorded: every
// byte taken goes into a vector, which later passes read as memory.
#ifndef GIFANIM_GIF_STREAM_H
#define GIFANIM_GIF_STREAM_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "byte_source.h"

namespace gifanim {

class gif_stream {
 public:
  // Bytes held at once.
  static constexpr std::size_t capacity = 64 * 1024;

  // How far a source is read ahead: a whole buffer; only what the GIF's
  // structure says comes next; or a whole buffer where the source can be
  // put back to any position when the stream closes (can_rewind()), else
  // only what comes next.
  enum class reading { ahead, bounded, put_back };

  gif_stream() = default;
  gif_stream(const gif_stream&) = delete;
  gif_stream& operator=(const gif_stream&) = delete;
  ~gif_stream() { close(); }

  // Starts reading `source` from its present position; the source
  // outlives the reading.
  void open(byte_source* source, reading how) noexcept;
  // Starts reading the `size` bytes at `data`, in place.
  void open(const void* data, std::size_t size) noexcept;
  // Ends the reading. A source is told to stand where leave_at() said, or
  // right after the last byte taken (see byte_source::finish()), so that
  // the caller can go on with it. Then reads nothing until the next open().
  void close() noexcept;

  // True when the input can be read again from where open() started: a
  // block of memory, or a source that says it can.
  bool can_rewind() const noexcept;
  // Back to where open() started, for another pass; false when the input
  // cannot be read again (see can_rewind()).
  bool rewind() noexcept;

  // Bytes taken since open() (or the last rewind()).
  std::size_t position() const noexcept;
  // Where a source read ahead is to stand when the stream closes: `offset`
  // bytes after where open() found it.
  void leave_at(std::size_t offset) noexcept { leave_at_ = static_cast<long long>(offset); }

  // From now on every byte taken is appended to `*sink`, until
  // stop_recording(); false when the recording ran out of memory (what was
  // recorded is then incomplete).
  void record_into(std::vector<std::uint8_t>* sink) noexcept;
  bool stop_recording() noexcept;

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
  enum class source { none, memory, external };

  // Refills the empty buffer: `want` bytes for a bounded reading, a whole
  // buffer otherwise. False at the end of the input.
  bool refill(std::size_t want) noexcept;
  // Bounded reading: keeps the buffered bytes and reads what is missing of
  // the next n.
  void fetch(std::size_t n) noexcept;
  // Up to n bytes of the source into `into`; fewer only at its end.
  std::size_t read_source(std::uint8_t* into, std::size_t n) noexcept;
  // Appends the bytes taken from the buffer since the last call to the
  // recording, before the buffer's bytes are replaced.
  void record_taken() noexcept;

  const std::uint8_t* cur_ = nullptr;  // next byte
  const std::uint8_t* end_ = nullptr;  // end of the buffered bytes
  source source_ = source::none;
  bool bounded_ = false;
  bool drained_ = false;  // the source has given its last byte

  // A block of memory: its start, for rewind().
  const std::uint8_t* memory_ = nullptr;

  // A byte source: the bytes read from it since open() or rewind(), and
  // where it is to stand when the stream closes.
  byte_source* external_ = nullptr;
  std::size_t read_total_ = 0;
  long long leave_at_ = -1;

  // The recording: where its bytes go, and the first byte of the buffer
  // taken but not yet recorded.
  std::vector<std::uint8_t>* record_ = nullptr;
  const std::uint8_t* record_from_ = nullptr;
  bool record_failed_ = false;

  std::uint8_t buffer_[capacity] = {};
};

}  // namespace gifanim

#endif
