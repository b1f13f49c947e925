// byte_source.h: where the bytes of a GIF come from, when they are not a
// block of memory (private; for the reader and the front ends).
//
// A front end reads its own kinds of input (a file of its library, a
// stream of callbacks) through a byte_source; the reader's buffer (see
// gif_stream.h) asks it for bytes in blocks.
#ifndef GIFANIM_BYTE_SOURCE_H
#define GIFANIM_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>

namespace gifanim {

class byte_source {
 public:
  virtual ~byte_source() = default;

  // Up to n bytes into `into`. Fewer only at the end of the input: a read
  // that gives less than it asked for ends the input, whatever comes later.
  virtual std::size_t read(std::uint8_t* into, std::size_t n) noexcept = 0;

  // True when the input can be read again from where reading started.
  virtual bool can_rewind() const noexcept { return false; }
  // Back to where reading started; false when that cannot be done.
  virtual bool rewind() noexcept { return false; }

  // The reading is over. `stand_at` is where the input is to stand, in
  // bytes after where reading started (or the last rewind): right after
  // the GIF's last byte. `read_ahead` tells whether the buffer asked for
  // more bytes than the GIF's structure called for (a source that can go
  // back to a position then goes there); a bounded reading took exactly
  // the bytes up to stand_at.
  virtual void finish(std::size_t stand_at, bool read_ahead) noexcept {
    (void)stand_at;
    (void)read_ahead;
  }
};

}  // namespace gifanim

#endif
