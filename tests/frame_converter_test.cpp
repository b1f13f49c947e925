// frame_converter_test.cpp: the colours that the canvas is drawn in,
// without Allegro's selected palette, must be the pixels that blit() gives
// under select_palette(), at every depth, for every component value, under
// another pixel format too; and copying the canvas into a frame must write
// nothing outside the frame.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "allegro_ptr.h"
#include "frame_converter.h"
#include "gif_test_support.h"

namespace {

using gifanim::bitmap_ptr;

// A 256x1 canvas holding every value.
bitmap_ptr every_value() {
  bitmap_ptr canvas(create_bitmap_ex(8, 256, 1));
  for (int i = 0; i < 256; ++i) canvas->line[0][i] = static_cast<unsigned char>(i);
  return canvas;
}

// What blit() makes of the canvas under `palette`, and the converter's
// pixel_of() of each value, compared pixel by pixel.
void expect_blits_pixels(const BITMAP* canvas, const RGB* palette, int depth) {
  bitmap_ptr want(create_bitmap_ex(depth, canvas->w, canvas->h));
  bitmap_ptr got(create_bitmap_ex(depth, canvas->w, canvas->h));
  select_palette(palette);
  blit(const_cast<BITMAP*>(canvas), want.get(), 0, 0, 0, 0, canvas->w, canvas->h);
  unselect_palette();
  for (int y = 0; y < canvas->h; ++y)
    for (int x = 0; x < canvas->w; ++x)
      putpixel(got.get(), x, y, static_cast<int>(gifanim::frame_converter::pixel_of(depth, palette[canvas->line[y][x]])));
  int differ = 0;
  for (int y = 0; y < canvas->h; ++y)
    for (int x = 0; x < canvas->w; ++x) differ += getpixel(want.get(), x, y) != getpixel(got.get(), x, y);
  EXPECT_EQ(differ, 0) << depth << "-bit";
}

// Palettes that, over the 256 entries, give every 6-bit value to each
// component, with magic pink at entry 0 as frame palettes have it; and
// random ones.
std::vector<std::vector<RGB>> palettes() {
  std::vector<std::vector<RGB>> out;
  for (int shift : {0, 21, 42}) {
    std::vector<RGB> p(PAL_SIZE);
    for (int i = 0; i < PAL_SIZE; ++i) {
      const auto v = static_cast<unsigned char>(i & 63);
      p[static_cast<std::size_t>(i)] = RGB{v, static_cast<unsigned char>((v + shift) & 63),
                                           static_cast<unsigned char>((v * 7 + shift) & 63), 0};
    }
    p[0] = RGB{63, 0, 63, 0};
    out.push_back(p);
  }
  std::mt19937 random(7);
  for (int n = 0; n < 4; ++n) {
    std::vector<RGB> p(PAL_SIZE);
    for (RGB& c : p) c = RGB{static_cast<unsigned char>(random() & 63), static_cast<unsigned char>(random() & 63),
                             static_cast<unsigned char>(random() & 63), 0};
    out.push_back(p);
  }
  return out;
}

TEST(FrameConverter, GivesBlitsPixelsAtEveryDepth) {
  gif_test::start_allegro_headless();
  bitmap_ptr canvas = every_value();
  for (int depth : {15, 16, 24, 32}) {
    for (const auto& p : palettes()) expect_blits_pixels(canvas.get(), p.data(), depth);
  }
}

// The pixel format changes with the graphics mode (red and blue swapped,
// say): the converter follows it as blit() does.
TEST(FrameConverter, FollowsThePixelFormat) {
  gif_test::start_allegro_headless();
  bitmap_ptr canvas = every_value();
  const int r15 = _rgb_r_shift_15, b15 = _rgb_b_shift_15, r16 = _rgb_r_shift_16, b16 = _rgb_b_shift_16;
  const int r24 = _rgb_r_shift_24, b24 = _rgb_b_shift_24, r32 = _rgb_r_shift_32, b32 = _rgb_b_shift_32;
  std::swap(_rgb_r_shift_15, _rgb_b_shift_15);
  std::swap(_rgb_r_shift_16, _rgb_b_shift_16);
  std::swap(_rgb_r_shift_24, _rgb_b_shift_24);
  std::swap(_rgb_r_shift_32, _rgb_b_shift_32);
  for (int depth : {15, 16, 24, 32}) expect_blits_pixels(canvas.get(), palettes()[3].data(), depth);
  _rgb_r_shift_15 = r15, _rgb_b_shift_15 = b15, _rgb_r_shift_16 = r16, _rgb_b_shift_16 = b16;
  _rgb_r_shift_24 = r24, _rgb_b_shift_24 = b24, _rgb_r_shift_32 = r32, _rgb_b_shift_32 = b32;
}

// Into a bitmap larger than the canvas: the canvas lands at the top-left,
// and nothing beside or below it changes. Into a smaller one: clipped. A
// bitmap of another depth is refused.
TEST(FrameConverter, WritesOnlyTheFrame) {
  gif_test::start_allegro_headless();
  for (int depth : {8, 15, 16, 24, 32}) {
    SCOPED_TRACE(std::to_string(depth) + "-bit");
    bitmap_ptr canvas(create_bitmap_ex(depth, 5, 3));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) putpixel(canvas.get(), x, y, 1 + x + 5 * y);
    bitmap_ptr big(create_bitmap_ex(depth, 7, 4));
    const int fill = makecol_depth(depth, 1, 2, 3) | 0x40;
    clear_to_color(big.get(), fill);
    gifanim::frame_converter converter;
    ASSERT_TRUE(converter.convert(canvas.get(), big.get()));
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 7; ++x) {
        const int v = getpixel(big.get(), x, y);
        EXPECT_EQ(v, x < 5 && y < 3 ? 1 + x + 5 * y : fill) << x << "," << y;
      }
    }
    bitmap_ptr small(create_bitmap_ex(depth, 2, 2));
    ASSERT_TRUE(converter.convert(canvas.get(), small.get()));
    EXPECT_EQ(getpixel(small.get(), 1, 1), 7);
    bitmap_ptr other(create_bitmap_ex(depth == 8 ? 16 : 8, 5, 3));
    EXPECT_FALSE(converter.convert(canvas.get(), other.get()));
  }
}

}  // namespace
