// lzw_encoder.cpp: the LZW encoder of GIF image data.
//
// Code widths follow the decoder's table (GIF89a, Appendix F): a decoder
// makes an entry for every code it reads except the first after a clear,
// and reads the next code one bit wider once its next entry would be
// 1 << width. The encoder makes its entry for a string as it sends the
// string's code, one step ahead of the decoder, so after sending a code
// (and making an entry) it widens when its own next code minus one has
// reached 1 << width.
#include "lzw_encoder.h"

#include <cstring>

namespace gifanim {

void lzw_encoder::start(std::vector<std::uint8_t>& out, int min_code_size) {
  out_ = &out;
  min_code_size_ = min_code_size;
  clear_code_ = 1 << min_code_size;
  bits_ = 0;
  bit_count_ = 0;
  sub_block_used_ = 0;
  prefix_ = -1;
  out.push_back(static_cast<std::uint8_t>(min_code_size));
  reset_table();
  put_code(clear_code_);  // a clear code first, as decoders expect
}

void lzw_encoder::reset_table() noexcept {
  std::memset(slots_, 0xFF, sizeof slots_);
  code_size_ = min_code_size_ + 1;
  next_code_ = clear_code_ + 2;
}

void lzw_encoder::insert(std::uint32_t key, int code) noexcept {
  std::uint32_t s = slot_of(key);
  while (slots_[s] != empty_slot) s = (s + 1) & ((1u << hash_bits) - 1);
  slots_[s] = key << 12 | static_cast<std::uint32_t>(code);
}

void lzw_encoder::end_string(std::uint32_t key) {
  put_code(prefix_);
  if (next_code_ < max_codes) {
    insert(key, next_code_++);
    if (next_code_ - 1 == 1 << code_size_ && code_size_ < max_code_size) ++code_size_;
  } else {
    // The table is full: start it afresh. The clear code goes out at the
    // full width, as the decoder reads it.
    put_code(clear_code_);
    reset_table();
  }
}

void lzw_encoder::add(const std::uint8_t* pixels, std::size_t n) {
  std::size_t i = 0;
  if (prefix_ < 0 && n > 0) prefix_ = pixels[i++];
  int prefix = prefix_;
  for (; i < n; ++i) {
    const std::uint32_t key = key_of(prefix, pixels[i]);
    const int code = find(key);
    if (code >= 0) {
      prefix = code;
      continue;
    }
    prefix_ = prefix;
    end_string(key);
    prefix = pixels[i];
  }
  prefix_ = prefix;
}

void lzw_encoder::add(const std::uint8_t* pixels, const std::uint8_t* either, std::uint8_t alternative,
                      std::size_t n) {
  std::size_t i = 0;
  // A string that starts on a pixel that may go either way starts as the
  // alternative: unchanged areas then become long runs of it.
  if (prefix_ < 0 && n > 0) {
    prefix_ = either[0] ? alternative : pixels[0];
    ++i;
  }
  int prefix = prefix_;
  for (; i < n; ++i) {
    const std::uint32_t key = key_of(prefix, pixels[i]);
    int code = find(key);
    if (code >= 0) {
      prefix = code;
      continue;
    }
    if (either[i]) {
      const std::uint32_t other = key_of(prefix, alternative);
      code = find(other);
      if (code >= 0) {
        prefix = code;
        continue;
      }
      prefix_ = prefix;
      end_string(other);
      prefix = alternative;
      continue;
    }
    prefix_ = prefix;
    end_string(key);
    prefix = pixels[i];
  }
  prefix_ = prefix;
}

void lzw_encoder::finish() {
  if (prefix_ >= 0) {
    put_code(prefix_);
    // The decoder makes an entry for this code too (unless it is the first
    // after a clear, which cannot be: the first string's code is sent as a
    // longer string begins), and widens for the end code when that entry
    // reaches 1 << width.
    if (next_code_ < max_codes && next_code_ == 1 << code_size_ && code_size_ < max_code_size) ++code_size_;
  }
  put_code(clear_code_ + 1);  // End of Information
  if (bit_count_ > 0) {
    sub_block_[1 + sub_block_used_++] = static_cast<std::uint8_t>(bits_ & 0xFF);
    bits_ = 0;
    bit_count_ = 0;
  }
  flush_sub_block();
  out_->push_back(0);  // Block Terminator
  prefix_ = -1;
}

void lzw_encoder::put_code(int code) {
  bits_ |= static_cast<std::uint64_t>(code) << bit_count_;
  bit_count_ += code_size_;
  while (bit_count_ >= 8) {
    sub_block_[1 + sub_block_used_++] = static_cast<std::uint8_t>(bits_ & 0xFF);
    bits_ >>= 8;
    bit_count_ -= 8;
    if (sub_block_used_ == 255) flush_sub_block();
  }
}

void lzw_encoder::flush_sub_block() {
  if (sub_block_used_ == 0) return;
  sub_block_[0] = static_cast<std::uint8_t>(sub_block_used_);
  out_->insert(out_->end(), sub_block_, sub_block_ + sub_block_used_ + 1);
  sub_block_used_ = 0;
}

}  // namespace gifanim
