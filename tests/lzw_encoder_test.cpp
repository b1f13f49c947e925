// lzw_encoder_test.cpp: the LZW encoder of the writer, on its own.
//
// Each case encodes pixels with lzw_encoder, checks the layout of the data
// (the minimum code size, sub-blocks of 255 bytes but the last, the
// terminator), wraps it in a GIF of one image and reads it back with this
// library's loader at 8 bits (the pixels are then the indices) and with
// giflib. Cases run every minimum code size from 2 to 8, across the code
// width changes and many table resets, with pixels that may also be coded
// as the transparent index ("either").
#include <gtest/gtest.h>

#include <allegro.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gif_encoder.h"
#include "gif_test_support.h"
#include "gif_writer.h"
#include "gifanim.h"
#include "lzw_encoder.h"
#ifdef GIFANIM_HAVE_GIFLIB
#include "giflib_frames.h"
#endif

namespace {

using namespace gif_test;

struct encoded {
  bytes data;  // the minimum code size byte, the sub-blocks, the terminator
};

encoded encode(const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>* either, int min_code_size,
               std::size_t row) {
  auto lzw = std::make_unique<gifanim::lzw_encoder>();
  encoded out;
  lzw->start(out.data, min_code_size);
  // Row by row, as the writer hands them over.
  for (std::size_t at = 0; at < pixels.size(); at += row) {
    const std::size_t n = std::min(row, pixels.size() - at);
    if (either) {
      lzw->add(pixels.data() + at, either->data() + at, 0, n);
    } else {
      lzw->add(pixels.data() + at, n);
    }
  }
  lzw->finish();
  return out;
}

// The data's sub-blocks are whole: 255 bytes each but the last, then the
// terminator as the last byte.
void expect_layout(const bytes& data, int min_code_size) {
  ASSERT_GE(data.size(), 2u);
  EXPECT_EQ(data[0], min_code_size);
  std::size_t at = 1;
  while (at < data.size() && data[at] != 0) {
    const std::size_t n = data[at];
    const std::size_t next = at + 1 + n;
    ASSERT_LT(next, data.size());
    if (data[next] != 0) {
      EXPECT_EQ(n, 255u) << "a short sub-block before the last";
    }
    at = next;
  }
  EXPECT_EQ(at, data.size() - 1);
}

// A GIF of one w x h image holding the data, with a grey ramp of
// 2^min_code_size colours as the global table.
bytes wrap(const bytes& data, int w, int h, int min_code_size) {
  std::vector<rgb> colours;
  for (int i = 0; i < (1 << min_code_size); ++i) {
    colours.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i)});
  }
  image im(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), std::vector<std::uint8_t>{});
  im.raw_data = bytes(data.begin() + 1, data.end());
  im.min_code_size = min_code_size;
  return gif_writer().screen(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)).global_colours(colours).add(im).build();
}

TEST(LzwEncoder, DecodersReadWhatItCodes) {
  start_allegro_headless();
  set_color_depth(8);
  std::mt19937 random(12345);
  const struct {
    int w, h;
  } sizes[] = {{1, 1}, {3, 1}, {255, 1}, {257, 3}, {64, 64}, {300, 300}};
  for (int min_code_size = 2; min_code_size <= 8; ++min_code_size) {
    const int colours = 1 << min_code_size;
    for (auto size : sizes) {
      for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE("min code size " + std::to_string(min_code_size) + ", " + std::to_string(size.w) + "x" +
                     std::to_string(size.h) + ", kind " + std::to_string(kind));
        const std::size_t n = static_cast<std::size_t>(size.w) * static_cast<std::size_t>(size.h);
        std::vector<std::uint8_t> pixels(n), either(n);
        for (std::size_t i = 0; i < n; ++i) {
          switch (kind) {
            case 0:  // noise: the table fills and starts afresh again and again
              pixels[i] = static_cast<std::uint8_t>(random() % static_cast<unsigned>(colours));
              break;
            case 1:  // runs: the longest strings
              pixels[i] = static_cast<std::uint8_t>((i / 97) % static_cast<std::size_t>(colours));
              break;
            default:  // a ramp with pixels that may go either way
              pixels[i] = static_cast<std::uint8_t>((i * 7 / 5) % static_cast<std::size_t>(colours));
              either[i] = kind == 2 ? random() % 2 : (i / 50) % 3 == 0;
              break;
          }
        }
        const bool with_either = kind >= 2;
        const encoded e = encode(pixels, with_either ? &either : nullptr, min_code_size, static_cast<std::size_t>(size.w));
        expect_layout(e.data, min_code_size);
        const bytes gif = wrap(e.data, size.w, size.h, min_code_size);
        gif_ptr loaded = load_from_memory(gif);
        ASSERT_NE(loaded, nullptr);
        std::vector<std::uint8_t> ours;
        for (int y = 0; y < size.h; ++y)
          for (int x = 0; x < size.w; ++x) ours.push_back(static_cast<std::uint8_t>(getpixel(loaded.get(), x, y)));
        for (std::size_t i = 0; i < n; ++i) {
          const bool fits = ours[i] == pixels[i] || (with_either && either[i] && ours[i] == 0);
          ASSERT_TRUE(fits) << "pixel " << i << ": " << int(ours[i]) << " for " << int(pixels[i]);
        }
#ifdef GIFANIM_HAVE_GIFLIB
        temp_file f(gif);
        const giflib_gif g = giflib_read(f.path());
        ASSERT_TRUE(g.ok);
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint32_t want = 0xFF000000u | ours[i] << 16 | ours[i] << 8 | (255u - ours[i]);
          ASSERT_EQ(g.frames.at(0)[i], want) << "pixel " << i;
        }
#endif
      }
    }
  }
}

}  // namespace
