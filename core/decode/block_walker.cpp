// block_walker.cpp: the GIF blocks that every pass reads alike: Header,
// Logical Screen Descriptor, extensions, Image Descriptors, colour tables.
#include "block_walker.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace gifanim {

namespace {

constexpr int graphic_control_label = 0xF9;
constexpr int application_label = 0xFF;

// The looping application extension: its application identifier and
// authentication code (one 11-byte block; two names are in use for the same
// extension), then a data sub-block whose first byte is 1 and whose next two
// hold the loop count, 16-bit little-endian (0: for ever).
constexpr int application_block_size = 11;
constexpr const char* looping_applications[] = {"NETSCAPE2.0", "ANIMEXTS1.0"};
constexpr int loop_sub_block_id = 1;
constexpr int loop_sub_block_size = 3;  // the id and the count
constexpr long gif_signature = 0x474946;  // "GIF"

constexpr int global_table_flag = 0x80;
constexpr int local_table_flag = 0x80;
constexpr int interlace_flag = 0x40;
constexpr int transparent_color_flag = 0x01;

std::size_t table_bytes(int packed) { return std::size_t{3} << ((packed & 7) + 1); }

}  // namespace

bool block_walker::start(colour* tables) noexcept {
  in_.expect(13);  // Header and Logical Screen Descriptor
  // Header: the signature "GIF"; the Version is not examined.
  long signature = in_.mgetw();
  signature = signature * 256 + in_.getc();
  if (signature != gif_signature) return false;
  in_.skip(3);

  // Logical Screen Descriptor.
  screen_w_ = in_.igetw();
  screen_h_ = in_.igetw();
  const int packed = in_.getc();
  in_.skip(2);  // Background Color Index, Pixel Aspect Ratio
  global_size_ = 0;
  if (packed & global_table_flag) {
    in_.expect(table_bytes(packed) + 1);  // and the first block's introducer
    global_size_ = read_colour_table(packed, global_, tables);
  }
  return true;
}

// A colour table of 2^k RGB triples (k from the packed byte), as the file
// gives them. An entry that the file ends inside, and those after it, are
// black in `own` and keep what they held in `tables`.
int block_walker::read_colour_table(int packed, colour* own, colour* tables) noexcept {
  const int entries = 1 << ((packed & 7) + 1);
  std::fill(own, own + table_entries, colour{});
  for (int i = 0; i < entries; ++i) {
    const int r = in_.getc();
    const int g = in_.getc();
    const int b = in_.getc();
    if (r < 0 || g < 0 || b < 0) break;
    own[i] = colour{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
    if (tables) {
      tables[i] = own[i];
      tables_written_ = std::max(tables_written_, i + 1);
    }
  }
  return entries;
}

void block_walker::skip_sub_blocks() noexcept {
  for (int len = in_.getc(); len > 0; len = in_.getc()) {
    in_.expect(static_cast<std::size_t>(len) + 1);  // the sub-block and its successor's length byte
    in_.skip(len);
  }
}

bool block_walker::read_image_descriptor(image_descriptor& d, colour* tables) noexcept {
  in_.expect(9);
  d.left = in_.igetw();
  d.top = in_.igetw();
  d.width = in_.igetw();
  d.height = in_.igetw();
  const int packed = in_.getc();
  if (d.left < 0 || d.top < 0 || d.width < 0 || d.height < 0 || packed < 0) return false;
  d.interlaced = (packed & interlace_flag) != 0;
  // The colour table, the minimum code size and the first length byte.
  in_.expect((packed & local_table_flag ? table_bytes(packed) : 0) + 2);
  if (packed & local_table_flag) {
    d.table = local_;
    d.table_size = read_colour_table(packed, local_, tables);
  } else {
    d.table = global_;
    d.table_size = global_size_;
  }
  return true;
}

void block_walker::read_extension() noexcept {
  in_.expect(2);  // the label and the first length byte
  const int label = in_.getc();
  if (label == application_label) {
    read_application_extension();
    return;
  }
  if (label == graphic_control_label) {
    in_.expect(6);  // the fields, read at their fixed places, and the next length byte
    in_.skip(1);    // Block Size: the fields are read at their fixed places
    const int packed = in_.getc();
    control_.delay = in_.igetw();  // GIF89a: delay in 1/100 s
    if (packed & transparent_color_flag) {
      control_.transparent_index = in_.getc();
    } else {
      control_.transparent_index = -1;
      in_.skip(1);
    }
    control_.disposal = (packed >> 2) & 7;
  }
  skip_sub_blocks();
}

// An Application Extension, read as the sub-block skip reads any other
// extension (its 11-byte identifier block is the first sub-block), so the
// walker ends at the same byte. The looping extension gives the loop count:
// the first sub-block of 3 bytes or more whose first byte is 1 (bytes
// beyond the third are skipped). Only the first loop count in the file
// counts, wherever its extension lies, before the images or after them;
// later ones are skipped. A count cut off by the end of the file, or a
// sub-block too short to hold one, gives none.
void block_walker::read_application_extension() noexcept {
  int len = in_.getc();
  if (len <= 0) return;
  in_.expect(static_cast<std::size_t>(len) + 1);  // the block and the next length byte
  bool looping = false;
  if (len == application_block_size) {
    char id[application_block_size];
    for (char& c : id) c = static_cast<char>(in_.getc());
    for (const char* name : looping_applications) {
      looping = looping || std::memcmp(id, name, application_block_size) == 0;
    }
  } else {
    in_.skip(len);
  }
  for (len = in_.getc(); len > 0; len = in_.getc()) {
    in_.expect(static_cast<std::size_t>(len) + 1);
    if (looping && loop_count_ < 0 && len >= loop_sub_block_size) {
      const int id = in_.getc();
      const int count = in_.igetw();  // -1 when the file ends inside it
      if (id == loop_sub_block_id && count >= 0) loop_count_ = count;
      len -= loop_sub_block_size;
    }
    in_.skip(len);
  }
}

}  // namespace gifanim
