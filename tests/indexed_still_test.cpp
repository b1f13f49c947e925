// indexed_still_test.cpp: the still of colour indices over plain buffers
// (core/encode/indexed_still.h), beyond what the 8-bit saver gives it: rows
// with bytes between them, rows bottom-up, a transparent index above every
// index drawn, fewer colours than indices. Each case checks the global
// table that the file holds and reads the picture back with this library's
// loader at 32 bits.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gif_encoder.h"
#include "gif_test_support.h"
#include "gifanim.h"
#include "indexed_still.h"

namespace {

using namespace gif_test;

struct still_case {
  std::string name;
  int width, height;
  std::vector<std::uint8_t> rows;  // `height` rows of `stride` bytes
  int stride;
  bool bottom_up;  // the last row in memory is the picture's top row (a negative pitch)
  int colour_count;
  int transparent;
  int table_entries;  // the global table that the file must hold
  int coloured;       // its entries that hold a colour, the rest black
};

TEST(IndexedStill, TableAndPixelsFromPlainBuffers) {
  start_allegro_headless();
  set_color_depth(32);
  // Colours that the loader's 6-bit palettes keep as they are.
  const std::vector<gifanim::gif_colour> colours = {{4, 65, 130}, {255, 195, 0}, {8, 12, 16}, {227, 203, 97}};
  const std::uint8_t pad = 250;  // between rows: never read
  const still_case cases[] = {
      {"padded rows", 3, 2, {0, 1, 2, pad, pad, 2, 1, 0, pad, pad}, 5, false, 4, -1, 4, 3},
      {"bottom-up rows", 2, 3, {0, 1, 1, 2, 3, 0}, 2, true, 4, -1, 4, 4},
      {"transparent index above the indices", 3, 1, {0, 1, 2}, 3, false, 3, 5, 8, 3},
      {"fewer colours than indices", 2, 2, {0, 3, 3, 1}, 2, false, 2, -1, 4, 2},
      {"one colour", 1, 1, {0}, 1, false, 1, -1, 2, 1},
  };
  for (const still_case& c : cases) {
    SCOPED_TRACE(c.name);
    gifanim::indexed_picture picture;
    picture.width = c.width;
    picture.height = c.height;
    picture.pitch = c.bottom_up ? -c.stride : c.stride;
    picture.indices = c.rows.data() + (c.bottom_up ? static_cast<std::size_t>((c.height - 1) * c.stride) : 0);
    picture.colours = colours.data();
    picture.colour_count = c.colour_count;
    picture.transparent = c.transparent;
    gifanim::memory_sink sink;
    gifanim::gif_output out(sink);
    gifanim::write_indexed_still(out, picture);
    ASSERT_TRUE(out.flush());
    const bytes& file = sink.bytes();

    // The Logical Screen Descriptor's packed byte, then the table.
    ASSERT_GT(file.size(), 13u + 3u * static_cast<std::size_t>(c.table_entries));
    EXPECT_EQ(file[10], 0x80 | 0x70 | gifanim::colour_table_field(c.table_entries));
    for (int i = 0; i < c.table_entries; ++i) {
      const gifanim::gif_colour want = i < c.coloured ? colours[static_cast<std::size_t>(i)] : gifanim::gif_colour{};
      const std::size_t at = 13 + 3 * static_cast<std::size_t>(i);
      EXPECT_EQ(file[at], want.r) << "entry " << i;
      EXPECT_EQ(file[at + 1], want.g) << "entry " << i;
      EXPECT_EQ(file[at + 2], want.b) << "entry " << i;
    }
    const std::size_t after_table = 13 + 3 * static_cast<std::size_t>(c.table_entries);
    if (c.transparent >= 0) {
      // The Graphic Control Extension: transparency flag and the index.
      ASSERT_EQ(file[after_table], 0x21);
      ASSERT_EQ(file[after_table + 1], 0xF9);
      EXPECT_EQ(file[after_table + 3], 0x01);
      EXPECT_EQ(file[after_table + 6], c.transparent);
    } else {
      EXPECT_EQ(file[after_table], 0x2C) << "an image straight after the table";
    }

    gif_ptr loaded = load_from_memory(file);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->w, c.width);
    ASSERT_EQ(loaded->h, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const int row = c.bottom_up ? c.height - 1 - y : y;
        const int index = c.rows[static_cast<std::size_t>(row * c.stride + x)];
        const gifanim::gif_colour want = index < c.colour_count ? colours[static_cast<std::size_t>(index)] : gifanim::gif_colour{};
        const int got = getpixel(loaded.get(), x, y);
        EXPECT_EQ(getr32(got), want.r) << x << "," << y;
        EXPECT_EQ(getg32(got), want.g) << x << "," << y;
        EXPECT_EQ(getb32(got), want.b) << x << "," << y;
      }
    }
  }
}

}  // namespace
