// display5_test.cpp: video bitmaps under a display (OpenGL, under Xvfb
// with Mesa): al_load_bitmap, the animation and the reader make and fill
// video bitmaps with the same pixels as memory bitmaps, and the reader
// writes into the display's back buffer. Skipped, with a message, where no
// display can be made.
#include <allegro5/allegro.h>

#include <gtest/gtest.h>

#include <memory>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "fixtures5.h"
#include "leaks_ignored.h"
#include "gifanim5.h"

namespace {

using gif5_test::fixtures;
using gif5_test::pixels_of;

ALLEGRO_DISPLAY* make_display() {
  leaks_ignored hold;
  return al_create_display(64, 64);
}

struct display_closer {
  void operator()(ALLEGRO_DISPLAY* d) const {
    leaks_ignored hold;
    al_destroy_display(d);
  }
};
struct bitmap_deleter {
  void operator()(ALLEGRO_BITMAP* b) const { al_destroy_bitmap(b); }
};
using bitmap = std::unique_ptr<ALLEGRO_BITMAP, bitmap_deleter>;

class Display5 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gif5_test::start_allegro5());
    al_set_new_display_flags(ALLEGRO_WINDOWED | ALLEGRO_OPENGL);
    display_.reset(make_display());
    if (!display_) GTEST_SKIP() << "no OpenGL display can be made here (run under xvfb-run with Mesa)";
    al_set_new_bitmap_flags(ALLEGRO_VIDEO_BITMAP);
    al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ANY);
  }
  std::unique_ptr<ALLEGRO_DISPLAY, display_closer> display_;
};

TEST_F(Display5, VideoBitmapsHoldTheFrames) {
  for (const auto& f : fixtures()) {
    if (f.frames.empty()) continue;
    SCOPED_TRACE(f.name);
    gif_test::temp_file tmp(f.gif);
    bitmap first(al_load_bitmap(tmp.path()));
    ASSERT_TRUE(first) << al_get_gif_error();
    EXPECT_FALSE(al_get_bitmap_flags(first.get()) & ALLEGRO_MEMORY_BITMAP);
    EXPECT_EQ(pixels_of(first.get()), pixels_of(f.frames[0]));

    ALLEGRO_GIF_ANIMATION* a = al_load_gif_animation(tmp.path());
    ASSERT_NE(a, nullptr) << al_get_gif_error();
    for (int i = 0; i < al_get_gif_frame_count(a); ++i) {
      ALLEGRO_BITMAP* frame = al_get_gif_frame(a, i);
      EXPECT_FALSE(al_get_bitmap_flags(frame) & ALLEGRO_MEMORY_BITMAP);
      EXPECT_EQ(pixels_of(frame), pixels_of(f.frames[static_cast<std::size_t>(i)])) << "frame " << i;
    }
    al_destroy_gif_animation(a);
  }
}

// Straight into the back buffer, as a viewer of long animations does.
TEST_F(Display5, ReaderIntoTheBackBuffer) {
  const auto f = fixtures()[2];
  ALLEGRO_GIF_READER* r = al_open_gif_reader_memory(f.gif.data(), f.gif.size());
  ASSERT_NE(r, nullptr);
  ALLEGRO_BITMAP* back = al_get_backbuffer(display_.get());
  al_set_target_backbuffer(display_.get());
  al_clear_to_color(al_map_rgb(0, 0, 0));
  for (std::size_t i = 0; i < f.frames.size(); ++i) {
    std::vector<std::uint32_t> got;
    {
      // Mesa keeps memory for the first write into the back buffer (the
      // unlock's upload); the add-on allocates nothing here that a read
      // into a memory bitmap (reader5_test, under LeakSanitizer too) does
      // not.
      leaks_ignored hold;
      ASSERT_TRUE(al_read_gif_frame(r, back, nullptr)) << al_get_gif_error();
      bitmap corner(al_create_sub_bitmap(back, 0, 0, f.w, f.h));
      got = pixels_of(corner.get());
    }
    // The back buffer has no alpha of its own to keep: compare colours.
    for (auto& v : got) v |= 0xFF000000u;
    std::vector<std::uint32_t> want = pixels_of(f.frames[i]);
    for (auto& v : want) v |= 0xFF000000u;
    EXPECT_EQ(got, want) << "frame " << i;
  }
  al_close_gif_reader(r);
}

// A video bitmap wider than the display's textures cannot be made (video
// bitmaps asked for, without memory bitmaps as a fallback): the loads fail
// and say so.
TEST_F(Display5, VideoBitmapThatCannotBeMade) {
  const int largest = al_get_display_option(display_.get(), ALLEGRO_MAX_BITMAP_SIZE);
  if (largest <= 0 || largest >= 65535) GTEST_SKIP() << "no bitmap size limit below a GIF's";
  const auto w = static_cast<std::uint16_t>(largest + 1);
  const auto gif = gif_test::gif_writer()
                       .screen(w, 1)
                       .global_colours(gif5_test::palette())
                       .add(gif_test::image(0, 0, 1, 1, "1"))
                       .build();
  gif_test::temp_file tmp(gif);
  EXPECT_FALSE(bitmap(al_load_bitmap(tmp.path())));
  const char* no_bitmap = "Cannot make or lock the bitmap (al_create_bitmap or al_lock_bitmap failed)";
  EXPECT_STREQ(al_get_gif_error(), no_bitmap);
  EXPECT_EQ(al_load_gif_animation_memory(gif.data(), gif.size()), nullptr);
  EXPECT_STREQ(al_get_gif_error(), no_bitmap);
}

}  // namespace
