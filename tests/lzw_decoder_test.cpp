// lzw_decoder_test.cpp: the LZW raster decoder, called directly.
//
// Each case writes the image data (the LZW Minimum Code Size byte, the data
// sub-blocks and whatever follows them) to a temporary file, reads it through
// a gif_stream (from the file read ahead, from the file read only as far as
// the decoder asks, and from memory, which must all agree) and lets
// lzw_decode() draw onto an 8-bit canvas filled with 'Z' (61), a value no
// case draws. The canvas comes back as a picture, one character per pixel,
// and the bytes the decoder left unread come back as they are, so that each
// case states both where the pixels landed and where the stream stands
// afterwards. lzw_scan(), which counts images without decoding them, must
// leave every case's stream at the same byte.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "allegro_ptr.h"
#include "gif_stream.h"
#include "packfile_source.h"
#include "gif_test_support.h"
#include "gif_writer.h"
#include "lzw_decoder.h"

namespace {

using gif_test::bytes;
using gif_test::lzw_options;
using gif_test::pic;

constexpr int fill = 61;              // 'Z': the canvas before the decode
constexpr std::uint8_t marker = 0x3B;  // the byte after the image data

// ------------------------------------------------------------------ inputs

// Codes of the given widths packed least significant bit first, written out
// by hand so that the width rules are checked against this test rather than
// against the fixture writer's packer.
bytes pack_bits(const std::vector<std::pair<int, int>>& codes) {
  bytes out;
  std::uint32_t acc = 0;
  int n = 0;
  for (auto [code, width] : codes) {
    acc |= static_cast<std::uint32_t>(code) << n;
    n += width;
    while (n >= 8) {
      out.push_back(static_cast<std::uint8_t>(acc & 0xFF));
      acc >>= 8;
      n -= 8;
    }
  }
  if (n > 0) out.push_back(static_cast<std::uint8_t>(acc & 0xFF));
  return out;
}

bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The minimum code size byte, the data in sub-blocks, the terminator and
// the marker: what an Image Descriptor's data looks like in a file, with
// the next block's first byte after it.
bytes image_data(int min_code_size, const bytes& lzw, int block_size = 255) {
  return cat({{static_cast<std::uint8_t>(min_code_size)}, gif_test::sub_blocks(lzw, block_size), {marker}});
}

bytes from_codes(int min_code_size, const std::vector<int>& codes, int block_size = 255) {
  return image_data(min_code_size, gif_test::pack_codes(codes, min_code_size), block_size);
}

bytes from_pixels(std::string_view pixels, const lzw_options& options = {}) {
  auto px = gif_test::parse_pixels(pixels);
  int size = gif_test::min_code_size_for(px);
  return image_data(size, gif_test::lzw_encode(px, size, options), options.sub_block_size);
}

// ------------------------------------------------------------------ decode

// Where and how the decoder draws.
struct target {
  int canvas_w = 8, canvas_h = 1;
  // Clip corners (x1, y1, x2, y2) as set_clip_rect takes them; the whole
  // canvas when not given.
  std::optional<std::vector<int>> clip;
  int left = 0, top = 0, width = 8, height = 1;
  bool interlaced = false;
  int transparent = -1;
  long skip = 0;  // bytes of the file before the image data
  // The canvas before the decode, row by row; all 'Z' when empty.
  std::vector<std::uint8_t> under;
};

target row(int w) {
  target t;
  t.canvas_w = t.width = w;
  return t;
}

target box(int w, int h) {
  target t;
  t.canvas_w = t.width = w;
  t.canvas_h = t.height = h;
  return t;
}

struct outcome {
  std::vector<std::uint8_t> pixels;  // the canvas, row by row
  std::string picture;
  bytes rest;  // the bytes after the stream's position
};

// Where the decoder's stream reads from: a packfile read a whole buffer at
// a time or only as far as asked, or the bytes in memory.
enum class source { packfile_ahead, packfile_bounded, memory };

outcome decode_from(const bytes& file, const target& t, source from) {
  outcome out;
  gif_test::start_allegro_headless();
  gif_test::temp_file f(file);
  const bytes block(file.begin(), file.end());  // exactly the file's size, for AddressSanitizer
  gifanim::bitmap_ptr canvas(create_bitmap_ex(8, t.canvas_w, t.canvas_h));
  if (!canvas) {
    ADD_FAILURE() << "no canvas";
    return out;
  }
  clear_to_color(canvas.get(), fill);
  if (!t.under.empty()) {
    for (int y = 0; y < t.canvas_h; ++y)
      for (int x = 0; x < t.canvas_w; ++x) canvas->line[y][x] = t.under[static_cast<std::size_t>(y * t.canvas_w + x)];
  }
  if (t.clip) {
    const std::vector<int>& c = *t.clip;
    set_clip_rect(canvas.get(), c[0], c[1], c[2], c[3]);
  } else {
    set_clip_rect(canvas.get(), 0, 0, t.canvas_w - 1, t.canvas_h - 1);
  }
  set_clip_state(canvas.get(), 1);

  gifanim::packfile_ptr pf(pack_fopen(f.path(), F_READ));
  if (!pf) {
    ADD_FAILURE() << "cannot open " << f.path();
    return out;
  }
  // A stream over the file from `from`, at the image data; the sources
  // outlive the streams.
  std::vector<std::unique_ptr<gifanim::packfile_source>> sources;
  auto open_stream = [&](PACKFILE* file) {
    auto stream = std::make_unique<gifanim::gif_stream>();
    if (from == source::memory) {
      stream->open(block.data(), block.size());
    } else {
      sources.push_back(std::make_unique<gifanim::packfile_source>(file, false));
      stream->open(sources.back().get(), from == source::packfile_ahead ? gifanim::gif_stream::reading::ahead
                                                                      : gifanim::gif_stream::reading::bounded);
    }
    stream->skip(t.skip);
    return stream;
  };
  auto stream = open_stream(pf.get());
  auto decoder = std::make_unique<gifanim::RASTER_DECODER>();
  // The canvas bitmap's rows and clip rectangle as the decoder's view.
  gifanim::raster view;
  view.pixels = canvas->line[0];
  view.pitch = t.canvas_h > 1 ? canvas->line[1] - canvas->line[0] : t.canvas_w;
  view.w = t.canvas_w;
  view.h = t.canvas_h;
  view.clip_to(canvas->cl, canvas->ct, canvas->cr, canvas->cb);
  gifanim::lzw_decode(*decoder, *stream, &view, t.left, t.top, t.width, t.height, t.interlaced ? 1 : 0,
                      t.transparent);
  for (int b = stream->getc(); b >= 0; b = stream->getc()) out.rest.push_back(static_cast<std::uint8_t>(b));

  // The scan that counts images must stop at the very byte where the
  // decode stopped, whatever the data holds.
  gifanim::packfile_ptr again(pack_fopen(f.path(), F_READ));
  auto scanned = open_stream(again.get());
  gifanim::lzw_scan(*scanned);
  bytes scan_rest;
  for (int b = scanned->getc(); b >= 0; b = scanned->getc()) scan_rest.push_back(static_cast<std::uint8_t>(b));
  EXPECT_EQ(scan_rest, out.rest) << "lzw_scan stopped elsewhere than lzw_decode";

  for (int y = 0; y < t.canvas_h; ++y)
    for (int x = 0; x < t.canvas_w; ++x) out.pixels.push_back(canvas->line[y][x]);
  out.picture = gif_test::canvas_string(out.pixels, t.canvas_w, t.canvas_h);
  return out;
}

// The decode of `file` from a packfile read ahead; from a packfile read
// only as far as the decoder asks, and from memory, it must draw the same
// and leave the stream at the same byte.
outcome decode(const bytes& file, const target& t) {
  outcome out = decode_from(file, t, source::packfile_ahead);
  for (source from : {source::packfile_bounded, source::memory}) {
    SCOPED_TRACE(from == source::memory ? "from memory" : "from a packfile read as far as asked");
    outcome other = decode_from(file, t, from);
    EXPECT_EQ(other.picture, out.picture);
    EXPECT_EQ(other.rest, out.rest);
  }
  return out;
}

const bytes at_terminator{0, marker};  // rest when the decoder stopped at the Block Terminator
const bytes after_terminator{marker};  // rest when it read the terminator too

// ------------------------------------------------------------------ cases

struct stream_case {
  const char* name;
  bytes file;
  target where;
  std::string want;
  bytes rest = at_terminator;
};

void check(const std::vector<stream_case>& cases) {
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.name);
    outcome got = decode(c.file, c.where);
    EXPECT_EQ(got.picture, c.want);
    EXPECT_EQ(got.rest, c.rest);
  }
}

TEST(LzwDecoder, CodeStreams) {
  lzw_options no_clear;
  no_clear.leading_clear = false;
  lzw_options clear_each;
  clear_each.clear_every = 1;
  lzw_options clear_first_twice;
  clear_first_twice.clear_at = {0, 0};
  check({
      {"leading clear code", from_pixels("0123 3210 1111 2222"), box(4, 4), pic({"0123", "3210", "1111", "2222"})},
      {"no leading clear code", from_pixels("0123 3210 1111 2222", no_clear), box(4, 4),
       pic({"0123", "3210", "1111", "2222"})},
      {"clear code then end code", from_codes(2, {4, 5}), row(4), pic({"ZZZZ"})},
      {"end code alone", from_codes(2, {5}), row(4), pic({"ZZZZ"})},
      {"two clear codes at the start act as one", from_codes(2, {4, 4, 1, 2, 3, 5}), row(4), pic({"123Z"})},
      {"three clear codes from the encoder", from_pixels("0123 3210", clear_first_twice), row(8), pic({"01233210"})},
      {"two clear codes in the middle", from_codes(2, {4, 1, 2, 4, 4, 3, 3, 5}), row(5), pic({"1233Z"})},
      {"a clear code after every code", from_pixels("0123 3210 1111 2222", clear_each), box(4, 4),
       pic({"0123", "3210", "1111", "2222"})},
      // A run of one colour: each code is the entry the decoder is about to
      // make (previous string + its own first pixel).
      {"run of one colour, codes equal to next_code", from_codes(2, {4, 1, 6, 7, 1, 5}), row(8), pic({"1111111Z"})},
      {"run of one colour after a clear", from_codes(2, {4, 2, 6, 4, 3, 6, 5}), row(7), pic({"222333Z"})},
      {"run of one colour from the encoder", from_pixels(std::string(40, '3')), box(8, 5),
       pic({"33333333", "33333333", "33333333", "33333333", "33333333"})},
      // Minimum code size 11: root codes above 255 draw their low 8 bits.
      {"minimum code size 11", from_codes(11, {2048, 300, 5, 2049}), row(3), pic({"I5Z"})},
  });
}

// The code width grows as soon as the next entry's code no longer fits.
// The bits are laid out by hand here.
TEST(LzwDecoder, CodeWidthGrowth) {
  // Minimum code size 2: clear and the first three codes are 3 bits wide
  // (entries 6 and 7 are made by the second and third), the fourth is 4.
  bytes small = pack_bits({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}});
  check({{"min code size 2: 3-bit codes, then 4-bit", image_data(2, small), row(5), pic({"0123Z"})}});

  // Minimum code size 8: codes are 9 bits wide until the code that makes
  // entry 511 (the 255th after the clear), 10 bits wide from the next one.
  std::vector<std::pair<int, int>> codes{{256, 9}};
  std::vector<std::uint8_t> want;
  for (int v = 0; v < 255; ++v) {
    codes.push_back({v, 9});
    want.push_back(static_cast<std::uint8_t>(v));
  }
  codes.push_back({255, 10});
  codes.push_back({100, 10});
  codes.push_back({511, 10});  // entry 511 was made by code 254: string 253, 254
  codes.push_back({257, 10});
  for (int v : {255, 100, 253, 254}) want.push_back(static_cast<std::uint8_t>(v));
  target t = row(static_cast<int>(want.size()));
  outcome got = decode(image_data(8, pack_bits(codes)), t);
  EXPECT_EQ(got.pixels, want);
  EXPECT_EQ(got.rest, at_terminator);
}

// Encoder output decoded back, over pictures, code sizes, sub-block sizes
// and the ways an encoder may clear (or not clear) its table.
TEST(LzwDecoder, RoundTrips) {
  struct options_case {
    const char* name;
    lzw_options options;
  };
  std::vector<options_case> variants;
  for (int size : {1, 2, 7, 254, 255}) {
    lzw_options o;
    o.sub_block_size = size;
    variants.push_back({"sub-block size", o});
  }
  {
    lzw_options o;
    o.keep_full_table = true;  // no clear: 12-bit codes and no new entries once full
    variants.push_back({"full table kept", o});
    o.sub_block_size = 1;
    variants.push_back({"full table kept, 1-byte sub-blocks", o});
    o.sub_block_size = 255;
    o.clear_at = {6000};  // a clear long after the table filled
    variants.push_back({"full table kept, clear much later", o});
  }
  {
    lzw_options o;
    o.leading_clear = false;
    variants.push_back({"no leading clear", o});
    o.clear_every = 97;
    variants.push_back({"clear every 97 codes", o});
  }

  struct picture_case {
    const char* name;
    int w, h, colours;
    gif_test::pattern kind;
  };
  const picture_case pictures[] = {
      {"noise, 4 colours", 256, 256, 4, gif_test::pattern::noise},
      {"noise, 256 colours", 90, 90, 256, gif_test::pattern::noise},
      {"noise, 2 colours", 100, 100, 2, gif_test::pattern::noise},
      {"shapes, 16 colours", 160, 120, 16, gif_test::pattern::shapes},
      {"solid: the longest strings", 300, 300, 256, gif_test::pattern::solid},
      {"bands, 64 colours", 200, 50, 64, gif_test::pattern::bands},
  };
  for (const picture_case& p : pictures) {
    auto px = gif_test::pattern_pixels(p.w, p.h, p.colours, 7, p.kind);
    int size = gif_test::min_code_size_for(px);
    for (const options_case& v : variants) {
      SCOPED_TRACE(std::string(p.name) + " / " + v.name + " " + std::to_string(v.options.sub_block_size));
      outcome got = decode(image_data(size, gif_test::lzw_encode(px, size, v.options), v.options.sub_block_size),
                           box(p.w, p.h));
      EXPECT_EQ(got.picture, gif_test::canvas_string(px, p.w, p.h));
      EXPECT_EQ(got.rest, at_terminator);
    }
  }
}

// The fixtures above that keep a full table really do fill it and then go on
// without a clear code.
TEST(LzwDecoder, KeptFullTableFixtureFillsTheTable) {
  for (auto [side, colours] : {std::pair{256, 4}, std::pair{90, 256}}) {
    auto px = gif_test::pattern_pixels(side, side, colours, 7, gif_test::pattern::noise);
    int size = gif_test::min_code_size_for(px);
    lzw_options o;
    o.keep_full_table = true;
    auto codes = gif_test::lzw_codes(px, size, o);
    int clears = 0;
    for (int c : codes) clears += c == (1 << size);
    EXPECT_EQ(clears, 1);
    // Entries run from clear + 2 to 4095, one per code after the first:
    // hundreds of codes come after the table is full.
    EXPECT_GT(codes.size(), static_cast<std::size_t>(4096 - (1 << size) + 500));
  }
}

// After the end code the stream stands right after the last byte that holds
// bits of it, wherever that byte falls among the sub-blocks, even when more
// data bytes follow it in the same sub-block.
TEST(LzwDecoder, StreamStandsAfterTheEndCode) {
  const std::vector<std::vector<std::uint8_t>> images{
      gif_test::parse_pixels("0"),
      gif_test::parse_pixels("0123 3210 1111 2222"),
      gif_test::pattern_pixels(30, 20, 16, 3, gif_test::pattern::noise),
      gif_test::pattern_pixels(64, 64, 256, 5, gif_test::pattern::noise),
  };
  for (const auto& px : images) {
    int size = gif_test::min_code_size_for(px);
    bytes lzw = gif_test::lzw_encode(px, size);
    for (int block : {1, 2, 3, 7, 8, 9, 255}) {
      for (int junk = 0; junk <= 10; ++junk) {
        SCOPED_TRACE("pixels " + std::to_string(px.size()) + ", sub-blocks of " + std::to_string(block) +
                     ", junk bytes " + std::to_string(junk));
        bytes data = lzw;
        for (int j = 0; j < junk; ++j) data.push_back(static_cast<std::uint8_t>(0xA0 + j));
        bytes file = image_data(size, data, block);
        // File offset of the last LZW byte: the size byte, the data bytes
        // before it and the length bytes of its sub-block and those before.
        std::size_t last = lzw.size() - 1;
        std::size_t consumed = 1 + last + last / static_cast<std::size_t>(block) + 1 + 1;
        outcome got = decode(file, box(static_cast<int>(px.size()), 1));
        EXPECT_EQ(got.rest, bytes(file.begin() + static_cast<std::ptrdiff_t>(consumed), file.end()));
        EXPECT_EQ(got.pixels, px);
      }
    }
  }
}

// The same where the image data crosses the end of the stream's 64 KiB
// buffer: the end code's last byte lands on every offset around the edge.
TEST(LzwDecoder, StreamStandsAfterTheEndCodeAtTheBufferEdge) {
  constexpr std::size_t edge = gifanim::gif_stream::capacity;
  auto px = gif_test::pattern_pixels(40000, 1, 256, 21, gif_test::pattern::noise);
  bytes lzw = gif_test::lzw_encode(px, 8);
  ASSERT_GT(lzw.size(), 40000u);
  ASSERT_LT(lzw.size(), edge - 400);
  const std::size_t last = lzw.size() - 1;
  const std::size_t last_offset = 1 + last + last / 255 + 1;  // in the image data
  for (std::size_t at = edge - 12; at <= edge + 12; ++at) {
    SCOPED_TRACE("last data byte at file offset " + std::to_string(at));
    const std::size_t skip = at - last_offset;
    bytes file(skip, 0x2C);
    bytes data = lzw;
    data.insert(data.end(), {0xA1, 0xA2, 0xA3});
    bytes image = image_data(8, data);
    file.insert(file.end(), image.begin(), image.end());
    target t = row(static_cast<int>(px.size()));
    t.skip = static_cast<long>(skip);
    outcome got = decode(file, t);
    EXPECT_EQ(got.rest, bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 1), file.end()));
    EXPECT_EQ(got.pixels, px);
  }
}

// The end code in the last byte of a sub-block of 255 bytes: the decoder,
// which loads bytes ahead within a sub-block, gives the loaded ones back.
TEST(LzwDecoder, EndCodeInTheLastByteOfAFullSubBlock) {
  // Find a picture whose data is exactly 255 bytes long.
  for (int n = 200; n < 2000; ++n) {
    auto px = gif_test::pattern_pixels(n, 1, 256, 11, gif_test::pattern::noise);
    bytes lzw = gif_test::lzw_encode(px, 8);
    if (lzw.size() != 255) continue;
    outcome got = decode(image_data(8, lzw), row(n));
    EXPECT_EQ(got.pixels, px);
    EXPECT_EQ(got.rest, at_terminator);
    return;
  }
  FAIL() << "no picture with 255 bytes of data";
}

// A widely used encoder leaves out the last byte of the data when it would
// hold only zero bits of the end code. The decoder then meets the Block
// Terminator while it still needs bits: the image stays drawn and the
// stream stands after the terminator.
TEST(LzwDecoder, LastZeroByteLeftOut) {
  int found = 0;
  for (int n = 1; n < 200 && found < 5; ++n) {
    auto px = gif_test::pattern_pixels(n, 1, 4, static_cast<unsigned>(n), gif_test::pattern::noise);
    lzw_options drop;
    drop.drop_last_zero_byte = true;
    bytes full = gif_test::lzw_encode(px, 2);
    bytes cut = gif_test::lzw_encode(px, 2, drop);
    if (cut.size() == full.size()) continue;
    ++found;
    SCOPED_TRACE("pixels " + std::to_string(n));
    outcome got = decode(image_data(2, cut), row(n));
    EXPECT_EQ(got.pixels, px);
    EXPECT_EQ(got.rest, after_terminator);
  }
  EXPECT_EQ(found, 5);
}

// Interlaced images: row y of the picture holds value y, stored in the
// interlaced order written out here.
TEST(LzwDecoder, InterlacedRowsLandInPlace) {
  const std::vector<std::vector<int>> order{
      {0},
      {0, 1},
      {0, 2, 1},
      {0, 2, 1, 3},
      {0, 4, 2, 1, 3},
      {0, 4, 2, 1, 3, 5},
      {0, 4, 2, 6, 1, 3, 5},
      {0, 4, 2, 6, 1, 3, 5, 7},
      {0, 8, 4, 2, 6, 1, 3, 5, 7},
  };
  for (const auto& rows : order) {
    const int h = static_cast<int>(rows.size());
    SCOPED_TRACE("height " + std::to_string(h));
    std::string stored, want;
    for (int r : rows) stored += std::string(2, gif_test::index_char(r));
    for (int y = 0; y < h; ++y) want += std::string(2, gif_test::index_char(y)) + "\n";
    target t = box(2, h);
    t.interlaced = true;
    outcome got = decode(from_pixels(stored), t);
    EXPECT_EQ(got.picture, want);
    EXPECT_EQ(got.rest, at_terminator);

    // The same image below the top of a taller canvas.
    t.canvas_h = h + 3;
    t.top = 2;
    got = decode(from_pixels(stored), t);
    EXPECT_EQ(got.picture, "ZZ\nZZ\n" + want + "ZZ\n");
  }

  // Rows arrive in that order: cut short after the first rows, the rows
  // stored first are the ones on the canvas.
  target three = box(2, 3);
  three.interlaced = true;
  target four = box(2, 4);
  four.interlaced = true;
  check({
      {"3 rows: the first stored row is row 0", from_pixels("00"), three, pic({"00", "ZZ", "ZZ"})},
      {"3 rows: the second is row 2", from_pixels("0022"), three, pic({"00", "ZZ", "22"})},
      {"4 rows: the third is row 1", from_pixels("002211"), four, pic({"00", "11", "22", "ZZ"})},
      {"4 rows: the fourth is row 3", from_pixels("00221133"), four, pic({"00", "11", "22", "33"})},
  });
}

TEST(LzwDecoder, TransparencyMapping) {
  auto with = [](int transparent) {
    target t = row(8);
    t.transparent = transparent;
    return t;
  };
  check({
      {"T=5: 5 left out, 0 drawn as 5, 7 as 7", from_pixels("01234567"), with(5), pic({"51234Z67"})},
      {"T=0: 0 left out, the rest as they are", from_pixels("01234567"), with(0), pic({"Z1234567"})},
      {"T=7", from_pixels("70000007"), with(7), pic({"Z777777Z"})},
      {"T=-1: every pixel its own value", from_pixels("01234567"), with(-1), pic({"01234567"})},
      {"T=5 in a run of the transparent colour", from_pixels("55555550"), with(5), pic({"ZZZZZZZ5"})},
  });
}

// Where pixels land: the image rectangle, the rows below it for surplus
// pixels, and never outside the clip rectangle.
TEST(LzwDecoder, Placement) {
  auto at = [](int cw, int ch, int left, int top, int w, int h, std::optional<std::vector<int>> clip = {}) {
    target t;
    t.canvas_w = cw;
    t.canvas_h = ch;
    t.left = left;
    t.top = top;
    t.width = w;
    t.height = h;
    t.clip = std::move(clip);
    return t;
  };
  target interlaced_surplus = at(1, 6, 0, 0, 1, 2);
  interlaced_surplus.interlaced = true;
  check({
      {"rectangle away from the origin", from_pixels("12 34"), at(5, 4, 2, 1, 2, 2),
       pic({"ZZZZZ", "ZZ12Z", "ZZ34Z", "ZZZZZ"})},
      {"fewer pixels than the rectangle", from_pixels("123"), at(4, 2, 1, 0, 2, 2), pic({"Z12Z", "Z3ZZ"})},
      {"surplus pixels go on in the rows below", from_pixels("12345"), at(4, 3, 1, 0, 2, 1),
       pic({"Z12Z", "Z34Z", "Z5ZZ"})},
      {"surplus pixels stop at the canvas's bottom", from_pixels("123456789"), at(2, 2, 0, 0, 2, 1),
       pic({"12", "34"})},
      {"surplus pixels clipped to the image rectangle", from_pixels("12345"), at(4, 3, 1, 0, 2, 1, {{1, 0, 2, 0}}),
       pic({"Z12Z", "ZZZZ", "ZZZZ"})},
      {"surplus pixels of an interlaced image: every 2nd row", from_pixels("1234"), interlaced_surplus,
       pic({"1", "2", "Z", "3", "Z", "4"})},
      {"clip rectangle inside the image", from_pixels("1234 5678 1234 5678"), at(4, 4, 0, 0, 4, 4, {{1, 1, 2, 2}}),
       pic({"ZZZZ", "Z67Z", "Z23Z", "ZZZZ"})},
      {"empty clip rectangle", from_pixels("1234"), at(4, 1, 0, 0, 4, 1, {{0, 0, -1, -1}}), pic({"ZZZZ"})},
      {"rectangle past the right edge: rows wrap at left + width", from_pixels("123 456"), at(4, 2, 2, 0, 3, 2),
       pic({"ZZ12", "ZZ45"})},
      {"rectangle past the bottom edge", from_pixels("12 34 56"), at(2, 2, 0, 1, 2, 3), pic({"ZZ", "12"})},
      {"rectangle above and left of the canvas", from_pixels("123 456 789"), at(3, 3, -1, -2, 3, 3),
       pic({"89Z", "ZZZ", "ZZZ"})},
      {"rectangle wholly right of the canvas", from_pixels("1234"), at(3, 2, 3, 0, 2, 2), pic({"ZZZ", "ZZZ"})},
      {"rectangle wholly below the canvas", from_pixels("1234"), at(3, 2, 0, 2, 2, 2), pic({"ZZZ", "ZZZ"})},
      {"rectangle of no width", from_pixels("1234"), at(3, 2, 0, 0, 0, 2), pic({"ZZZ", "ZZZ"})},
      {"rectangle of no height", from_pixels("1234"), at(3, 2, 0, 0, 2, 0), pic({"ZZZ", "ZZZ"})},
  });
}

// Broken data ends the decode with what has been drawn so far, and never
// draws outside the canvas (AddressSanitizer watches the canvas's memory).
TEST(LzwDecoder, MalformedData) {
  const bytes junk_blocks{3, 0x2C, 0x21, 0x3B, 2, 0x2C, 0x2C, 0};  // rest of the image's data, then its terminator
  auto with_junk = [&](int min_code_size, const bytes& lzw) {
    bytes data = cat({{static_cast<std::uint8_t>(min_code_size)}, gif_test::sub_blocks(lzw, 255, false), junk_blocks,
                      {marker}});
    return data;
  };
  // 16 bits: clear, 1, 2, 3 in 3 bits and 1 in 4 bits, ending on a byte
  // boundary, so that a cut after them leaves no stray bits.
  const bytes start = pack_bits({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {1, 4}});
  const bytes more = pack_bits({{2, 4}, {3, 4}, {5, 4}});
  const bytes nine_bit = gif_test::pack_codes({256, 1, 2, 3, 257}, 8);  // 24 bits hold the clear, 1 and part of 2
  const bytes split = cat({{2, 2}, start, {0}, gif_test::sub_blocks(more), {marker}});
  std::vector<stream_case> cases{
      // Codes that name no string: the rest of the image's sub-blocks is
      // passed over up to its terminator.
      {"code above next_code", with_junk(2, gif_test::pack_codes({4, 1, 7, 2, 5}, 2)), row(4), pic({"1ZZZ"}),
       after_terminator},
      {"code far above next_code", with_junk(8, gif_test::pack_codes({256, 5, 6, 511, 7, 257}, 8)), row(4),
       pic({"56ZZ"}), after_terminator},
      {"non-root first code", with_junk(2, gif_test::pack_codes({4, 6, 1, 5}, 2)), row(4), pic({"ZZZZ"}),
       after_terminator},
      {"non-root first code without a clear", with_junk(2, gif_test::pack_codes({7, 1, 5}, 2)), row(4),
       pic({"ZZZZ"}), after_terminator},
      {"non-root first code after a clear", with_junk(2, gif_test::pack_codes({4, 1, 2, 4, 6, 1, 5}, 2)), row(4),
       pic({"12ZZ"}), after_terminator},
      // Data that ends early: a terminator ends the image and is read,
      // what follows it is left for the block reader.
      {"terminator before the end code", image_data(2, start), row(6), pic({"1231ZZ"}), after_terminator},
      {"terminator in the middle of the data", split, row(8), pic({"1231ZZZZ"}), bytes(split.begin() + 5, split.end())},
      {"length byte past the end of the file", cat({{2, 200}, start}), row(6), pic({"1231ZZ"}), bytes{}},
      {"end of the file inside a code", cat({{8, 6}, bytes(nine_bit.begin(), nine_bit.begin() + 3)}), row(3),
       pic({"1ZZ"}), bytes{}},
      {"end of the file before any data", bytes{2}, row(4), pic({"ZZZZ"}), bytes{}},
      {"empty file", bytes{}, row(4), pic({"ZZZZ"}), bytes{}},
      {"only a terminator", bytes{2, 0, marker}, row(4), pic({"ZZZZ"}), after_terminator},
  };
  // Minimum code sizes that the table cannot serve: nothing is drawn, the
  // image's sub-blocks are passed over.
  for (int size : {0, 1, 12, 13, 255}) {
    bytes file = cat({{static_cast<std::uint8_t>(size)}, {4, 0x00, 0xFF, 0x80, 0x01}, junk_blocks, {marker}});
    cases.push_back({"unusable minimum code size", file, box(4, 2), pic({"ZZZZ", "ZZZZ"}), after_terminator});
  }
  check(cases);
}

// A canvas of values 40..59 ('e'..'x'), none of which the images below
// use, varying from pixel to pixel so that a pixel written back from the
// wrong place shows.
std::vector<std::uint8_t> patterned(int w, int h) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(static_cast<std::uint8_t>(40 + (3 * x + 7 * y) % 20));
  return out;
}

// Checks a decode that may have stopped early: the pixels that the image's
// first k stored pixels map to are drawn (for the largest such k), and
// every other pixel of the canvas is as it was. `stored` is the image in
// stored order, `rows` the canvas row of each stored row.
void expect_prefix_drawn(const outcome& got, const target& t, const std::vector<std::uint8_t>& stored,
                         const std::vector<int>& rows) {
  ASSERT_EQ(got.pixels.size(), t.under.size());
  auto want = [&](std::size_t i) {
    std::size_t at = static_cast<std::size_t>((t.top + rows[i / static_cast<std::size_t>(t.width)]) * t.canvas_w +
                                              t.left + static_cast<int>(i % static_cast<std::size_t>(t.width)));
    int v = stored[i];
    if (t.transparent >= 0 && v == t.transparent) v = t.under[at];
    else if (t.transparent >= 0 && v == 0) v = t.transparent;
    return std::pair{at, static_cast<std::uint8_t>(v)};
  };
  std::vector<std::uint8_t> expected = t.under;
  std::size_t k = 0;
  while (k < stored.size()) {
    auto [at, v] = want(k);
    if (got.pixels[at] != v) break;
    expected[at] = v;
    ++k;
  }
  EXPECT_EQ(got.picture, gif_test::canvas_string(expected, t.canvas_w, t.canvas_h)) << k << " pixels drawn";
}

// The image data cut at every offset: the decode ends, and what it drew is
// the start of the whole picture in drawing order, with the rest of the
// canvas as it was. Rows of 8 pixels and more take the decoder's fast
// drawing paths, which may draw ahead of a string and must put back what
// they drew over.
TEST(LzwDecoder, TruncatedAtEveryOffset) {
  struct sweep_case {
    const char* name;
    int w, h, colours;
    bool interlaced;
    int transparent;
  };
  const sweep_case cases[] = {
      {"narrow", 12, 6, 16, false, -1},
      {"wide rows", 45, 4, 8, false, -1},
      {"wide rows, transparent index 3", 45, 4, 8, false, 3},
      {"wide rows, transparent index 0", 45, 4, 8, false, 0},
      {"interlaced, transparent index 5", 37, 6, 8, true, 5},
  };
  for (const sweep_case& c : cases) {
    auto px = gif_test::pattern_pixels(c.w, c.h, c.colours, 9, gif_test::pattern::noise);
    // Runs of one colour too, so that strings of every length occur.
    for (std::size_t i = 0; i < px.size(); i += 13) px[i] = px[i + 1 < px.size() ? i + 1 : i];
    std::vector<int> order;
    if (c.interlaced) {
      order = gif_test::interlace_order(c.h);
    } else {
      for (int y = 0; y < c.h; ++y) order.push_back(y);
    }
    std::vector<std::uint8_t> stored;
    for (int y : order) stored.insert(stored.end(), px.begin() + y * c.w, px.begin() + (y + 1) * c.w);
    int size = gif_test::min_code_size_for(stored);
    bytes full = image_data(size, gif_test::lzw_encode(stored, size), 8);

    target t;
    t.canvas_w = c.w + 4;
    t.canvas_h = c.h + 3;
    t.left = 2;
    t.top = 1;
    t.width = c.w;
    t.height = c.h;
    t.interlaced = c.interlaced;
    t.transparent = c.transparent;
    t.clip = std::vector<int>{2, 1, c.w + 1, c.h};  // the image rectangle
    t.under = patterned(t.canvas_w, t.canvas_h);
    for (std::size_t n = 0; n <= full.size(); ++n) {
      SCOPED_TRACE(std::string(c.name) + ": first " + std::to_string(n) + " bytes");
      outcome got = decode(bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)), t);
      expect_prefix_drawn(got, t, stored, order);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Codes that name no string in the middle of a wide row: the row keeps
// what was drawn and, beyond it, what it held.
TEST(LzwDecoder, BadCodeInTheMiddleOfAWideRow) {
  for (int transparent : {-1, 4}) {
    SCOPED_TRACE("transparent index " + std::to_string(transparent));
    target t = row(40);
    t.transparent = transparent;
    t.under = patterned(40, 1);
    std::string want = gif_test::canvas_string(t.under, 40, 1);
    want.replace(0, 5, "12312");  // 1, 2, 3, then code 6: the string 1 2
    check({
        {"code above next_code", from_codes(2, {4, 1, 2, 3, 6, 12, 1, 1, 5}), t, want, after_terminator},
        {"data cut short", cat({{2, 3}, gif_test::pack_codes({4, 1, 2, 3, 6}, 2)}), t, want, bytes{}},
    });
  }
}

// Every byte of the data set to 0, 255 and its inverse: the decode ends and
// nothing outside the image rectangle (the clip) is touched.
TEST(LzwDecoder, ByteSweep) {
  auto px = gif_test::pattern_pixels(20, 5, 8, 4, gif_test::pattern::noise);
  bytes full = image_data(3, gif_test::lzw_encode(px, 3), 16);
  for (int transparent : {-1, 2}) {
    target t;
    t.canvas_w = 24;
    t.canvas_h = 9;
    t.left = 2;
    t.top = 2;
    t.width = 20;
    t.height = 5;
    t.transparent = transparent;
    t.clip = std::vector<int>{2, 2, 21, 6};
    t.under = patterned(24, 9);
    for (std::size_t i = 0; i < full.size(); ++i) {
      for (int v : {0, 255, static_cast<int>(~full[i] & 0xFF)}) {
        SCOPED_TRACE("byte " + std::to_string(i) + " = " + std::to_string(v));
        bytes file = full;
        file[i] = static_cast<std::uint8_t>(v);
        outcome got = decode(file, t);
        ASSERT_EQ(got.pixels.size(), t.under.size());
        for (int y = 0; y < t.canvas_h; ++y) {
          for (int x = 0; x < t.canvas_w; ++x) {
            bool inside = x >= 2 && x < 22 && y >= 2 && y < 7;
            std::size_t at = static_cast<std::size_t>(y * t.canvas_w + x);
            if (!inside) {
              ASSERT_EQ(got.pixels[at], t.under[at]) << "pixel (" << x << ", " << y << ")";
            }
          }
        }
      }
    }
  }
}

// Random code streams, mostly well-formed, with clears, codes sent one
// ahead, codes that name no string, end codes in the middle, widths out of
// rule, sub-blocks of every size and bytes after the data: lzw_scan() must
// stop where lzw_decode() stops (decode_from() checks it) on every one.
// The long ones cross the stream's buffer boundaries.
TEST(LzwDecoder, ScanStopsWhereDecodeStops) {
  std::mt19937 random(2024);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 1500; ++round) {
    const int min_code_size = 2 + pick(10);
    const int clear = 1 << min_code_size;
    const int length = round % 100 == 0 ? 60000 + pick(20000) : 1 + pick(400);
    const int bad_codes = round % 2 ? 2 : 40;  // per thousand: codes that name no string
    std::vector<int> codes{clear};
    std::vector<int> widths{0};
    int next = clear + 2;
    int width = min_code_size + 1;
    bool started = false;
    for (int i = 0; i < length; ++i) {
      const int r = pick(1000);
      int code;
      if (r < 3) {
        code = clear;  // a clear
      } else if (r < 4) {
        code = clear + 1;  // an end code in the middle
      } else if (r < 4 + bad_codes) {
        code = next + 1 + pick(50);  // names no string
      } else if (r < 100 && started) {
        code = next;  // one ahead
      } else {
        code = started && next > clear + 2 && pick(2) ? clear + 2 + pick(next - clear - 2) : pick(clear);
      }
      // The width the packer writes this code with (its own rule), or
      // one out of rule now and then; the code is cut to fit it.
      const int out_of_rule = pick(5000) == 0 ? 1 + pick(16) : 0;
      code &= (1 << (out_of_rule ? out_of_rule : width)) - 1;
      codes.push_back(code);
      widths.push_back(out_of_rule);
      if (code == clear) {
        next = clear + 2;
        width = min_code_size + 1;
        started = false;
      } else if (code != clear + 1) {
        if (started && next < 4096 && ++next == 1 << width && width < 12) ++width;
        started = true;
      }
    }
    if (pick(4)) codes.push_back(clear + 1);
    widths.resize(codes.size(), 0);
    bytes lzw = gif_test::pack_codes(codes, min_code_size, widths);
    if (pick(3) == 0) lzw.resize(lzw.size() - static_cast<std::size_t>(pick(static_cast<int>(lzw.size()))));
    bytes file = cat({{static_cast<std::uint8_t>(min_code_size)}, gif_test::sub_blocks(lzw, 1 + pick(255), pick(8) != 0)});
    for (int i = pick(20); i > 0; --i) file.push_back(static_cast<std::uint8_t>(random()));
    SCOPED_TRACE("round " + std::to_string(round));
    target t = box(40, 30);
    t.width = 64;
    if (length > 1000) {
      decode(file, t);
    } else {
      decode_from(file, t, source::memory);
    }
    if (HasFailure()) break;
  }
}

}  // namespace
