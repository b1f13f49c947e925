// bmp_reader_test.cpp: gifjoin's BMP reader on its own. Every kind of file
// it reads gives its pixels (each header size, depth and compression, both
// row orders); alpha 0 gives magic pink; runs that skip pixels leave colour
// 0; every kind of damage is refused with its message; the pixel limit
// holds; and ImageMagick, run as a program, sees the same pixels in every
// file of the fuzz seed corpus.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_files.h"
#include "bmp_reader.h"
#include "gif_test_support.h"
#include "saver_test_support.h"

#ifndef GIFJOIN_SEED_DIR
#error "GIFJOIN_SEED_DIR must be defined"
#endif

namespace {

namespace fs = std::filesystem;
using namespace gif_test;

class BmpReader : public ::testing::Test {
 protected:
  void SetUp() override { start_allegro_headless(); }
};

gifjoin::bitmap_ptr read(const bytes& file, std::int64_t max_pixels = gifjoin::max_bmp_pixels) {
  return gifjoin::read_bmp(file.data(), file.size(), max_pixels);
}

// The colours of a bitmap as 0xRRGGBB, top row first.
std::vector<std::uint32_t> colours_of(BITMAP* b) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < b->h; ++y) {
    for (int x = 0; x < b->w; ++x) {
      const int c = getpixel(b, x, y);
      out.push_back(static_cast<std::uint32_t>(getr32(c) << 16 | getg32(c) << 8 | getb32(c)));
    }
  }
  return out;
}

// The test picture: 3 x 2, top row first, of colours that every depth
// holds exactly (each channel 0 or 255, no magic pink).
constexpr int pic_w = 3, pic_h = 2;
const std::vector<std::uint32_t> picture_colours = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFF00};

// The pixel value of a colour under masks (each channel all ones or none).
std::uint32_t under_masks(std::uint32_t rgb, const std::uint32_t (&m)[4]) {
  return ((rgb >> 16) ? m[0] : 0) | ((rgb >> 8 & 255) ? m[1] : 0) | ((rgb & 255) ? m[2] : 0) | m[3];
}

// Every kind of file that the reader takes, for every header size that can
// hold it and both row orders: the picture comes back.
TEST_F(BmpReader, EveryKindGivesItsPixels) {
  struct kind {
    const char* name;
    int bits;
    std::uint32_t compression;
    std::uint32_t masks[4];
  };
  const kind kinds[] = {
      {"1 bit", 1, 0, {}},
      {"4 bits", 4, 0, {}},
      {"8 bits", 8, 0, {}},
      {"4-bit runs", 4, 2, {}},
      {"8-bit runs", 8, 1, {}},
      {"16 bits, 5-5-5", 16, 0, {0x7C00, 0x03E0, 0x001F, 0}},
      {"16 bits, 5-6-5", 16, 3, {0xF800, 0x07E0, 0x001F, 0}},
      {"16 bits, 4-4-4-4", 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}},
      {"24 bits", 24, 0, {}},
      {"32 bits", 32, 0, {0xFF0000, 0xFF00, 0xFF, 0}},
      {"32 bits, masks RGBA", 32, 3, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}},
      {"32 bits, 10-10-10", 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}},
      {"32 bits, BI_ALPHABITFIELDS", 32, 6, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
  };
  for (const kind& k : kinds) {
    for (std::uint32_t header : {12u, 40u, 52u, 56u, 108u, 124u}) {
      if (header == 12 && (k.compression != 0 || k.bits == 16 || k.bits == 32)) continue;
      if (k.compression == 6 && header != 40) continue;  // its fourth mask follows a 40-byte header
      for (bool top_down : {false, true}) {
        if (header == 12 && top_down) continue;
        SCOPED_TRACE(std::string(k.name) + ", header " + std::to_string(header) + (top_down ? ", top-down" : ""));
        bmp_file f;
        f.header = header;
        f.bits = k.bits;
        f.compression = k.compression;
        f.w = pic_w;
        f.h = top_down ? -pic_h : pic_h;
        std::vector<std::uint32_t> want, values;
        const std::size_t n = k.bits <= 8 ? std::min<std::size_t>(picture_colours.size(), std::size_t{1} << k.bits)
                                          : picture_colours.size();
        for (std::size_t i = 0; i < pic_w * pic_h; ++i) {
          const std::uint32_t c = picture_colours[(i * 5 + 1) % n];
          want.push_back(c);
          if (k.bits <= 8) {
            values.push_back(static_cast<std::uint32_t>((i * 5 + 1) % n));
          } else if (k.bits == 24) {
            values.push_back(c);
          } else {
            values.push_back(under_masks(c, k.masks));
          }
        }
        if (k.bits <= 8) f.palette.assign(picture_colours.begin(), picture_colours.begin() + static_cast<long>(n));
        for (int i = 0; i < 4; ++i) f.masks[i] = k.masks[i];
        f.bitfields_after_header = header == 40 && (k.compression == 3 || k.compression == 6);
        f.masks_after_header = k.compression == 6 ? 4 : 3;
        if (k.compression == 1 || k.compression == 2) {
          f.pixels = rle_encode(values, pic_w, pic_h, k.compression == 2);
          if (top_down) {  // the rows in reverse: encode them upside down
            std::vector<std::uint32_t> flipped(values.begin() + pic_w, values.end());
            flipped.insert(flipped.end(), values.begin(), values.begin() + pic_w);
            f.pixels = rle_encode(flipped, pic_w, pic_h, k.compression == 2);
          }
        } else {
          f.pixels = pack_rows(values, pic_w, pic_h, k.bits, top_down);
        }
        gifjoin::bitmap_ptr got = read(make_bmp(f));
        ASSERT_EQ(got->w, pic_w);
        ASSERT_EQ(got->h, pic_h);
        EXPECT_EQ(bitmap_color_depth(got.get()), 32);
        EXPECT_EQ(colours_of(got.get()), want);
      }
    }
  }
}

// Channels of other than 8 bits are scaled to 0..255, rounded. Palettes
// give their colours exactly.
TEST_F(BmpReader, ChannelsAreScaled) {
  bmp_file f;
  f.bits = 16;
  f.compression = 3;
  f.w = 2;
  f.h = 1;
  f.masks[0] = 0xF800;
  f.masks[1] = 0x07E0;
  f.masks[2] = 0x001F;
  f.bitfields_after_header = true;
  f.pixels = pack_rows({16u << 11 | 32u << 5 | 1u, 1u << 11 | 62u << 5 | 30u}, 2, 1, 16);
  EXPECT_EQ(colours_of(read(make_bmp(f)).get()), (std::vector<std::uint32_t>{0x848208, 0x08FBF7}));
  f.bits = 32;
  f.masks[0] = 0x3FF00000;
  f.masks[1] = 0x000FFC00;
  f.masks[2] = 0x000003FF;
  f.pixels = pack_rows({0x12345678, 0x00000001}, 2, 1, 32);
  // 10-bit red 0x123, green 0x115, blue 0x278 (291, 277, 632 of 1023).
  EXPECT_EQ(colours_of(read(make_bmp(f)).get()), (std::vector<std::uint32_t>{0x49459E, 0x000000}));
  bmp_file p;
  p.bits = 8;
  p.w = 2;
  p.palette = {0x123456, 0xFEDCBA};
  p.pixels = pack_rows({1, 0}, 2, 1, 8);
  EXPECT_EQ(colours_of(read(make_bmp(p)).get()), (std::vector<std::uint32_t>{0xFEDCBA, 0x123456}));
}

// Where masks give alpha, a pixel of alpha 0 is magic pink; other alphas
// are opaque. A file whose every alpha is 0 (its writer left the byte
// unused) is opaque; so is 32-bit BI_RGB, whose fourth byte is no alpha.
TEST_F(BmpReader, AlphaZeroIsMagicPink) {
  const struct {
    const char* name;
    int bits;
    std::uint32_t compression;
    std::uint32_t masks[4];
    std::vector<std::uint32_t> values;
    std::vector<std::uint32_t> want;
  } cases[] = {
      {"32 bits", 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
       {0x00123456, 0x01123456, 0xFF123456}, {0xFF00FF, 0x123456, 0x123456}},
      {"32 bits, alpha all 0", 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
       {0x00123456, 0x00654321, 0x00000000}, {0x123456, 0x654321, 0x000000}},
      {"32 bits, no alpha", 32, 0, {}, {0x00123456, 0xFF123456, 0x00000000}, {0x123456, 0x123456, 0x000000}},
      {"16 bits, 1-5-5-5", 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000},
       {0x7FFF, 0xFFFF, 0x801F}, {0xFF00FF, 0xFFFFFF, 0x0000FF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bmp_file f;
    f.header = 56;
    f.bits = c.bits;
    f.compression = c.compression;
    f.w = 3;
    f.h = 1;
    for (int i = 0; i < 4; ++i) f.masks[i] = c.masks[i];
    f.pixels = pack_rows(c.values, 3, 1, c.bits);
    EXPECT_EQ(colours_of(read(make_bmp(f)).get()), c.want);
  }
}

// Pixels that runs skip (a move, an early end of row or of the picture)
// take the palette's colour 0.
TEST_F(BmpReader, SkippedPixelsTakeColourZero) {
  for (bool four : {false, true}) {
    SCOPED_TRACE(four ? "BI_RLE4" : "BI_RLE8");
    bmp_file f;
    f.bits = four ? 4 : 8;
    f.compression = four ? 2 : 1;
    f.w = 4;
    f.h = 3;
    f.palette = {0x000000, 0xFF0000, 0x00FF00};
    // Bottom row: pixel 0, a move of 2 right and 1 up; middle row: pixel 3,
    // then its end; top row: the end of the picture.
    f.pixels = four ? bytes{1, 0x10, 0, 2, 2, 1, 1, 0x20, 0, 0, 0, 1} : bytes{1, 1, 0, 2, 2, 1, 1, 2, 0, 0, 0, 1};
    EXPECT_EQ(colours_of(read(make_bmp(f)).get()),
              (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0, 0x00FF00, 0xFF0000, 0, 0, 0}));
  }
}

// Each kind of damage: bmp_error, with what is wrong.
TEST_F(BmpReader, DamagedFilesAreRefused) {
  for (const hostile_bmp& h : hostile_bmps()) {
    SCOPED_TRACE(h.damage);
    try {
      read(h.file);
      ADD_FAILURE() << "read";
    } catch (const gifjoin::bmp_error& e) {
      EXPECT_EQ(std::string(e.what()), h.message);
    }
  }
}

// The pixel limit: a file of as many pixels is read, one of more is not.
TEST_F(BmpReader, PixelLimit) {
  bmp_file f;
  f.w = 4;
  f.h = -2;
  f.pixels = pack_rows(std::vector<std::uint32_t>(8, 0x102030), 4, 2, 24);
  EXPECT_EQ(read(make_bmp(f), 8)->w, 4);
  try {
    read(make_bmp(f), 7);
    ADD_FAILURE() << "read";
  } catch (const gifjoin::bmp_error& e) {
    EXPECT_STREQ(e.what(), "4x2 pixels, more than gifjoin reads (7)");
  }
}

// ImageMagick, run as a program, decodes the BMP files of the seed corpus
// (every kind the reader takes) to the same colours, give or take 1 in a
// channel of other than 8 bits. Where it sees alpha 0 the reader gives
// magic pink, or the same colour: ImageMagick takes the fourth byte of
// 32-bit BI_RGB as alpha, and looks for an alpha mask after a 52-byte
// header. Passed over: the files that it refuses (BI_ALPHABITFIELDS, 4-bit
// runs with moves) and 4-bit channels, which it scales by a shift (9 to
// 0x90, not 0x99). Most files must be compared.
TEST_F(BmpReader, ImageMagickAgrees) {
  std::string convert;
  for (const char* p : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"}) {
    if (fs::exists(p)) {
      convert = p;
      break;
    }
  }
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  scratch_folder folder;
  int compared = 0;
  for (const auto& e : fs::directory_iterator(GIFJOIN_SEED_DIR)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("bmp_", 0) != 0 || name.find("4444") != std::string::npos) continue;
    SCOPED_TRACE(name);
    const bytes file = read_bytes(e.path());
    gifjoin::bitmap_ptr mine = read(file);
    const fs::path raw = folder.path() / "out.rgba";
    const std::string command = convert + " 'BMP:" + e.path().string() + "' -depth 8 'RGBA:" + raw.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) continue;
    const bytes theirs = read_bytes(raw);
    ASSERT_EQ(theirs.size(), static_cast<std::size_t>(mine->w) * static_cast<std::size_t>(mine->h) * 4);
    const std::vector<std::uint32_t> got = colours_of(mine.get());
    int wrong = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::uint8_t* t = theirs.data() + 4 * i;
      const std::uint32_t colour = static_cast<std::uint32_t>(t[0] << 16 | t[1] << 8 | t[2]);
      auto near = [](std::uint32_t a, std::uint32_t b) {
        for (int shift : {0, 8, 16}) {
          if (std::abs(static_cast<int>(a >> shift & 255) - static_cast<int>(b >> shift & 255)) > 1) return false;
        }
        return true;
      };
      if (t[3] == 0 ? got[i] != 0xFF00FF && !near(got[i], colour) : !near(got[i], colour)) {
        if (++wrong <= 3) ADD_FAILURE() << "pixel " << i << ": " << std::hex << got[i] << ", ImageMagick " << colour << " alpha " << int(t[3]);
      }
    }
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

}  // namespace
