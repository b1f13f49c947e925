// gif_encoder.cpp: the GIF block writer and its byte sinks.
#include "gif_encoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace gifanim {

namespace {

// put() hands the buffer to the sink only when it is full, so every sink write but the last, at
// flush(), is this size.
constexpr std::size_t output_buffer_bytes = 64 * 1024;

// GIF89a block introducers and labels.
constexpr std::uint8_t extension_introducer = 0x21;
constexpr std::uint8_t graphic_control_label = 0xF9;
constexpr std::uint8_t application_label = 0xFF;
constexpr std::uint8_t image_separator = 0x2C;
constexpr std::uint8_t table_flag = 0x80;  // global or local colour table present
// The Logical Screen Descriptor's colour resolution field: 8 bits per
// primary colour (the field holds bits - 1).
constexpr std::uint8_t colour_resolution_8 = 7 << 4;
constexpr std::uint8_t transparent_flag = 0x01;

}  // namespace

bool memory_sink::write(const std::uint8_t* data, std::size_t n) noexcept {
  try {
    bytes_.insert(bytes_.end(), data, data + n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Retries after EINTR and keeps going after short writes; a write that returns 0 counts as a
// failure, so the loop cannot spin.
bool descriptor_sink::write(const std::uint8_t* data, std::size_t n) noexcept {
  while (n > 0) {
    const ssize_t done = ::write(fd_, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

// Finds the smallest field whose table of 2 << field entries holds them all. For 5 entries, 2 and
// 4 are too few and 8 is enough, so field 2. For 0 or 1 entries it gives 0 (two entries), and
// above 256 it stops at 7.
int colour_table_field(int entries) noexcept {
  int field = 0;
  while (field < 7 && (2 << field) < entries) ++field;
  return field;
}

gif_output::gif_output(byte_sink& sink) : sink_(sink), buffer_(output_buffer_bytes) {}

// Fills the buffer in pieces, draining it whenever it is full, so a run of any length passes
// through the fixed buffer.
void gif_output::put(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    if (used_ == buffer_.size()) drain();
    const std::size_t piece = std::min(n, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, data, piece);
    used_ += piece;
    data += piece;
    n -= piece;
  }
}

// Once a write has failed, later bytes are thrown away but still counted in drained_, so size()
// keeps growing as if written. used_ is reset either way, so put() can go on.
void gif_output::drain() {
  if (!failed_ && used_ > 0 && !sink_.write(buffer_.data(), used_)) failed_ = true;
  drained_ += used_;
  used_ = 0;
}

bool gif_output::flush() {
  drain();
  return !failed_;
}

void gif_output::colour_table(const std::vector<gif_colour>& colours) {
  // Rounds the table up to a power of two, as its size field requires; entries past the given
  // colours are written as default (black) gif_colour.
  const int entries = 2 << colour_table_field(static_cast<int>(colours.size()));
  for (int i = 0; i < entries; ++i) {
    const gif_colour c = i < static_cast<int>(colours.size()) ? colours[static_cast<std::size_t>(i)] : gif_colour{};
    put(c.r);
    put(c.g);
    put(c.b);
  }
}

void gif_output::header(int width, int height, const std::vector<gif_colour>* global) {
  static const std::uint8_t signature[] = {'G', 'I', 'F', '8', '9', 'a'};
  put(signature, sizeof signature);
  put16(width);
  put16(height);
  std::uint8_t packed = colour_resolution_8;
  // The global table flag is bit 7, the size field goes in the low three bits, and the sort flag
  // is left 0.
  if (global) packed |= static_cast<std::uint8_t>(table_flag | colour_table_field(static_cast<int>(global->size())));
  put(packed);
  put(0);  // Background Color Index
  put(0);  // Pixel Aspect Ratio: none given
  if (global) colour_table(*global);
}

void gif_output::loop_extension(int count) {
  static const std::uint8_t identifier[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  put(extension_introducer);
  put(application_label);
  put(sizeof identifier);
  put(identifier, sizeof identifier);
  // Sub-block length 3, then the sub-block id 1, then the 16-bit little-endian count.
  put(3);  // the data sub-block: its id, then the count
  put(1);
  put16(count);
  put(0);  // Block Terminator
}

void gif_output::graphic_control(int delay, int disposal, int transparent) {
  put(extension_introducer);
  put(graphic_control_label);
  put(4);  // Block Size
  // The disposal goes in bits 2-4 and the transparency flag in bit 0. For example, disposal 2 with
  // transparent index 5 gives 0x09.
  put(static_cast<std::uint8_t>((disposal & 7) << 2 | (transparent >= 0 ? transparent_flag : 0)));
  put16(delay);  // GIF89a: delay in 1/100 s
  put(static_cast<std::uint8_t>(transparent >= 0 ? transparent : 0));
  put(0);  // Block Terminator
}

void gif_output::image_descriptor(int left, int top, int width, int height, const std::vector<gif_colour>* local) {
  put(image_separator);
  put16(left);
  put16(top);
  put16(width);
  put16(height);
  // 0 means no local table, not interlaced, not sorted.
  put(local ? static_cast<std::uint8_t>(table_flag | colour_table_field(static_cast<int>(local->size()))) : 0);
  if (local) colour_table(*local);
}

}  // namespace gifanim
