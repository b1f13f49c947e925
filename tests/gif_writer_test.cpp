// gif_writer_test.cpp: tests of the fixture writer itself: exact bytes of
// small files worked out by hand from the GIF89a format, and LZW round trips
// through a plain reference decoder written here for that purpose only.
#include "gif_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using gif_test::bytes;

// ---------------------------------------------------------------- reference decoder

struct decoded {
  std::vector<std::uint8_t> pixels;
  bool saw_end = false;
  std::vector<int> codes;  // every code read, clear and end codes included
};

// LZW decoding as the format describes it, with the table as a list of
// strings. Codes are read LSB first; bits past the data read as zero, but a
// code must start inside it. Throws on any code that names no string.
decoded reference_decode(const bytes& data, int min_code_size) {
  const int clear = 1 << min_code_size;
  const int end = clear + 1;
  std::vector<bytes> table;
  int width = 0;
  auto reset = [&] {
    table.clear();
    for (int i = 0; i < clear; ++i) table.push_back({static_cast<std::uint8_t>(i)});
    table.emplace_back();  // clear
    table.emplace_back();  // end
    width = min_code_size + 1;
  };
  reset();

  decoded out;
  std::size_t bit = 0;
  int previous = -1;
  while (bit < data.size() * 8) {
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit)
      if (bit / 8 < data.size() && (data[bit / 8] >> (bit % 8)) & 1) code |= 1 << i;
    out.codes.push_back(code);
    if (code == clear) {
      reset();
      previous = -1;
      continue;
    }
    if (code == end) {
      out.saw_end = true;
      break;
    }
    bytes string;
    if (previous < 0) {
      if (code >= clear) throw std::runtime_error("first code after a clear is no pixel");
      string = table[static_cast<std::size_t>(code)];
    } else {
      bytes added = table[static_cast<std::size_t>(previous)];
      if (code < static_cast<int>(table.size())) {
        string = table[static_cast<std::size_t>(code)];
        added.push_back(string.at(0));
      } else if (code == static_cast<int>(table.size())) {
        added.push_back(added.at(0));
        string = added;
      } else {
        throw std::runtime_error("code " + std::to_string(code) + " names no string");
      }
      if (table.size() < 4096) {
        table.push_back(added);
        if (table.size() == (std::size_t{1} << width) && width < 12) ++width;
      }
    }
    out.pixels.insert(out.pixels.end(), string.begin(), string.end());
    previous = code;
  }
  return out;
}

// The data bytes of the sub-blocks starting at file[at], joined.
bytes unblock(const bytes& file, std::size_t at) {
  bytes out;
  while (at < file.size() && file[at] != 0) {
    const std::size_t n = file[at++];
    if (at + n > file.size()) throw std::runtime_error("sub-block runs past the end");
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
               file.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  return out;
}

bytes text_bytes(std::string_view s) { return bytes(s.begin(), s.end()); }

bytes concat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// "GIF89a", a 0x0 screen with no colour table, colour resolution 8 bits.
const bytes plain_header = concat({text_bytes("GIF89a"), {0, 0, 0, 0, 0x70, 0, 0}});

// ---------------------------------------------------------------- exact bytes

struct exact_case {
  const char* name;
  std::function<void(gif_test::gif_writer&)> make;
  bytes expected;
};

gif_test::image with(gif_test::image img, const std::function<void(gif_test::image&)>& change) {
  change(img);
  return img;
}

TEST(GifWriter, WritesExactBytes) {
  const exact_case cases[] = {
      {"tiny file",
       [](gif_test::gif_writer& w) {
         w.screen(2, 2).global_colours({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
         w.gce(10, 2, 2);
         w.add({2, 2, "01 10"});
       },
       concat({text_bytes("GIF89a"),
               // screen 2x2; table flag, 8-bit resolution, size field 1
               // (3 colours padded to 4); background 0; aspect 0
               {2, 0, 2, 0, 0xF1, 0, 0},
               {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0},
               // GCE: disposal 2 << 2 | transparent flag, delay 10, index 2
               {0x21, 0xF9, 4, 0x09, 10, 0, 2, 0},
               {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0},
               // Pixels 0 1 1 0, minimum code size 2 (clear 4, end 5):
               //   clear         4  3 bits  (width 3 after a clear)
               //   "0"           0  3 bits  first code: no entry
               //   "1"           1  3 bits  entry 6 = "01"
               //   "1"           1  3 bits  entry 7 = "11"; the next entry
               //                            is 8 = 1 << 3, so width 4
               //   "0"           0  4 bits  entry 8 = "10"
               //   end           5  4 bits
               // LSB first: 100 000 100 100 0000 1010 (bit 0 leftmost)
               //   = bits 2, 6, 9, 16, 18 -> 0x44 0x02 0x05
               {2, 3, 0x44, 0x02, 0x05, 0},
               {0x3B}})},
      {"header and screen knobs",
       [](gif_test::gif_writer& w) {
         w.signature("GIF87a").screen(0x0201, 0x0403).background(5).aspect(49);
         w.global_colours({{1, 2, 3}}).global_size_field(1);  // says 4 colours, holds 1
         w.trailer(false);
       },
       concat({text_bytes("GIF87a"), {1, 2, 3, 4, 0xF1, 5, 49, 1, 2, 3}})},
      {"packed override, stray bytes, truncation",
       [](gif_test::gif_writer& w) { w.signature("XIF12x").screen_packed(0x80).raw({0xAB, 0xCD}).truncate(14); },
       concat({text_bytes("XIF12x"), {0, 0, 0, 0, 0x80, 0, 0, 0xAB}})},
      {"extensions",
       [](gif_test::gif_writer& w) {
         w.comment("hi").netscape_loop(0x0102).extension(0x99, {{1, 2}, {3}});
         gif_test::plain_text t;
         t.left = 1;
         t.top = 2;
         t.width = 0x0103;
         t.height = 4;
         t.text = "ok";
         w.text(t);
       },
       concat({plain_header,
               {0x21, 0xFE, 2, 'h', 'i', 0},
               {0x21, 0xFF, 11}, text_bytes("NETSCAPE2.0"), {3, 1, 0x02, 0x01, 0},
               {0x21, 0x99, 2, 1, 2, 1, 3, 0},
               {0x21, 0x01, 12, 1, 0, 2, 0, 3, 1, 4, 0, 8, 8, 1, 0, 2, 'o', 'k', 0},
               {0x3B}})},
      {"graphic control knobs",
       [](gif_test::gif_writer& w) {
         gif_test::graphic_control c;
         c.delay = 0x0201, c.disposal = 7, c.user_input = true, c.block_size = 6, c.transparent_byte = 9;
         w.gce(c);
         c.block_size = 3, c.transparent = 4, c.disposal = 1, c.user_input = false;
         w.gce(c);
       },
       concat({plain_header,
               {0x21, 0xF9, 6, 0x1E, 0x01, 0x02, 9, 0, 0, 0},  // 7 << 2 | user input
               {0x21, 0xF9, 3, 0x05, 0x01, 0x02, 0},          // cut after the delay
               {0x3B}})},
      {"image knobs",
       [](gif_test::gif_writer& w) {
         // One pixel of index 2 in an interlaced image with a 3-colour local
         // table: codes clear 4, 2, end 5, all 3 bits: bits 2, 4, 6, 8.
         w.add(with({0x0102, 3, 1, 1, "2"}, [](gif_test::image& i) {
           i.local_colours = std::vector<gif_test::rgb>{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
           i.interlaced = true;
         }));
         // Overridden table size, packed byte and minimum code size byte,
         // with raw data.
         w.add(with({1, 1, ""}, [](gif_test::image& i) {
           i.local_colours = std::vector<gif_test::rgb>{{7, 8, 9}};
           i.local_size_field = 7;
           i.min_code_size_byte = 12;
           i.raw_data = bytes{3, 0xFF};
         }));
         w.add(with({1, 1, ""}, [](gif_test::image& i) { i.packed = 0x3F; }));
       },
       concat({plain_header,
               {0x2C, 2, 1, 3, 0, 1, 0, 1, 0, 0xC1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0},
               {2, 2, 0x54, 0x01, 0},
               {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x87, 7, 8, 9, 12, 3, 0xFF},
               // no pixels: clear 4, end 5 -> 100 101 -> 0x2C
               {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x3F, 2, 1, 0x2C, 0},
               {0x3B}})},
  };
  for (const exact_case& c : cases) {
    SCOPED_TRACE(c.name);
    gif_test::gif_writer w;
    c.make(w);
    EXPECT_EQ(w.build(), c.expected);
  }
}

// ---------------------------------------------------------------- code packing

TEST(GifWriter, PacksRawCodesWithTheDecodersWidths) {
  struct packing_case {
    const char* name;
    std::vector<int> codes;
    int min_code_size;
    std::vector<int> widths;
    bytes expected;
  };
  const packing_case cases[] = {
      // As in the tiny file: width 3, then 4 once entry 8 is next.
      {"growth", {4, 0, 1, 1, 0, 5}, 2, {}, {0x44, 0x02, 0x05}},
      // 4:3 0:3 1:3 1:3 (now 4 wide) clear:4 (back to 3) 0:3 end:3
      // bits 2, 6, 9, 14, 19, 21
      {"clear resets the width", {4, 0, 1, 1, 4, 0, 5}, 2, {}, {0x44, 0x42, 0x28}},
      // 4 in 3 bits, 1 forced to 5 bits (bits 3-7), end in 3 bits (8-10)
      {"explicit width", {4, 1, 5}, 2, {0, 5, 0}, {0x0C, 0x05}},
      // Codes after an end code and a code naming no string pack as usual:
      // 4, 7, 5, 6 in 3 bits each: bits 2, 3-5, 6 and 8, 10-11
      {"past the end", {4, 7, 5, 6}, 2, {}, {0x7C, 0x0D}},
  };
  for (const packing_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gif_test::pack_codes(c.codes, c.min_code_size, c.widths), c.expected);
  }
  EXPECT_THROW(gif_test::pack_codes({8}, 2), std::invalid_argument);  // 8 needs 4 bits
}

// ---------------------------------------------------------------- LZW round trips

int count_code(const std::vector<int>& codes, int code) {
  return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

TEST(GifWriter, LzwRoundTrips) {
  using gif_test::pattern;
  using gif_test::pattern_pixels;
  struct lzw_case {
    const char* name;
    std::vector<std::uint8_t> pixels;
    int min_code_size;
    gif_test::lzw_options options;
  };
  auto opts = [](const std::function<void(gif_test::lzw_options&)>& set) {
    gif_test::lzw_options o;
    set(o);
    return o;
  };
  const lzw_case cases[] = {
      {"no pixels", {}, 2, {}},
      {"one pixel", {3}, 2, {}},
      {"string made from itself (KwKwK)", std::vector<std::uint8_t>(10, 1), 2, {}},
      {"4095 pixels of one colour", pattern_pixels(4095, 1, 4, 1, pattern::solid), 2, {}},
      {"long single-colour strings", pattern_pixels(1280, 720, 4, 2, pattern::solid), 2, {}},
      {"noise, 4 colours", pattern_pixels(64, 64, 4, 3, pattern::noise), 2, {}},
      {"noise, 1280x720 in 256 colours", pattern_pixels(1280, 720, 256, 4, pattern::noise), 8, {}},
      {"shapes", pattern_pixels(320, 200, 32, 5, pattern::shapes), 5, {}},
      {"bands", pattern_pixels(320, 200, 200, 6, pattern::bands), 8, {}},
      {"codes 12 bits wide from the start", pattern_pixels(100, 100, 7, 7, pattern::noise), 11, {}},
      {"no leading clear", pattern_pixels(64, 64, 16, 8, pattern::noise), 4,
       opts([](auto& o) { o.leading_clear = false; })},
      {"clear after every code", pattern_pixels(30, 30, 4, 9, pattern::noise), 2,
       opts([](auto& o) { o.clear_every = 1; })},
      {"clear every 300 codes", pattern_pixels(200, 200, 64, 10, pattern::noise), 6,
       opts([](auto& o) { o.clear_every = 300; })},
      {"clears at chosen places, some in a row", pattern_pixels(50, 50, 16, 11, pattern::noise), 4,
       opts([](auto& o) { o.clear_at = {0, 0, 5, 5, 5, 300}; })},
      {"full table kept, noise", pattern_pixels(400, 400, 256, 12, pattern::noise), 8,
       opts([](auto& o) { o.keep_full_table = true; })},
      {"full table kept, long strings", pattern_pixels(1280, 720, 2, 13, pattern::solid), 2,
       opts([](auto& o) { o.keep_full_table = true; })},
      {"no end code", pattern_pixels(40, 40, 16, 14, pattern::noise), 4,
       opts([](auto& o) { o.end_code = false; })},
  };
  for (const lzw_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> codes = gif_test::lzw_codes(c.pixels, c.min_code_size, c.options);
    const bytes data = gif_test::lzw_encode(c.pixels, c.min_code_size, c.options);
    EXPECT_EQ(data, gif_test::pack_codes(codes, c.min_code_size));
    const decoded d = reference_decode(data, c.min_code_size);
    EXPECT_EQ(d.saw_end, c.options.end_code);
    if (c.options.end_code) {
      EXPECT_EQ(d.pixels, c.pixels);
      EXPECT_EQ(d.codes, codes);  // every code read back at the width it was written
    } else {
      // The padding bits of the last byte may read as one more code.
      ASSERT_LE(d.codes.size(), codes.size() + 1);
      ASSERT_GE(d.pixels.size(), c.pixels.size());
      EXPECT_EQ(std::vector<std::uint8_t>(d.pixels.begin(), d.pixels.begin() + static_cast<std::ptrdiff_t>(c.pixels.size())),
                c.pixels);
    }
  }
}

TEST(GifWriter, PutsClearAndEndCodesWhereAsked) {
  struct placement_case {
    const char* name;
    const char* pixels;
    std::function<void(gif_test::lzw_options&)> set;
    std::vector<int> expected;  // minimum code size 2: clear 4, end 5
  };
  const placement_case cases[] = {
      // Distinct pixels give one data code each.
      {"after 0 and 2 data codes", "0123",
       [](auto& o) {
         o.leading_clear = false;
         o.clear_at = {2, 0};
       },
       {4, 0, 1, 4, 2, 3, 5}},
      {"repeated position", "01", [](auto& o) { o.clear_at = {1, 1}; }, {4, 0, 4, 4, 1, 5}},
      // Every 3 data codes, counted again from each clear; the table restarts
      // so "01" is sent as 0 and 1 the second time.
      {"every 3 codes", "012301", [](auto& o) { o.clear_every = 3; }, {4, 0, 1, 2, 4, 3, 0, 1, 4, 5}},
      {"bare", "0000", [](auto& o) { o.leading_clear = false, o.end_code = false; }, {0, 6, 0}},
  };
  for (const placement_case& c : cases) {
    SCOPED_TRACE(c.name);
    gif_test::lzw_options o;
    c.set(o);
    EXPECT_EQ(gif_test::lzw_codes(gif_test::parse_pixels(c.pixels), 2, o), c.expected);
  }
}

TEST(GifWriter, FullTableClearsUnlessKept) {
  // 256-colour noise fills the 4096-entry table about every 3800 codes.
  const auto pixels = gif_test::pattern_pixels(200, 200, 256, 21, gif_test::pattern::noise);
  gif_test::lzw_options keep;
  keep.keep_full_table = true;
  const std::vector<int> usual = gif_test::lzw_codes(pixels, 8);
  const std::vector<int> kept = gif_test::lzw_codes(pixels, 8, keep);

  EXPECT_GE(count_code(usual, 256), 3);  // the leading clear and one per fill
  EXPECT_LT(*std::max_element(usual.begin(), usual.end()), 4095);  // cleared before use
  EXPECT_EQ(count_code(kept, 256), 1);  // the leading clear only
  EXPECT_GT(kept.size(), 2u * 4096u);   // long past the fill
  EXPECT_EQ(reference_decode(gif_test::pack_codes(usual, 8), 8).pixels, pixels);
  EXPECT_EQ(reference_decode(gif_test::pack_codes(kept, 8), 8).pixels, pixels);
}

TEST(GifWriter, DropsALastByteOfZeroEndCodeBitsOnRequest) {
  gif_test::lzw_options quirk;
  quirk.drop_last_zero_byte = true;
  gif_test::lzw_options quirk_no_clear = quirk;
  quirk_no_clear.leading_clear = false;
  gif_test::lzw_options no_clear;
  no_clear.leading_clear = false;
  const auto pixels = gif_test::parse_pixels("0110");

  // Without a leading clear: 0:3 1:3 1:3 (now 4 wide) 0:4, end 5 from bit 13:
  // bits 3, 6, 13, 15 -> 0x48 0xA0, and the end code's zero top bit alone in
  // a third byte 0x00, which the quirk leaves out.
  EXPECT_EQ(gif_test::lzw_encode(pixels, 2, no_clear), (bytes{0x48, 0xA0, 0x00}));
  EXPECT_EQ(gif_test::lzw_encode(pixels, 2, quirk_no_clear), (bytes{0x48, 0xA0}));
  // With the leading clear the end code lies whole in the last byte: kept.
  EXPECT_EQ(gif_test::lzw_encode(pixels, 2, quirk), (bytes{0x44, 0x02, 0x05}));

  // Wherever it applies, reading the missing bits as zero still finds the end.
  int dropped = 0;
  for (unsigned seed = 0; seed < 40; ++seed) {
    const auto px = gif_test::pattern_pixels(9, 7, 8, seed, gif_test::pattern::noise);
    const bytes full = gif_test::lzw_encode(px, 3);
    const bytes cut = gif_test::lzw_encode(px, 3, quirk);
    if (cut.size() == full.size()) continue;
    ++dropped;
    EXPECT_EQ(cut.size() + 1, full.size());
    EXPECT_EQ(full.back(), 0);
    const decoded d = reference_decode(cut, 3);
    EXPECT_TRUE(d.saw_end);
    EXPECT_EQ(d.pixels, px);
  }
  EXPECT_GT(dropped, 0);
}

TEST(GifWriter, TruncatesDataInsideWellFormedSubBlocks) {
  gif_test::image img(40, 40, gif_test::pattern_pixels(40, 40, 16, 30, gif_test::pattern::noise));
  img.lzw.truncate_data = 10;
  img.lzw.sub_block_size = 4;
  const bytes file = gif_test::gif_writer().add(img).build();
  const bytes f = gif_test::lzw_encode(img.pixels, 4);
  ASSERT_GT(f.size(), 10u);
  const std::size_t data_at = plain_header.size() + 10 + 1;  // descriptor, code size
  EXPECT_EQ(bytes(file.begin() + static_cast<std::ptrdiff_t>(data_at), file.end()),
            (bytes{4, f[0], f[1], f[2], f[3], 4, f[4], f[5], f[6], f[7], 2, f[8], f[9], 0, 0x3B}));
}

// ---------------------------------------------------------------- framing

TEST(GifWriter, SubBlockSizeOnlyChangesTheFraming) {
  const auto pixels = gif_test::pattern_pixels(50, 50, 16, 40, gif_test::pattern::noise);
  const bytes data = gif_test::lzw_encode(pixels, 4);
  const std::size_t data_at = plain_header.size() + 10 + 1;
  for (int size : {1, 7, 254, 255}) {
    SCOPED_TRACE(size);
    gif_test::image img(50, 50, pixels);
    img.lzw.sub_block_size = size;
    const bytes file = gif_test::gif_writer().add(img).build();
    EXPECT_EQ(unblock(file, data_at), data);
    // Full blocks of `size` bytes, one shorter last block, the terminator,
    // the trailer.
    const std::size_t blocks = (data.size() + static_cast<std::size_t>(size) - 1) / static_cast<std::size_t>(size);
    EXPECT_EQ(file.size(), data_at + data.size() + blocks + 2);
    for (std::size_t b = 0, at = data_at; b + 1 < blocks; ++b, at += static_cast<std::size_t>(size) + 1)
      ASSERT_EQ(file[at], size);
  }
}

TEST(GifWriter, InterlacedImagesStoreRowsInPassOrder) {
  const std::pair<int, std::string> orders[] = {
      {1, "0"}, {2, "01"}, {3, "021"}, {5, "04213"}, {10, "0842613579"}, {17, "08g4c26ae13579bdf"},
  };
  for (const auto& [height, expected] : orders) {
    SCOPED_TRACE(height);
    std::string got;
    for (int row : gif_test::interlace_order(height)) got += gif_test::index_char(row);
    EXPECT_EQ(got, expected);
  }

  // Each row of a 2x10 picture holds its own row number.
  gif_test::image img(2, 10, "00 11 22 33 44 55 66 77 88 99");
  img.interlaced = true;
  const bytes file = gif_test::gif_writer().add(img).build();
  EXPECT_EQ(file[plain_header.size() + 9], 0x40);  // interlace flag
  const decoded d = reference_decode(unblock(file, plain_header.size() + 11), 4);
  EXPECT_EQ(gif_test::canvas_string(d.pixels, 2, 10), "00\n88\n44\n22\n66\n11\n33\n55\n77\n99\n");
  img.pixels.pop_back();  // an interlaced image needs whole rows
  EXPECT_THROW(gif_test::gif_writer().add(img), std::invalid_argument);
}

// ---------------------------------------------------------------- helpers

TEST(GifWriter, PixelTextAndCanvasStrings) {
  EXPECT_EQ(gif_test::parse_pixels("09 az\nAZ"), (std::vector<std::uint8_t>{0, 9, 10, 35, 36, 61}));
  EXPECT_THROW(gif_test::parse_pixels("0-1"), std::invalid_argument);
  EXPECT_EQ(gif_test::canvas_string({0, 9, 10, 35, 36, 61, 62}, 3, 3), "09a\nzAZ\n?..\n");
}

TEST(GifWriter, PatternsAndPalette) {
  using gif_test::pattern;
  for (pattern kind : {pattern::noise, pattern::bands, pattern::solid, pattern::shapes}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const auto a = gif_test::pattern_pixels(97, 61, 13, 5, kind);
    ASSERT_EQ(a.size(), 97u * 61u);
    EXPECT_LT(*std::max_element(a.begin(), a.end()), 13);
    EXPECT_EQ(a, gif_test::pattern_pixels(97, 61, 13, 5, kind));  // same seed, same picture
    const std::size_t used = std::set<std::uint8_t>(a.begin(), a.end()).size();
    EXPECT_EQ(used == 1, kind == pattern::solid);
  }

  // Distinct at 5 and 6 bits a component, the depths Allegro may load at.
  const auto palette = gif_test::distinct_palette(256);
  for (int shift : {2, 3}) {
    std::set<int> seen;
    for (const auto& c : palette) seen.insert((c.r >> shift) << 16 | (c.g >> shift) << 8 | (c.b >> shift));
    EXPECT_EQ(seen.size(), palette.size()) << "shift " << shift;
  }
}

TEST(GifWriter, TempFileHoldsTheBytesUntilItGoes) {
  const bytes contents = {'G', 'I', 'F', 0, 0xFF};
  std::string path;
  {
    gif_test::temp_file file(contents);
    gif_test::temp_file moved = std::move(file);
    path = moved.path();
    EXPECT_EQ(std::filesystem::path(path).extension(), ".gif");
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(bytes(std::istreambuf_iterator<char>(in), {}), contents);
    EXPECT_NE(gif_test::temp_file(contents).path(), path);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
