// palette_plan.cpp: the one palette of 8-bit frames: the file's own table
// where one serves every image, else the colours of all tables.
#include "palette_plan.h"

#include <algorithm>
#include <cstring>

namespace gifanim {

namespace {

constexpr RGB magic_pink = {63, 0, 63, 0};  // 6-bit components
// 2^18 = 262144 possible keys, so the bit set built from it in add() takes 4096 words of 64 bits.
constexpr int colour_keys = 1 << 18;        // 6 bits each of red, green, blue

}  // namespace

// Swapping each vector with an empty one gives its memory back, which clear() on the vector would
// keep.
void palette_plan::clear() noexcept {
  seen_ = false;
  mixed_ = false;
  first_transparent_ = -1;
  std::vector<std::uint64_t>().swap(taken_);
  std::vector<std::uint32_t>().swap(colours_);
  std::vector<std::uint32_t>().swap(sorted_);
  std::memset(palette_, 0, sizeof palette_);
}

// Keys every entry of the table and sets its bit in taken_ the first time it is met, so colours_
// holds each colour once, in first-met order. taken_ must already hold colour_keys / 64 words, and
// a push_back that throws is caught in add().
void palette_plan::take_colours(const RGB* table) {
  for (int i = 0; i < PAL_SIZE; ++i) {
    const std::uint32_t k = key(table[i]);
    std::uint64_t& word = taken_[k / 64];
    const std::uint64_t bit = std::uint64_t{1} << (k % 64);
    if (word & bit) continue;
    word |= bit;
    colours_.push_back(k);
  }
}

bool palette_plan::add(const RGB* table, int transparent_index) noexcept {
  try {
    if (!seen_) {
      seen_ = true;
      std::memcpy(first_, table, sizeof first_);
      first_transparent_ = transparent_index;
      return true;
    }
    if (!mixed_) {
      // Tables are compared byte for byte, all PAL_SIZE entries, together with the transparent
      // index. While both match the first image's, nothing is collected.
      if (transparent_index == first_transparent_ && std::memcmp(first_, table, sizeof first_) == 0) return true;
      mixed_ = true;
      // On the first image that differs, the first table's colours are taken before this one's, so
      // they lead the order.
      taken_.assign(colour_keys / 64, 0);
      take_colours(first_);
    }
    take_colours(table);
    return true;
  } catch (...) {
    return false;  // out of memory for the colours
  }
}

void palette_plan::finish() noexcept {
  std::memset(palette_, 0, sizeof palette_);
  sorted_.clear();
  if (!mixed_) {
    std::memcpy(palette_, first_, sizeof palette_);
    if (first_transparent_ >= 0) {
      // With T = 5, entry 5 holds the file's colour 0 and entry 0 turns pink; lookup() draws index
      // 0 as 5, and entry T's own colour is never drawn.
      palette_[first_transparent_] = first_[0];
      palette_[0] = magic_pink;
    }
    return;
  }
  palette_[0] = magic_pink;
  // Entry 0 is pink, so at most 255 colours fit: with 300 distinct colours, entries 1..255 hold
  // the first 255 and the other 45 go through nearest().
  const std::size_t n = std::min<std::size_t>(colours_.size(), PAL_SIZE - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t k = colours_[i];
    palette_[i + 1].r = static_cast<unsigned char>(k >> 12 & 63);
    palette_[i + 1].g = static_cast<unsigned char>(k >> 6 & 63);
    palette_[i + 1].b = static_cast<unsigned char>(k & 63);
  }
  try {
    sorted_.reserve(n);
    // A key fits in 18 bits, so (key << 8 | entry) sorts by colour, with the entry, 1..255, in the
    // low byte.
    for (std::size_t i = 0; i < n; ++i) sorted_.push_back(colours_[i] << 8 | static_cast<std::uint32_t>(i + 1));
    std::sort(sorted_.begin(), sorted_.end());
  } catch (...) {
    sorted_.clear();  // every colour then goes through nearest()
  }
  std::vector<std::uint64_t>().swap(taken_);
  std::vector<std::uint32_t>().swap(colours_);
}

int palette_plan::nearest(const RGB& c) const noexcept {
  // Squared distance over 6-bit components, from entry 1 on since entry 0 is for transparent
  // pixels only; on a tie the lower entry stays.
  int best = 1;
  long best_distance = -1;
  for (int i = 1; i < PAL_SIZE; ++i) {
    const long dr = long{palette_[i].r} - c.r;
    const long dg = long{palette_[i].g} - c.g;
    const long db = long{palette_[i].b} - c.b;
    const long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

void palette_plan::lookup(const RGB* table, int transparent_index, std::uint32_t* out) const noexcept {
  if (!mixed_) {
    for (int i = 0; i < PAL_SIZE; ++i) out[i] = static_cast<std::uint32_t>(i);
    if (transparent_index >= 0) out[0] = static_cast<std::uint32_t>(transparent_index);
    return;
  }
  for (int i = 0; i < PAL_SIZE; ++i) {
    const std::uint32_t k = key(table[i]);
    // The low byte of every element is at least 1, so k << 8 finds the first element whose colour
    // is k or greater.
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), k << 8);
    out[i] = it != sorted_.end() && (*it >> 8) == k ? (*it & 0xFF) : static_cast<std::uint32_t>(nearest(table[i]));
  }
}

}  // namespace gifanim
