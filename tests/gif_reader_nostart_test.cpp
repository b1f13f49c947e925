// gif_reader_nostart_test.cpp: the loaders before Allegro has been started.
//
// A process of its own: every other loader test starts Allegro for the
// whole process.
#include <gtest/gtest.h>

#include <allegro.h>

#include "gif_writer.h"
#include "gifanim.h"

namespace {

TEST(LoaderBeforeAllegro, ReturnsNull) {
  ASSERT_EQ(system_driver, nullptr);
  const gif_test::bytes gif = gif_test::gif_writer()
                                  .screen(2, 1)
                                  .global_colours(gif_test::distinct_palette(2))
                                  .add(gif_test::image(2, 1, "01"))
                                  .add(gif_test::image(2, 1, "10"))
                                  .build();
  gif_test::temp_file f(gif);
  PALETTE pal;
  for (RGB& e : pal) e = RGB{1, 2, 3, 4};
  EXPECT_EQ(load_gif(f.path(), nullptr), nullptr);
  EXPECT_EQ(load_gif(f.path(), pal), nullptr);
  EXPECT_EQ(load_gif_video(f.path(), nullptr), nullptr);
  EXPECT_EQ(load_gif_system(f.path(), nullptr), nullptr);
  EXPECT_EQ(load_memory_gif(gif.data(), static_cast<int>(gif.size()), pal), nullptr);
  EXPECT_EQ(load_gif_pf(nullptr, pal), nullptr);
  // Nothing was read into the caller's palette.
  EXPECT_EQ(pal[0].r, 1);
  EXPECT_EQ(pal[1].b, 3);
  EXPECT_EQ(system_driver, nullptr);
}

}  // namespace
