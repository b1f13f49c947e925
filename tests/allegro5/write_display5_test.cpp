// write_display5_test.cpp: the saver and the writer read video bitmaps and
// the display's back buffer (OpenGL, under Xvfb with Mesa) as they read
// memory bitmaps: the GIF shows what Allegro gives for their pixels.
// Skipped, with a message, where no display can be made.
#include <gtest/gtest.h>

#include <memory>

#include "bitmap_saver.h"
#include "gifanim5.h"
#include "leaks_ignored.h"
#include "write5_support.h"

namespace {

using namespace a5_test;

struct display_closer {
  void operator()(ALLEGRO_DISPLAY* d) const { al_destroy_display(d); }
};

// What Mesa keeps of the display, the video bitmaps and the back buffer is
// not counted as leaked, for the whole test (see leaks_ignored.h).
class WriteDisplay5 : public ::testing::Test {
 protected:
  leaks_ignored mesa_keeps_;
  void SetUp() override {
    start_allegro();
    al_set_new_display_flags(ALLEGRO_WINDOWED | ALLEGRO_OPENGL);
    display_.reset(al_create_display(64, 48));
    if (!display_) GTEST_SKIP() << "no OpenGL display can be made here (run under xvfb-run with Mesa)";
  }
  void TearDown() override { al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP); }

  // A video bitmap of the pixels given, in `format`.
  bitmap_ptr video_bitmap(int w, int h, const pixels& p, int format = ALLEGRO_PIXEL_FORMAT_ANY) {
    al_set_new_bitmap_flags(ALLEGRO_VIDEO_BITMAP);
    bitmap_ptr b = make_bitmap(w, h, p, format);
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    EXPECT_FALSE(al_get_bitmap_flags(b.get()) & ALLEGRO_MEMORY_BITMAP);
    return b;
  }

  std::unique_ptr<ALLEGRO_DISPLAY, display_closer> display_;
};

// The pixels as al_get_pixel() gives them: with alpha, below 128
// transparent; without (the display's usual choice, XRGB_8888, whose lock
// in another format passes on its unused byte), opaque.
TEST_F(WriteDisplay5, VideoBitmapsSaveAsTheyHoldTheirPixels) {
  pixels p;
  for (int i = 0; i < 37 * 21; ++i) p.push_back(i % 5 ? numbered_colour(i % 230) : rgba(1, 2, 3, 0));
  for (int format : {ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_PIXEL_FORMAT_ABGR_8888, ALLEGRO_PIXEL_FORMAT_XRGB_8888}) {
    SCOPED_TRACE(format);
    bitmap_ptr b = video_bitmap(37, 21, p, format);
    memory_file mem(1 << 16);
    ASSERT_TRUE(gifanim::gifanim5_save_bitmap_f(mem.get(), b.get())) << al_get_gif_error();
    const decoded d = decode(mem.written());
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0], shown(bitmap_pixels(b.get())));
    if (format == ALLEGRO_PIXEL_FORMAT_ABGR_8888) {
      EXPECT_EQ(d.frames[0], shown(p));
    }
  }
}

// The back buffer, drawn on and added after each frame of a "game", and a
// video bitmap larger than the writer, cut.
TEST_F(WriteDisplay5, TheBackBufferIsRecorded) {
  ALLEGRO_BITMAP* back = al_get_backbuffer(display_.get());
  al_set_target_backbuffer(display_.get());
  memory_file mem(1 << 20);
  ALLEGRO_GIF_WRITER* writer = al_open_gif_writer_f(mem.get(), 64, 48, 0);
  ASSERT_TRUE(writer);
  std::vector<pixels> want;
  for (int i = 0; i < 3; ++i) {
    al_clear_to_color(al_map_rgb(10 * i, 200, 30));
    al_put_pixel(5 + i, 7, al_map_rgb(250, 250, 0));
    want.push_back(bitmap_pixels(back));
    for (std::uint32_t& c : want.back()) c |= 0xFF000000u;  // the back buffer is opaque
    ASSERT_TRUE(al_add_gif_frame(writer, back, 4)) << al_get_gif_error();
    al_flip_display();
  }
  pixels big;
  for (int i = 0; i < 100 * 60; ++i) big.push_back(numbered_colour(i % 100));
  bitmap_ptr large = video_bitmap(100, 60, big);
  ASSERT_TRUE(al_add_gif_frame(writer, large.get(), 4));
  want.push_back(shown(fitted(big, 100, 60, 64, 48)));
  ASSERT_TRUE(al_close_gif_writer(writer)) << al_get_gif_error();
  const decoded d = decode(mem.written());
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.frames, want);
}

}  // namespace
