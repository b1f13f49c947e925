// lzw_encoder.h: the LZW encoder of GIF image data (private).
//
// Makes the Table Based Image Data of one image: the LZW Minimum Code
// Size byte, the codes in data sub-blocks of 255 bytes (the last one
// shorter) and the Block Terminator, appended to a buffer of bytes. Codes grow from min_code_size + 1 bits
// to 12 as the decoder's table grows; when the table holds all 4096
// entries a clear code starts it afresh. The string table is a fixed-size
// hash table inside the encoder, so an encoder allocates nothing once made
// and may be used for any number of images.
//
// Pixels may be given as "either": such a pixel may be coded as its own
// value or as one other value (the transparent index, for a pixel that
// stays as the frame before showed it). The encoder picks whichever makes
// the string being matched longer, and starts a string on such a pixel
// with the other value, so that unchanged areas become runs of it.
#ifndef GIFANIM_LZW_ENCODER_H
#define GIFANIM_LZW_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gifanim {

class lzw_encoder {
 public:
  lzw_encoder() = default;
  lzw_encoder(const lzw_encoder&) = delete;
  lzw_encoder& operator=(const lzw_encoder&) = delete;

  // Starts an image's data at the end of `out`: min_code_size 2..8, and
  // every pixel below 1 << min_code_size. `out` must stay until finish().
  void start(std::vector<std::uint8_t>& out, int min_code_size);
  // The next n pixels of the image, in order.
  void add(const std::uint8_t* pixels, std::size_t n);
  // The next n pixels, where pixel i may also be coded as `alternative`
  // when either[i] is not 0.
  void add(const std::uint8_t* pixels, const std::uint8_t* either, std::uint8_t alternative, std::size_t n);
  // Ends the image's data: the last string, the end code, the last bits
  // and the Block Terminator.
  void finish();

 private:
  static constexpr int max_codes = 4096;  // 12-bit codes
  static constexpr int max_code_size = 12;
  static constexpr int hash_bits = 14;  // four slots for every possible entry
  static constexpr std::uint32_t empty_slot = 0xFFFFFFFF;

  // A table entry is the string of `prefix` followed by one pixel; a slot
  // holds its key (prefix << 8 | pixel) above its code (12 bits).
  static std::uint32_t key_of(int prefix, int pixel) noexcept {
    return static_cast<std::uint32_t>(prefix) << 8 | static_cast<std::uint32_t>(pixel);
  }
  static std::uint32_t slot_of(std::uint32_t key) noexcept { return (key * 2654435761u) >> (32 - hash_bits); }
  // The code of the string `key`, or -1.
  int find(std::uint32_t key) const noexcept {
    for (std::uint32_t s = slot_of(key);; s = (s + 1) & ((1u << hash_bits) - 1)) {
      const std::uint32_t v = slots_[s];
      if (v == empty_slot) return -1;
      if (v >> 12 == key) return static_cast<int>(v & 0xFFF);
    }
  }
  void insert(std::uint32_t key, int code) noexcept;
  void reset_table() noexcept;
  // The string matched so far ends: its code goes out, and the string
  // `key` (it followed by the next pixel) becomes an entry, or the table
  // starts afresh when full.
  void end_string(std::uint32_t key);
  void put_code(int code);
  void flush_sub_block();  // grows the output: may throw std::bad_alloc

  std::vector<std::uint8_t>* out_ = nullptr;
  int min_code_size_ = 2;
  int clear_code_ = 4;
  int code_size_ = 3;
  int next_code_ = 6;
  int prefix_ = -1;  // code of the string matched so far; -1 before the first pixel
  std::uint64_t bits_ = 0;
  int bit_count_ = 0;
  std::uint8_t sub_block_[256] = {};  // length byte, then up to 255 data bytes
  int sub_block_used_ = 0;
  std::uint32_t slots_[1u << hash_bits] = {};
};

}  // namespace gifanim

#endif
