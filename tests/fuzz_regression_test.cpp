// fuzz_regression_test.cpp: hostile inputs that must give a clean result.
//
// Small files that ask for huge screens, endless frames, endless repaints
// or endless LZW expansion (tests/support/hostile_gifs.h), and the findings
// of the fuzz target, each made with the fixture writer. Every case checks a result (NULL, or frames with
// the right pixels); a case that would spin instead is stopped by the test
// timeout set on this executable in tests/CMakeLists.txt.
//
// Allegro runs with the "none" system driver; frames are made at 16 bits
// unless a case says otherwise.
#include <gtest/gtest.h>

#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gif_test_support.h"
#include "gif_writer.h"
#include "gifanim.h"
#include "hostile_gifs.h"

namespace {

using namespace gif_test;

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    start_allegro_headless();
    set_color_depth(16);
  }
  void TearDown() override {
    gif_set_frame_memory_limit(0);
    set_color_depth(16);
  }
};

// Copies of the frames of the animation that `file` loads as; none when it
// does not load as an animation of `count` frames.
std::vector<gif_ptr> load_frames(const bytes& file, int count) {
  std::vector<gif_ptr> frames;
  gif_ptr gif = load(file);
  if (!gif || gif_frame_count(gif.get()) != count) return frames;
  for (int i = 0; i < count; ++i) {
    frames.emplace_back(gif_copy_frame(gif.get(), i));
    if (!frames.back()) return {};
  }
  return frames;
}

int colour(const std::vector<rgb>& pal, int i) { return makecol16(pal[i].r, pal[i].g, pal[i].b); }
const int magic_pink = makecol16(255, 0, 255);

// ---------------------------------------------------------------- screens

// Screens beyond the canvas limit, and screens of no area, fail at once,
// before anything of their size is made, and leave no file open.
TEST_F(HostileInput, ScreenWithoutCanvasGivesNull) {
  const struct {
    int w, h;
  } screens[] = {{65535, 65535}, {65535, 4097}, {16385, 16384}, {0, 10}, {10, 0}, {0, 0}};
  for (auto s : screens) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    int fds = open_fds();
    EXPECT_EQ(load(screen_of(s.w, s.h)), nullptr);
    EXPECT_EQ(open_fds(), fds);
  }
}

// Every image takes a whole-screen frame: a few bytes per image can ask for
// any number of them. The load fails cleanly once the frames would pass
// gif_frame_memory_limit(), leaving no file open, and succeeds up to it; the
// limit counts the bytes of the frames' own depth.
TEST_F(HostileInput, FramesStopAtTheMemoryLimit) {
  const std::size_t mib2 = std::size_t{2} << 20;  // a 16-bit frame of 1024 x 1024
  const std::size_t small = 4 * 4 * 2;            // a 16-bit frame of 4 x 4
  const struct {
    int side;  // of the square screen
    int images;
    int depth;
    std::size_t limit;
    int frames;  // expected frame count, 0 for NULL
  } cases[] = {
      {1024, 200, 16, 16 * mib2, 0},
      {1024, 8, 16, 8 * mib2, 8},
      {1024, 9, 16, 8 * mib2, 0},
      {1024, 2, 16, 2 * mib2 - 1, 0},
      {4, 2, 16, 2 * small, 2},
      {4, 3, 16, 2 * small, 0},
      {4, 4, 8, 2 * small, 4},  // frames of 1 byte a pixel: four fit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.images) + " images of " + std::to_string(c.side) + "x" + std::to_string(c.side) +
                 " at depth " + std::to_string(c.depth) + ", limit " + std::to_string(c.limit));
    set_color_depth(c.depth);
    gif_set_frame_memory_limit(c.limit);
    EXPECT_EQ(gif_frame_memory_limit(), c.limit);
    int fds = open_fds();
    gif_ptr gif = load(many_small_images(c.side, c.images));
    if (c.frames == 0) {
      EXPECT_EQ(gif, nullptr);
    } else {
      ASSERT_NE(gif, nullptr);
      EXPECT_EQ(gif_frame_count(gif.get()), c.frames);
    }
    EXPECT_EQ(open_fds(), fds);
  }
  // 0 restores the default: half of the physical memory.
  gif_set_frame_memory_limit(0);
  EXPECT_EQ(gif_frame_memory_limit(),
            static_cast<std::size_t>(sysconf(_SC_PHYS_PAGES)) / 2 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
}

// ------------------------------------------------------------ repaints

// Graphic Control Extensions that switch transparency on and off with no
// image between, a few bytes each, on a screen of 4 million pixels: only
// the last one before an image counts, and none touches the canvas. Both
// frames show what the images drew, and canvas that no image covered
// stays transparent.
TEST_F(HostileInput, TransparencyTogglesDoNotRepaintEachTime) {
  const std::vector<rgb> pal = distinct_palette(8);
  for (int t : {0, 5}) {
    SCOPED_TRACE("transparent index " + std::to_string(t));
    gif_set_frame_memory_limit(std::size_t{1} << 30);
    std::vector<gif_ptr> frames = load_frames(transparency_toggles(t), 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(getpixel(frames[0].get(), 0, 0), colour(pal, 3));
    EXPECT_EQ(getpixel(frames[0].get(), 2047, 2047), magic_pink);
    EXPECT_EQ(getpixel(frames[1].get(), 0, 0), colour(pal, 3));
    EXPECT_EQ(getpixel(frames[1].get(), 1, 1), colour(pal, 2));
    EXPECT_EQ(getpixel(frames[1].get(), 2047, 2047), magic_pink);
  }
}

// ------------------------------------------------------------ expansion

// An image 65535 pixels wide on a 1 x 1 screen, fed far more data than its
// one row: only its first pixel lands; the rest is read and dropped.
TEST_F(HostileInput, WideImageOnTinyScreen) {
  const std::vector<rgb> pal = distinct_palette(16);
  std::vector<gif_ptr> frames = load_frames(wide_image_on_tiny_screen(), 2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(getpixel(frames[0].get(), 0, 0), colour(pal, 9));
  EXPECT_EQ(getpixel(frames[1].get(), 0, 0), colour(pal, 4));
}

// The longest LZW strings, with the table kept full, on images whose rows
// mostly miss the canvas: wide and interlaced (the first three passes run
// far below a short canvas before the last pass comes back to row 1), and
// far off to the right. The file is about 900 KB; its strings make about
// 2.5 billion pixels, enough for the interlaced image to reach its last
// pass, which lands on row 1. Where nothing can land the decode must only
// keep its table going.
TEST_F(HostileInput, MaximalExpansionOffTheCanvas) {
  const std::vector<rgb> pal = distinct_palette(4);
  std::vector<gif_ptr> frames = load_frames(maximal_expansion_off_the_canvas(), 3);
  ASSERT_EQ(frames.size(), 3u);
  for (int i : {1, 2}) {
    SCOPED_TRACE("frame " + std::to_string(i));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(getpixel(frames[i].get(), x, y), colour(pal, 0)) << x << "," << y;
  }
}

// The longest strings where every pixel lands: the image fills the
// canvas with colour 0 and the surplus is dropped.
TEST_F(HostileInput, MaximalExpansionOnTheCanvas) {
  const std::vector<rgb> pal = distinct_palette(4);
  std::vector<gif_ptr> frames = load_frames(maximal_expansion_on_the_canvas(), 2);
  ASSERT_EQ(frames.size(), 2u);
  for (int y = 0; y < 64; y += 9)
    for (int x = 0; x < 64; x += 7) EXPECT_EQ(getpixel(frames[1].get(), x, y), colour(pal, 0)) << x << "," << y;
}

}  // namespace
