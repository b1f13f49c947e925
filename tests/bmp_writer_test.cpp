// bmp_writer_test.cpp: gifsplit's frame writer against Allegro's save_bmp in
// the same process. For every bitmap the bytes that the writer makes must be
// the bytes of the file that save_bmp writes for it: every 16-bit value (and
// every 15-bit one), widths 1 to 9 (every row padding, and the vector code's
// rest), a height of 1, a large frame, each depth the writer converts itself,
// other pixel formats, and the bitmaps it leaves to save_bmp.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bmp_writer.h"

namespace {

namespace fs = std::filesystem;
using gifsplit::bmp_writer;
using bytes = std::vector<std::uint8_t>;

struct bitmap_deleter {
  void operator()(BITMAP* b) const { destroy_bitmap(b); }
};
using bitmap_ptr = std::unique_ptr<BITMAP, bitmap_deleter>;

class BmpWriter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!system_driver && install_allegro(SYSTEM_NONE, &errno, atexit) != 0) std::abort();
  }
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "bmp-writer-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The file that save_bmp writes for `bmp`.
  bytes saved_by_allegro(BITMAP* bmp) {
    const std::string name = (dir_ / "allegro.bmp").string();
    EXPECT_EQ(save_bmp(name.c_str(), bmp, nullptr), 0);
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The writer's bytes for `bmp` must be save_bmp's.
  void expect_same(bmp_writer& writer, BITMAP* bmp, const std::string& what) {
    SCOPED_TRACE(what);
    bytes made;
    ASSERT_TRUE(writer.file_bytes(bmp, made));
    const bytes want = saved_by_allegro(bmp);
    ASSERT_EQ(made.size(), want.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
      if (made[i] != want[i]) {
        ADD_FAILURE() << "first difference at byte " << i << ": " << int{made[i]} << " instead of " << int{want[i]};
        return;
      }
    }
  }

  fs::path dir_;
};

// A memory bitmap whose raw pixel values are value(x, y).
template <typename F>
bitmap_ptr make_bitmap(int depth, int w, int h, F value) {
  bitmap_ptr bmp(create_bitmap_ex(depth, w, h));
  if (!bmp) std::abort();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = value(x, y);
      unsigned char* p = bmp->line[y];
      switch (depth) {
        case 8: p[x] = static_cast<unsigned char>(v); break;
        case 15:
        case 16: reinterpret_cast<std::uint16_t*>(p)[x] = static_cast<std::uint16_t>(v); break;
        case 24:
          p[3 * x] = static_cast<unsigned char>(v);
          p[3 * x + 1] = static_cast<unsigned char>(v >> 8);
          p[3 * x + 2] = static_cast<unsigned char>(v >> 16);
          break;
        default: reinterpret_cast<std::uint32_t*>(p)[x] = v; break;
      }
    }
  }
  return bmp;
}

// Scattered values: a different mix of bits at every pixel.
std::uint32_t noise(int x, int y) {
  std::uint32_t v = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
  v ^= v >> 15;
  v *= 0x2C1B3C6Du;
  return v ^ (v >> 12);
}

// Every value a pixel of the depth can hold in its colour bits: for 15 and
// 16 bits all 65536 raw values, for 24 and 32 bits every byte in every
// channel (and scattered bits above them at 32).
bitmap_ptr every_value(int depth) {
  if (depth == 15 || depth == 16) {
    return make_bitmap(depth, 256, 256, [](int x, int y) { return static_cast<std::uint32_t>(y * 256 + x); });
  }
  return make_bitmap(depth, 256, 256, [depth](int x, int y) {
    const std::uint32_t high = depth == 32 ? noise(x, y) & 0xFF000000u : 0;
    return static_cast<std::uint32_t>(x) | static_cast<std::uint32_t>(y) << 8 |
           static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFF) << 16 | high;
  });
}

constexpr int direct_depths[] = {15, 16, 24, 32};

TEST_F(BmpWriter, MakesSaveBmpBytesAtEveryDepth) {
  bmp_writer writer;
  for (int depth : direct_depths) {
    const std::string at = std::to_string(depth) + "-bit ";
    bitmap_ptr all = every_value(depth);
    ASSERT_TRUE(bmp_writer::handles(all.get())) << at;
    expect_same(writer, all.get(), at + "every value");
    for (int w = 1; w <= 9; ++w) {
      bitmap_ptr row = make_bitmap(depth, w, 1, [](int x, int y) { return noise(x + 7, y); });
      expect_same(writer, row.get(), at + "width " + std::to_string(w) + ", height 1");
      bitmap_ptr column = make_bitmap(depth, w, 5, noise);
      expect_same(writer, column.get(), at + "width " + std::to_string(w) + ", height 5");
    }
    bitmap_ptr large = make_bitmap(depth, 1280, 720, noise);
    expect_same(writer, large.get(), at + "1280x720");
    bitmap_ptr odd = make_bitmap(depth, 1283, 31, noise);
    expect_same(writer, odd.get(), at + "1283x31");
    // A sub-bitmap: rows reached through its line table, a pitch wider than
    // its width.
    bitmap_ptr part(create_sub_bitmap(large.get(), 3, 5, 101, 7));
    ASSERT_TRUE(part && bmp_writer::handles(part.get())) << at;
    expect_same(writer, part.get(), at + "sub-bitmap");
  }
}

// Restores Allegro's pixel format when the test ends.
struct pixel_format_guard {
  int saved[4][3] = {{_rgb_r_shift_15, _rgb_g_shift_15, _rgb_b_shift_15},
                     {_rgb_r_shift_16, _rgb_g_shift_16, _rgb_b_shift_16},
                     {_rgb_r_shift_24, _rgb_g_shift_24, _rgb_b_shift_24},
                     {_rgb_r_shift_32, _rgb_g_shift_32, _rgb_b_shift_32}};
  int scale5 = _rgb_scale_5[1];
  ~pixel_format_guard() {
    int* const places[4][3] = {{&_rgb_r_shift_15, &_rgb_g_shift_15, &_rgb_b_shift_15},
                               {&_rgb_r_shift_16, &_rgb_g_shift_16, &_rgb_b_shift_16},
                               {&_rgb_r_shift_24, &_rgb_g_shift_24, &_rgb_b_shift_24},
                               {&_rgb_r_shift_32, &_rgb_g_shift_32, &_rgb_b_shift_32}};
    for (int d = 0; d < 4; ++d)
      for (int c = 0; c < 3; ++c) *places[d][c] = saved[d][c];
    _rgb_scale_5[1] = scale5;
  }
};

// set_gfx_mode() may give another pixel format (blue on top, say); the
// writer follows the one in force at each call, as save_bmp does, with one
// writer across the change.
TEST_F(BmpWriter, FollowsThePixelFormatInForce) {
  pixel_format_guard restore;
  bmp_writer writer;
  std::vector<bitmap_ptr> all;
  for (int depth : direct_depths) {
    all.push_back(every_value(depth));
    expect_same(writer, all.back().get(), std::to_string(depth) + "-bit, usual format");
  }
  _rgb_r_shift_15 = 0, _rgb_g_shift_15 = 5, _rgb_b_shift_15 = 10;
  _rgb_r_shift_16 = 0, _rgb_g_shift_16 = 5, _rgb_b_shift_16 = 11;
  _rgb_r_shift_24 = 0, _rgb_g_shift_24 = 8, _rgb_b_shift_24 = 16;
  _rgb_r_shift_32 = 8, _rgb_g_shift_32 = 16, _rgb_b_shift_32 = 24;
  for (std::size_t i = 0; i < all.size(); ++i)
    expect_same(writer, all[i].get(), std::to_string(direct_depths[i]) + "-bit, blue on top");

  // A scale table that the writer's arithmetic does not reproduce: it then
  // converts through a table of Allegro's own results.
  _rgb_scale_5[1] = 9;
  bmp_writer fresh;
  for (std::size_t i = 0; i < 2; ++i)
    expect_same(fresh, all[i].get(), std::to_string(direct_depths[i]) + "-bit, changed scale table");
}

// An 8-bit bitmap is not converted by the writer: its bytes come from
// save_bmp's own writer, palette included.
TEST_F(BmpWriter, LeavesOtherBitmapsToSaveBmp) {
  PALETTE pal;
  for (int i = 0; i < PAL_SIZE; ++i) {
    pal[i].r = static_cast<unsigned char>(i % 64);
    pal[i].g = static_cast<unsigned char>((i * 3) % 64);
    pal[i].b = static_cast<unsigned char>((i * 7) % 64);
  }
  set_palette(pal);
  bmp_writer writer;
  for (int w : {1, 2, 3, 4, 5, 37}) {
    bitmap_ptr bmp = make_bitmap(8, w, 3, noise);
    EXPECT_FALSE(bmp_writer::handles(bmp.get()));
    expect_same(writer, bmp.get(), "8-bit, width " + std::to_string(w));
  }
}

// A frame given as indices and the pixel value of each index: the same
// bytes as save_bmp of the 15- or 16-bit frame with those values, for
// widths 1 to 9 (every padding), a wide frame, and tables of every value
// from a mix of colours (many indices sharing one value, as after the
// transparency option's replacement).
TEST_F(BmpWriter, IndexedFrameGivesTheFramesBytes) {
  bmp_writer writer;
  for (int depth : {15, 16}) {
    for (int round = 0; round < 4; ++round) {
      std::uint16_t colours[256];
      for (int i = 0; i < 256; ++i) {
        colours[i] = static_cast<std::uint16_t>(round == 3 ? (i % 5) * 7919 : (i * 2654435761u + round * 40503u) >> 16);
        if (depth == 15) colours[i] &= 0x7FFF;
      }
      for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 1283}) {
        const int h = w == 1283 ? 31 : 5;
        SCOPED_TRACE(std::to_string(depth) + "-bit, " + std::to_string(w) + "x" + std::to_string(h) + ", round " +
                     std::to_string(round));
        bitmap_ptr indices = make_bitmap(8, w, h, [&](int x, int y) { return (x * 31 + y * 17 + round) & 0xFF; });
        bitmap_ptr frame =
            make_bitmap(depth, w, h, [&](int x, int y) { return colours[indices->line[y][x]]; });
        bytes made;
        ASSERT_TRUE(writer.indexed_file_bytes(indices.get(), depth, colours, made));
        EXPECT_EQ(made, saved_by_allegro(frame.get()));
      }
    }
  }
  bytes unused;
  bitmap_ptr not_indices = make_bitmap(16, 2, 2, [](int, int) { return 0; });
  std::uint16_t colours[256] = {};
  EXPECT_FALSE(writer.indexed_file_bytes(not_indices.get(), 16, colours, unused));
}

}  // namespace
