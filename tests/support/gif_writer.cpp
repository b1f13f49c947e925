// gif_writer.cpp: the GIF builder, its LZW encoder and the test file helpers.
#include "gif_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <unistd.h>

namespace gif_test {
namespace {

// A table entry is made only while the next code is below this; once it is reached the encoder
// clears the table or, with keep_full_table, stops adding entries, and the packer stops counting
// entries.
constexpr int max_codes = 4096;  // GIF codes are at most 12 bits wide
// The automatic width rule in pack() grows no further than this, so only an explicit widths[i] can
// write a code wider than 12 bits.
constexpr int max_code_width = 12;

// Every check in this file that rejects a misuse ends here, so the code after a check can rely on
// the checked condition.
[[noreturn]] void fail(const std::string& what) { throw std::invalid_argument("gif_writer: " + what); }

// Writes v low byte first, as GIF stores every 16-bit field; 300 becomes 0x2C, 0x01.
void put16(bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void append(bytes& out, const bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

void append(bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// The size field of a colour table of n entries: the table holds
// 2^(field + 1) entries, so the smallest field whose table holds n.
int size_field_for(std::size_t n) {
  // The field is at most 7, since 2 << 7 is 256.
  if (n > 256) fail("a colour table holds at most 256 colours");
  // Doubles from two entries until the table holds n: n = 5 tries 2, then 4, then 8, so the field
  // is 2 and the table has 8 entries. n of 0, 1 or 2 gives field 0.
  int field = 0;
  while ((std::size_t{2} << field) < n) ++field;
  return field;
}

// Colour table bytes: padded with black to 2^(field + 1) entries when the
// field is computed, written as given when it is overridden.
bytes colour_table(const std::vector<rgb>& colours, int field_override) {
  bytes out;
  for (const rgb& c : colours) out.insert(out.end(), {c.r, c.g, c.b});
  // Only a computed field pads; with 3 colours the field is 1, so the 9 colour bytes grow to 12
  // and the fourth entry is black. With an override, the byte count need not match the field.
  if (field_override < 0) out.resize((std::size_t{2} << size_field_for(colours.size())) * 3, 0);
  return out;
}

int table_field(const std::vector<rgb>& colours, int field_override) {
  // Only the upper bound is checked here, because a negative override means that the field is
  // computed.
  if (field_override > 7) fail("colour table size field must be 0..7");
  return field_override >= 0 ? field_override : size_field_for(colours.size());
}

// The LZW string table of the encoder: (prefix code, next pixel) -> code,
// in open addressing. A clear bumps a generation number instead of wiping
// the slots, so clearing costs nothing even when it happens every code.
class dictionary {
 public:
  // find and insert treat a slot of another generation as empty, so bumping the number empties
  // every slot at once.
  void clear() { ++generation_; }

  // Probes linearly from the hashed slot. The first stale slot ends the search, which is sound
  // because entries are never removed within a generation. A generation holds fewer than 4096
  // entries in 16384 slots, so a stale slot is always reached.
  int find(int prefix, int pixel) const {
    const std::uint32_t key = make_key(prefix, pixel);
    for (std::size_t i = slot_of(key);; i = (i + 1) & mask) {
      const slot& s = slots_[i];
      if (s.generation != generation_) return -1;
      if (s.key == key) return s.code;
    }
  }

  // Takes the first stale slot without looking for an equal key; lzw_codes inserts a pair only
  // after find() has returned -1 for it.
  void insert(int prefix, int pixel, int code) {
    const std::uint32_t key = make_key(prefix, pixel);
    std::size_t i = slot_of(key);
    while (slots_[i].generation == generation_) i = (i + 1) & mask;
    slots_[i] = {generation_, key, static_cast<std::uint16_t>(code)};
  }

 private:
  // Four slots per possible code keeps the probes short.
  static constexpr std::size_t bits = 14;
  // Keeps probe indices in 0..16383 and wraps the search past the last slot.
  static constexpr std::size_t mask = (std::size_t{1} << bits) - 1;

  struct slot {
    std::uint32_t generation = 0;
    std::uint32_t key = 0;
    std::uint16_t code = 0;
  };

  // A prefix below 4096 needs 12 bits and a pixel below 256 needs 8, so each pair gets its own key
  // in the low 20 bits.
  static std::uint32_t make_key(int prefix, int pixel) {
    return (static_cast<std::uint32_t>(prefix) << 8) | static_cast<std::uint32_t>(pixel);
  }
  // Multiplies by an odd constant and keeps the top 14 bits of the 32-bit product, giving a slot
  // index of 0..16383.
  static std::size_t slot_of(std::uint32_t key) { return (key * 0x9E3779B1u) >> (32 - bits); }

  // Slots start at generation 0 while generation_ starts at 1, so a new dictionary is empty.
  std::vector<slot> slots_ = std::vector<slot>(std::size_t{1} << bits);
  std::uint32_t generation_ = 1;
};

struct packed_stream {
  bytes data;
  // finish() compares this with the byte count to tell whether the end code began before the last
  // byte.
  std::size_t last_code_bit = 0;  // bit offset at which the last code starts
};

packed_stream pack(const std::vector<int>& codes, int min_code_size, const std::vector<int>& widths) {
  // This accepts a minimum code size of 1, which the encoder in lzw_codes does not, so
  // hand-written codes can test it.
  if (min_code_size < 1 || min_code_size > 11) fail("minimum code size must be 1..11 to pack codes");
  if (!widths.empty() && widths.size() != codes.size()) fail("one width per code, or none");
  const int clear = 1 << min_code_size;
  const int end = clear + 1;

  packed_stream out;
  // At most 7 bits are left over between codes and a code is at most 16 bits wide, so 23 bits fit.
  std::uint32_t acc = 0;  // bits not yet written, the next one in bit 0
  int acc_bits = 0;
  std::size_t total_bits = 0;

  // With min_code_size 2: clear is 4, end is 5 and codes start 3 bits wide. The second data code
  // after a clear moves next to 7, and the third moves it to 8, which is 1 << 3, so the code after
  // that is 4 bits wide.
  int width = min_code_size + 1;
  int next = end + 1;  // the entry the decoder makes with its next code
  bool first = true;   // the next code follows a clear (or the start)
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    // A width of 0, or no widths at all, uses the width tracked by the rule, so overrides can be
    // given for just a few codes.
    const int w = widths.empty() || widths[i] == 0 ? width : widths[i];
    if (w < 1 || w > 16) fail("code width must be 1..16");
    if (code < 0 || code >= (1 << w)) fail("code " + std::to_string(code) + " does not fit in " + std::to_string(w) + " bits");
    // Recorded before the code is added, so it holds the bit where the last code starts.
    out.last_code_bit = total_bits;
    acc |= static_cast<std::uint32_t>(code) << acc_bits;
    acc_bits += w;
    total_bits += static_cast<std::size_t>(w);
    // Whole bytes leave least significant bit first; bits of an unfinished byte wait in acc for
    // the next code.
    while (acc_bits >= 8) {
      out.data.push_back(static_cast<std::uint8_t>(acc & 0xff));
      acc >>= 8;
      acc_bits -= 8;
    }

    // A clear resets the rule even when it was written with an overridden width.
    if (code == clear) {
      width = min_code_size + 1;
      next = end + 1;
      first = true;
    } else if (code == end) {
      // The decoder stops here; codes after it are packed by the same rules.
    } else if (first) {
      first = false;  // a first code makes no entry
    } else if (next < max_codes) {
      ++next;
      if (next >= (1 << width) && width < max_code_width) ++width;
    }
  }
  // The last partial byte goes out with its unused high bits zero.
  if (acc_bits > 0) out.data.push_back(static_cast<std::uint8_t>(acc & 0xff));
  return out;
}

// Applies the options that act on the packed bytes.
bytes finish(packed_stream stream, bool ends_with_end_code, const lzw_options& options) {
  // Edited in place, then moved out at the end.
  bytes& data = stream.data;
  // The last byte holds nothing but end code bits when the end code starts
  // in an earlier byte; those are its high bits, zero when the code is wider
  // than min_code_size + 1.
  if (options.drop_last_zero_byte && ends_with_end_code && !data.empty() &&
      stream.last_code_bit < 8 * (data.size() - 1) && data.back() == 0)
    data.pop_back();
  // Applied after the drop, and only when it makes the data shorter; a limit at or above the size
  // keeps every byte.
  if (options.truncate_data >= 0 && static_cast<std::size_t>(options.truncate_data) < data.size())
    data.resize(static_cast<std::size_t>(options.truncate_data));
  return std::move(stream.data);
}

// Rows are copied in the order interlace_order gives, so a picture of height 5 is stored as rows
// 0, 4, 2, 1, 3.
std::vector<std::uint8_t> interlace_rows(const std::vector<std::uint8_t>& pixels, int width, int height) {
  if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    fail("an interlaced image needs exactly width * height pixels");
  std::vector<std::uint8_t> out;
  out.reserve(pixels.size());
  for (int row : interlace_order(height)) {
    auto from = pixels.begin() + static_cast<std::ptrdiff_t>(row) * width;
    out.insert(out.end(), from, from + width);
  }
  return out;
}

// splitmix64: a small generator whose output is the same everywhere, unlike
// the standard distributions.
class random_source {
 public:
  // The same seed always gives the same sequence, which keeps pattern_pixels the same on every
  // platform.
  explicit random_source(unsigned seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // n must be positive; pattern_pixels only passes colours of at least 1, and passes w and h only
  // inside a loop that needs both above 0.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

}  // namespace

// ---------------------------------------------------------------- pixels

char index_char(int i) {
  // 62 characters in all: indices 0..61 map one to one, and anything else shows as '?'.
  if (i >= 0 && i < 10) return static_cast<char>('0' + i);
  if (i >= 10 && i < 36) return static_cast<char>('a' + (i - 10));
  if (i >= 36 && i < 62) return static_cast<char>('A' + (i - 36));
  return '?';
}

// The inverse of index_char for the 62 characters; every other character gives -1.
int char_index(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 36;
  return -1;
}

std::vector<std::uint8_t> parse_pixels(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size());
  for (char c : text) {
    // Whitespace is skipped, so a picture can be written in rows across several string pieces.
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
    const int i = char_index(c);
    if (i < 0) fail(std::string("no pixel index for character '") + c + "'");
    out.push_back(static_cast<std::uint8_t>(i));
  }
  return out;
}

std::string canvas_string(const std::vector<std::uint8_t>& pixels, int w, int h) {
  std::string out;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
      // A pixel vector too short shows '.' for the missing pixels; pixels beyond w * h are not
      // shown.
      out += i < pixels.size() ? index_char(pixels[i]) : '.';
    }
    out += '\n';
  }
  return out;
}

std::vector<rgb> distinct_palette(int n) {
  // 512 is 8 levels to the power of 3 components, so every colour differs from every other.
  if (n < 0 || n > 512) fail("distinct_palette takes 0..512 colours");
  // 8 levels of each component, spread over 0..255: they differ in their
  // top 3 bits, so they survive any cut to 5 or 6 bits.
  std::vector<rgb> out;
  for (int i = 0; i < n; ++i) {
    auto level = [](int l) { return static_cast<std::uint8_t>(l * 255 / 7); };
    // Bits 0-2 of i pick red, bits 3-5 green and bits 6-8 blue; i = 10 gives red level 2 (72),
    // green level 1 (36) and blue 0.
    out.push_back({level(i & 7), level((i >> 3) & 7), level((i >> 6) & 7)});
  }
  return out;
}

std::vector<std::uint8_t> pattern_pixels(int w, int h, int colours, unsigned seed, pattern kind) {
  if (w < 0 || h < 0) fail("negative picture size");
  if (colours < 1 || colours > 256) fail("colours must be 1..256");
  const std::size_t width = static_cast<std::size_t>(w);
  // Pixels start at 0, so a 0 x h or w x 0 picture is an empty vector for every kind.
  std::vector<std::uint8_t> out(width * static_cast<std::size_t>(h), 0);
  random_source rng(seed);
  auto at = [&](int x, int y) -> std::uint8_t& { return out[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)]; };

  switch (kind) {
    case pattern::noise:
      for (auto& p : out) p = static_cast<std::uint8_t>(rng.below(colours));
      break;
    case pattern::bands: {
      // With w = 8, colours = 4 and shift 1, columns 0-1 get 1, 2-3 get 2, 4-5 get 3 and 6-7 get
      // 0.
      const int shift = rng.below(colours);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) at(x, y) = static_cast<std::uint8_t>((x * colours / w + shift) % colours);
      break;
    }
    case pattern::solid:
      std::fill(out.begin(), out.end(), static_cast<std::uint8_t>(rng.below(colours)));
      break;
    case pattern::shapes: {
      // A sky of a few horizontal bands, then flat circles and boxes.
      const int bands = std::min(colours, 4);
      const int base = rng.below(colours);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) at(x, y) = static_cast<std::uint8_t>((base + y * bands / h) % colours);
      // Draws 3 to 8 shapes. The draws follow a fixed order, so a seed always gives the same
      // picture.
      const int count = 3 + rng.below(6);
      for (int s = 0; s < count && w > 0 && h > 0; ++s) {
        const auto colour = static_cast<std::uint8_t>(rng.below(colours));
        const int cx = rng.below(w), cy = rng.below(h);
        // The radius runs from 1 to a quarter of the shorter side, and is at least 1 for tiny
        // pictures.
        const int r = 1 + rng.below(std::max(1, std::min(w, h) / 4));
        const bool circle = rng.below(2) == 0;
        // The square around the centre is clipped to the picture; a circle keeps only the points
        // within r of the centre.
        for (int y = std::max(0, cy - r); y < std::min(h, cy + r + 1); ++y)
          for (int x = std::max(0, cx - r); x < std::min(w, cx + r + 1); ++x)
            if (!circle || (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) at(x, y) = colour;
      }
      break;
    }
  }
  return out;
}

// ---------------------------------------------------------------- LZW

int min_code_size_for(const std::vector<std::uint8_t>& pixels) {
  // A highest index of 5: 1 << 2 is 4, which is not above 5, so the size grows to 3; 8 is above 5,
  // so the result is 3. An empty picture gives 2.
  const int highest = pixels.empty() ? 0 : *std::max_element(pixels.begin(), pixels.end());
  int size = 2;
  while ((1 << size) <= highest) ++size;
  return size;
}

std::vector<int> lzw_codes(const std::vector<std::uint8_t>& pixels, int min_code_size,
                           const lzw_options& options) {
  // Codes of up to 12 bits need a minimum size of at most 11.
  if (min_code_size < 2 || min_code_size > 11) fail("the encoder takes a minimum code size of 2..11");
  const int clear = 1 << min_code_size;
  const int end = clear + 1;
  // A pixel of clear or above would collide with the clear and end codes.
  for (std::uint8_t p : pixels)
    if (p >= clear) fail("pixel " + std::to_string(p) + " needs a larger minimum code size");

  // Sorted, so the order of clear_at does not matter and each entry is sent once it is due.
  std::vector<std::size_t> clear_at = options.clear_at;
  std::sort(clear_at.begin(), clear_at.end());
  std::size_t next_clear_at = 0;

  std::vector<int> out;
  dictionary table;
  int next = end + 1;  // code of the next entry
  std::size_t data_codes = 0;
  std::size_t since_clear = 0;

  auto send_clear = [&] {
    out.push_back(clear);
    table.clear();
    next = end + 1;
    since_clear = 0;
  };
  // Sends the clear codes due after `data_codes` codes; true if any was.
  auto requested_clears = [&] {
    bool sent = false;
    // Every clear due at the current data-code count is sent, so a repeated n sends as many
    // clears.
    while (next_clear_at < clear_at.size() && clear_at[next_clear_at] <= data_codes) {
      send_clear();
      ++next_clear_at;
      sent = true;
    }
    if (options.clear_every > 0 && since_clear >= static_cast<std::size_t>(options.clear_every)) {
      send_clear();
      sent = true;
    }
    return sent;
  };
  auto send_data = [&](int code) {
    out.push_back(code);
    ++data_codes;
    ++since_clear;
  };

  // The leading clear is separate from a clear_at entry of 0, so both give two clears in a row.
  if (options.leading_clear) out.push_back(clear);
  requested_clears();
  if (!pixels.empty()) {
    int prefix = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
      const int pixel = pixels[i];
      // Extends the current string while the table knows it; the longest match is sent once find()
      // fails.
      const int found = table.find(prefix, pixel);
      if (found >= 0) {
        prefix = found;
        continue;
      }
      send_data(prefix);
      // A clear sent now drops the entry prefix + pixel: the decoder, which
      // makes each entry one code later, never makes it either.
      if (!requested_clears() && next < max_codes) {
        table.insert(prefix, pixel, next++);
        // With the 4096th entry made, a clear follows at once unless keep_full_table is set. In
        // that case next stays at 4096 and no further entries are made.
        if (next == max_codes && !options.keep_full_table) send_clear();
      }
      prefix = pixel;
    }
    // The last string has no successor, so it is sent after the loop, followed by any clears then
    // due.
    send_data(prefix);
    requested_clears();
  }
  // With end_code off, the stream ends with the last data code or clear.
  if (options.end_code) out.push_back(end);
  return out;
}

bytes pack_codes(const std::vector<int>& codes, int min_code_size, const std::vector<int>& widths) {
  return pack(codes, min_code_size, widths).data;
}

bytes lzw_encode(const std::vector<std::uint8_t>& pixels, int min_code_size, const lzw_options& options) {
  // The end code flag lets finish() consider drop_last_zero_byte only when an end code is really
  // last.
  return finish(pack(lzw_codes(pixels, min_code_size, options), min_code_size, {}), options.end_code, options);
}

bytes sub_blocks(const bytes& data, int size, bool terminator) {
  // Each sub-block starts with one length byte, so 255 is the most it can say.
  if (size < 1 || size > 255) fail("sub-block size must be 1..255");
  bytes out;
  out.reserve(data.size() + data.size() / static_cast<std::size_t>(size) + 2);
  // 300 bytes at size 255 become a block of 255 and one of 45; empty data gives only the
  // terminator, when one is asked for.
  for (std::size_t at = 0; at < data.size(); at += static_cast<std::size_t>(size)) {
    const std::size_t n = std::min(static_cast<std::size_t>(size), data.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  if (terminator) out.push_back(0);
  return out;
}

// A height of 10 gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9; a height of 0 or less gives no rows.
std::vector<int> interlace_order(int height) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(std::max(height, 0)));
  const int starts[] = {0, 4, 2, 1};
  const int steps[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int row = starts[pass]; row < height; row += steps[pass]) rows.push_back(row);
  return rows;
}

// ---------------------------------------------------------------- blocks

image::image(std::uint16_t w, std::uint16_t h, std::string_view pixel_text)
    : image(0, 0, w, h, parse_pixels(pixel_text)) {}

// All the constructors end in the five-argument one, and a pixel string is parsed first, so a bad
// character throws before anything is built.
image::image(std::uint16_t w, std::uint16_t h, std::vector<std::uint8_t> pixel_indices)
    : image(0, 0, w, h, std::move(pixel_indices)) {}

image::image(std::uint16_t l, std::uint16_t t, std::uint16_t w, std::uint16_t h, std::string_view pixel_text)
    : image(l, t, w, h, parse_pixels(pixel_text)) {}

image::image(std::uint16_t l, std::uint16_t t, std::uint16_t w, std::uint16_t h,
             std::vector<std::uint8_t> pixel_indices)
    : left(l), top(t), width(w), height(h), pixels(std::move(pixel_indices)) {}

gif_writer& gif_writer::signature(std::string_view text) {
  signature_ = text;
  return *this;
}

gif_writer& gif_writer::screen(std::uint16_t width, std::uint16_t height) {
  width_ = width;
  height_ = height;
  return *this;
}

// Called only for its throw on more than 256 colours; the field is computed again in build().
gif_writer& gif_writer::global_colours(std::vector<rgb> colours) {
  size_field_for(colours.size());  // rejects a table too big
  global_ = std::move(colours);
  return *this;
}

gif_writer& gif_writer::global_size_field(int field) {
  if (field < 0 || field > 7) fail("colour table size field must be 0..7");
  global_size_field_ = field;
  return *this;
}

gif_writer& gif_writer::screen_packed(std::uint8_t packed) {
  screen_packed_ = packed;
  return *this;
}

gif_writer& gif_writer::background(std::uint8_t index) {
  background_ = index;
  return *this;
}

gif_writer& gif_writer::aspect(std::uint8_t ratio) {
  aspect_ = ratio;
  return *this;
}

// The values are checked here because they are packed into single bytes below.
gif_writer& gif_writer::gce(const graphic_control& c) {
  if (c.disposal < 0 || c.disposal > 7) fail("disposal method must be 0..7");
  if (c.transparent < -1 || c.transparent > 255) fail("transparent index must be -1..255");
  if (c.block_size < 0 || c.block_size > 255) fail("block size must be 0..255");
  if (c.transparent_byte < -1 || c.transparent_byte > 255) fail("transparent byte must be -1..255");
  // Disposal goes in bits 2-4, user input in bit 1 and the transparency flag in bit 0; disposal 2
  // with transparent 3 gives 9.
  const int packed = (c.disposal << 2) | (c.user_input ? 2 : 0) | (c.transparent >= 0 ? 1 : 0);
  // transparent_byte overrides the index byte; with the flag clear and no override, the byte is 0.
  const int index = c.transparent_byte >= 0 ? c.transparent_byte : std::max(c.transparent, 0);
  bytes fields{static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(c.delay & 0xff),
               static_cast<std::uint8_t>(c.delay >> 8), static_cast<std::uint8_t>(index)};
  // A block size below 4 cuts the fields; one above 4 pads them with zeros.
  fields.resize(static_cast<std::size_t>(c.block_size), 0);
  body_.insert(body_.end(), {0x21, 0xF9, static_cast<std::uint8_t>(c.block_size)});
  append(body_, fields);
  // The zero-length sub-block that ends the extension.
  body_.push_back(0);
  return *this;
}

gif_writer& gif_writer::gce(std::uint16_t delay, int transparent, int disposal) {
  graphic_control c;
  c.delay = delay;
  c.transparent = transparent;
  c.disposal = disposal;
  return gce(c);
}

gif_writer& gif_writer::comment(std::string_view text) {
  body_.insert(body_.end(), {0x21, 0xFE});
  // Text longer than 255 bytes is split over several sub-blocks.
  append(body_, sub_blocks(bytes(text.begin(), text.end())));
  return *this;
}

gif_writer& gif_writer::application(std::string_view identifier, const std::vector<bytes>& blocks) {
  // GIF89a, Application Extension: the identifier and authentication code
  // form the first sub-block, the application's data the ones after it.
  std::vector<bytes> all{bytes(identifier.begin(), identifier.end())};
  all.insert(all.end(), blocks.begin(), blocks.end());
  return extension(0xFF, all);
}

gif_writer& gif_writer::netscape_loop(std::uint16_t loops) {
  // One sub-block: the byte 1, then the loop count low byte first.
  return application("NETSCAPE2.0", {{1, static_cast<std::uint8_t>(loops & 0xff), static_cast<std::uint8_t>(loops >> 8)}});
}

gif_writer& gif_writer::text(const plain_text& t) {
  // The first sub-block has 12 bytes: four 16-bit grid fields, then the cell and colour bytes.
  body_.insert(body_.end(), {0x21, 0x01, 12});
  put16(body_, t.left);
  put16(body_, t.top);
  put16(body_, t.width);
  put16(body_, t.height);
  body_.insert(body_.end(), {t.cell_width, t.cell_height, t.foreground, t.background});
  append(body_, sub_blocks(bytes(t.text.begin(), t.text.end())));
  return *this;
}

gif_writer& gif_writer::extension(std::uint8_t label, const std::vector<bytes>& blocks) {
  body_.insert(body_.end(), {0x21, label});
  for (const bytes& b : blocks) {
    // The length byte could not say more than 255.
    if (b.size() > 255) fail("a sub-block holds at most 255 bytes");
    body_.push_back(static_cast<std::uint8_t>(b.size()));
    append(body_, b);
  }
  body_.push_back(0);
  return *this;
}

gif_writer& gif_writer::add(const gif_test::image& img) {
  // Negative overrides mean that the value is computed, so only the upper bound needs checking
  // here.
  if (img.packed > 255 || img.min_code_size_byte > 255) fail("a byte override above 255");
  bytes out{0x2C};
  put16(out, img.left);
  put16(out, img.top);
  put16(out, img.width);
  put16(out, img.height);
  int packed = img.packed;
  if (packed < 0) {
    // 0x40 is the interlace flag, 0x80 the local table flag, and the low 3 bits the table's size
    // field. A packed override skips this, but the rows are still interlaced and any local table
    // is still written.
    packed = img.interlaced ? 0x40 : 0;
    if (img.local_colours) packed |= 0x80 | table_field(*img.local_colours, img.local_size_field);
  }
  out.push_back(static_cast<std::uint8_t>(packed));
  if (img.local_colours) append(out, colour_table(*img.local_colours, img.local_size_field));

  // Raw codes default to 2; an explicit size outside 2..11 throws in lzw_codes, while raw codes
  // take 1..11 in pack().
  const int code_size = img.min_code_size >= 0 ? img.min_code_size
                        : img.codes         ? 2
                                            : min_code_size_for(img.pixels);
  out.push_back(static_cast<std::uint8_t>(img.min_code_size_byte >= 0 ? img.min_code_size_byte : code_size));

  if (img.raw_data) {
    append(out, *img.raw_data);
  } else {
    bytes data;
    if (img.codes) {
      // The end code is (1 << code_size) + 1; only a stream that ends with it may lose its last
      // zero byte.
      const bool ends_with_end = !img.codes->empty() && img.codes->back() == (1 << code_size) + 1;
      data = finish(pack(*img.codes, code_size, img.code_widths), ends_with_end, img.lzw);
    } else if (img.interlaced) {
      data = lzw_encode(interlace_rows(img.pixels, img.width, img.height), code_size, img.lzw);
    } else {
      data = lzw_encode(img.pixels, code_size, img.lzw);
    }
    // Encoded data always gets sub-blocks and a terminator; raw_data above takes neither.
    append(out, sub_blocks(data, img.lzw.sub_block_size));
  }
  append(body_, out);
  return *this;
}

gif_writer& gif_writer::raw(const bytes& data) {
  append(body_, data);
  return *this;
}

gif_writer& gif_writer::trailer(bool present) {
  trailer_ = present;
  return *this;
}

gif_writer& gif_writer::truncate(std::size_t n) {
  truncate_ = n;
  return *this;
}

bytes gif_writer::build() const {
  bytes out;
  // Reserves room for the signature, the 7-byte screen descriptor, the largest global table, the
  // body and the trailer.
  out.reserve(signature_.size() + 7 + 768 + body_.size() + 1);
  append(out, signature_);
  put16(out, width_);
  put16(out, height_);
  int packed = screen_packed_;
  if (packed < 0) {
    // 0x70: with no global table only the colour resolution bits are set.
    packed = 7 << 4;  // colour resolution: 8 bits a component
    if (global_) packed |= 0x80 | table_field(*global_, global_size_field_);
  }
  out.insert(out.end(), {static_cast<std::uint8_t>(packed), background_, aspect_});
  if (global_) append(out, colour_table(*global_, global_size_field_));
  append(out, body_);
  if (trailer_) out.push_back(0x3B);
  // Cutting happens last, so it can also remove the trailer and any block.
  if (truncate_ && *truncate_ < out.size()) out.resize(*truncate_);
  return out;
}

// ---------------------------------------------------------------- files

void write_file(const std::string& path, const bytes& contents) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  // Closing before the check makes a failed flush show up in the stream state.
  file.close();
  if (!file) throw std::runtime_error("gif_writer: cannot write " + path);
}

temp_file::temp_file(const bytes& contents, std::string_view suffix) {
  std::string name = (std::filesystem::temp_directory_path() / "gifanim-test-XXXXXX").string();
  name += suffix;
  // mkstemps creates the file with a name no one else holds.
  const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) throw std::runtime_error("gif_writer: cannot create a temporary file");
  // Only the name is needed; write_file opens the file again by its path.
  close(fd);
  path_ = std::move(name);
  try {
    write_file(path_, contents);
  } catch (...) {
    // The empty file is removed so that a failed write leaves nothing behind.
    std::remove(path_.c_str());
    throw;
  }
}

temp_file::~temp_file() {
  // A moved-from object has an empty path and removes nothing.
  if (!path_.empty()) std::remove(path_.c_str());
}

// The source's path is emptied, so only the new owner removes the file.
temp_file::temp_file(temp_file&& other) noexcept : path_(std::exchange(other.path_, {})) {}

temp_file& temp_file::operator=(temp_file&& other) noexcept {
  if (this != &other) {
    // The file this object owned is removed before it takes the other's.
    if (!path_.empty()) std::remove(path_.c_str());
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

}  // namespace gif_test
