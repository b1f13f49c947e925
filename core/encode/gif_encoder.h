// gif_encoder.h: the GIF block writer (private; for the savers, the
// animation writer and tests). How a front end writes a whole GIF with the
// encoder: see frame_writer.h.
//
// gif_output puts the blocks of a GIF89a file, byte by byte, into a buffer
// and hands the buffer to a byte_sink whenever it fills: a file descriptor,
// memory, or any sink of a front end's own (the Allegro 4 library's writes
// to a packfile, allegro4/packfile_sink.h). Every write is checked; after the first one that
// fails nothing more is written and failed() stays true, so that a caller
// may write a whole file and look once, at the end.
#ifndef GIFANIM_GIF_ENCODER_H
#define GIFANIM_GIF_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gifanim {

// Where the bytes of a GIF go.
class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // Writes all n bytes; false when they could not all be written.
  virtual bool write(const std::uint8_t* data, std::size_t n) noexcept = 0;
};

// Bytes appended to a vector. Fails (false) only when memory runs out.
class memory_sink final : public byte_sink {
 public:
  bool write(const std::uint8_t* data, std::size_t n) noexcept override;
  std::vector<std::uint8_t>& bytes() noexcept { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Bytes written to a file descriptor, going on after short writes.
class descriptor_sink final : public byte_sink {
 public:
  explicit descriptor_sink(int fd) noexcept : fd_(fd) {}
  bool write(const std::uint8_t* data, std::size_t n) noexcept override;

 private:
  int fd_;
};

// A colour as a GIF colour table holds it: 8 bits per component.
struct gif_colour {
  std::uint8_t r = 0, g = 0, b = 0;
};

// GIF89a limits and codes.
constexpr int gif_max_side = 65535;  // screen and image sizes are 16-bit
constexpr int gif_max_colours = 256;
constexpr int gif_max_delay = 65535;  // hundredths of a second, 16-bit
constexpr int gif_max_loop_count = 65535;

// Disposal methods of the Graphic Control Extension.
constexpr int disposal_none = 1;        // leave the image in place
constexpr int disposal_background = 2;  // restore its rectangle to the background

// The size field of a colour table that holds `entries` colours: the table
// holds 2^(field + 1) entries, the smallest such number >= entries (2 at
// least, 256 at most).
int colour_table_field(int entries) noexcept;

class gif_output {
 public:
  explicit gif_output(byte_sink& sink);
  gif_output(const gif_output&) = delete;
  gif_output& operator=(const gif_output&) = delete;

  // The Header ("GIF89a") and the Logical Screen Descriptor, followed by
  // the global colour table when `global` is not null. The table is
  // written with 2^(colour_table_field(size) + 1) entries, the ones past
  // `global`'s end black. Background index and aspect ratio are 0.
  void header(int width, int height, const std::vector<gif_colour>* global);
  // The looping application extension, "NETSCAPE2.0": loop count 0 means
  // for ever.
  void loop_extension(int count);
  // A Graphic Control Extension: delay in 1/100 s, disposal method, and the
  // transparent index (-1: none).
  void graphic_control(int delay, int disposal, int transparent);
  // An Image Descriptor, not interlaced, and its local colour table when
  // `local` is not null (written as header() writes the global one). The
  // image data follows, from lzw_encoder.
  void image_descriptor(int left, int top, int width, int height, const std::vector<gif_colour>* local);
  void trailer() { put(0x3B); }

  void put(std::uint8_t b) {
    if (used_ == buffer_.size()) drain();
    buffer_[used_++] = b;
  }
  void put16(int v) {
    put(static_cast<std::uint8_t>(v & 0xFF));
    put(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  void put(const std::uint8_t* data, std::size_t n);

  // Hands every buffered byte to the sink; false when any write so far
  // failed.
  bool flush();
  bool failed() const noexcept { return failed_; }
  // Bytes handed to the sink or buffered so far.
  std::size_t size() const noexcept { return drained_ + used_; }

 private:
  void drain();
  void colour_table(const std::vector<gif_colour>& colours);

  byte_sink& sink_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
  std::size_t drained_ = 0;
  bool failed_ = false;
};

}  // namespace gifanim

#endif
