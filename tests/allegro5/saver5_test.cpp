// saver5_test.cpp: the ".gif" saver of al_save_bitmap() and
// al_save_bitmap_f(), with memory bitmaps and no display: pictures of at
// most 256 colours come back exactly (alpha below 128 transparent),
// pictures of more come back close, any pixel format reads as Allegro maps
// it, and every failure fails cleanly, leaving no file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>

#include "bitmap_saver.h"
#include "gifanim5.h"
#include "write5_support.h"

namespace {

using namespace a5_test;

class BitmapSaver : public ::testing::Test {
 protected:
  void SetUp() override { start_allegro(); }
  scratch_folder folder;
};

// Saves through a file name and through an ALLEGRO_FILE; both must give
// the same bytes.
bytes save_both_ways(const scratch_folder& folder, ALLEGRO_BITMAP* b) {
  const std::string name = folder.file("still.gif");
  EXPECT_TRUE(gifanim::gifanim5_save_bitmap(name.c_str(), b)) << al_get_gif_error();
  const bytes by_name = read_bytes(name);
  memory_file mem(by_name.size() + 100);
  EXPECT_TRUE(gifanim::gifanim5_save_bitmap_f(mem.get(), b)) << al_get_gif_error();
  EXPECT_EQ(mem.written(), by_name);
  return by_name;
}

struct exact_case {
  const char* name;
  int w, h;
  // The pixel at (x, y).
  std::function<std::uint32_t(int, int)> pixel;
};

TEST_F(BitmapSaver, PicturesOfAtMost256ColoursComeBackExactly) {
  const exact_case cases[] = {
      {"one pixel", 1, 1, [](int, int) { return rgba(1, 2, 3); }},
      {"one transparent pixel", 1, 1, [](int, int) { return rgba(9, 9, 9, 0); }},
      {"256 colours, no transparency", 16, 16, [](int x, int y) { return numbered_colour(y * 16 + x); }},
      // Alpha 127 and below transparent, 128 and above the colour as stored.
      {"255 colours and alphas either side of 128", 40, 19,
       [](int x, int y) {
         const int n = (y * 40 + x) % 300;
         if (n >= 255) return rgba(n, 0, 0, (n & 1) ? 127 : 0);
         return (numbered_colour(n) & 0x00FFFFFFu) | static_cast<std::uint32_t>((n & 1) ? 128 : 255) << 24;
       }},
      {"all transparent", 7, 3, [](int x, int y) { return rgba(x, y, 0, 3); }},
      {"a wide strip", 1000, 1, [](int x, int) { return numbered_colour(x % 200); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pixels p;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) p.push_back(c.pixel(x, y));
    bitmap_ptr b = make_bitmap(c.w, c.h, p);
    const decoded d = decode(save_both_ways(folder, b.get()));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, c.w);
    EXPECT_EQ(d.height, c.h);
    EXPECT_EQ(d.loop_count, -1);  // a still: no looping extension
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0], shown(p));
  }
}

TEST_F(BitmapSaver, PicturesOfMoreColoursAreQuantizedCloselyWithTransparencyKept) {
  const int w = 160, h = 120;
  pixels p = gradient(w, h);
  for (int y = 50; y < 70; ++y)
    for (int x = 20; x < 140; ++x) p[static_cast<std::size_t>(y) * w + x] &= 0x00FFFFFFu;  // a transparent band
  bitmap_ptr b = make_bitmap(w, h, p);
  const decoded d = decode(save_both_ways(folder, b.get()));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.frames.size(), 1u);
  EXPECT_EQ(transparency_differences(d.frames[0], shown(p)), 0);
  EXPECT_GE(psnr(shown(p), d.frames[0]), 30.0);
}

// Any format reads as Allegro maps it: the colours that al_get_pixel()
// gives, alpha below 128 transparent (formats without alpha opaque).
TEST_F(BitmapSaver, EveryPixelFormatReadsAsAllegroMapsIt) {
  const int formats[] = {
      ALLEGRO_PIXEL_FORMAT_ARGB_8888, ALLEGRO_PIXEL_FORMAT_RGBA_8888, ALLEGRO_PIXEL_FORMAT_XRGB_8888,
      ALLEGRO_PIXEL_FORMAT_RGB_888,   ALLEGRO_PIXEL_FORMAT_RGB_565,   ALLEGRO_PIXEL_FORMAT_RGB_555,
      ALLEGRO_PIXEL_FORMAT_RGBA_4444, ALLEGRO_PIXEL_FORMAT_ARGB_1555, ALLEGRO_PIXEL_FORMAT_ABGR_F32,
  };  // not SINGLE_CHANNEL_8, whose green and blue Allegro leaves undefined
  const int w = 23, h = 11;
  pixels p;
  for (int i = 0; i < w * h; ++i) p.push_back(i % 9 == 0 ? rgba(i, 2 * i, 3 * i, 0) : numbered_colour(i * 7 % 250));
  for (int format : formats) {
    SCOPED_TRACE(format);
    bitmap_ptr b = make_bitmap(w, h, p, format);
    ASSERT_EQ(al_get_bitmap_format(b.get()), format);
    const decoded d = decode(save_both_ways(folder, b.get()));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0], shown(bitmap_pixels(b.get())));
  }
}

// A sub-bitmap is its own pixels only, wherever it lies in its parent.
TEST_F(BitmapSaver, SubBitmapsAreTheirOwnPixels) {
  pixels p;
  for (int i = 0; i < 30 * 20; ++i) p.push_back(numbered_colour(i % 240));
  bitmap_ptr parent = make_bitmap(30, 20, p);
  bitmap_ptr sub(al_create_sub_bitmap(parent.get(), 5, 7, 11, 9));
  ASSERT_TRUE(sub);
  const decoded d = decode(save_both_ways(folder, sub.get()));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.width, 11);
  ASSERT_EQ(d.height, 9);
  EXPECT_EQ(d.frames[0], shown(bitmap_pixels(sub.get())));
}

// Registered by al_init_gifanim_addon(): al_save_bitmap() and
// al_save_bitmap_f() write GIFs that al_load_bitmap() reads back.
TEST_F(BitmapSaver, AllegroSavesGifsThroughTheAddOn) {
  pixels p;
  for (int i = 0; i < 12 * 5; ++i) p.push_back(i % 7 ? numbered_colour(i) : 0);
  bitmap_ptr b = make_bitmap(12, 5, p);
  const std::string name = folder.file("allegro.gif");
  ASSERT_TRUE(al_save_bitmap(name.c_str(), b.get()));
  memory_file mem(4096);
  ASSERT_TRUE(al_save_bitmap_f(mem.get(), ".gif", b.get()));
  EXPECT_EQ(mem.written(), read_bytes(name));
  bitmap_ptr loaded(al_load_bitmap(name.c_str()));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(bitmap_pixels(loaded.get()), shown(p));
}

// ------------------------------------------------------------ failures

// The calling thread's message contains `words`.
void expect_error(const char* words) { EXPECT_NE(std::strstr(al_get_gif_error(), words), nullptr) << al_get_gif_error(); }

TEST_F(BitmapSaver, BadArgumentsFail) {
  bitmap_ptr b = make_bitmap(2, 2, pixels(4, rgba(1, 1, 1)));
  memory_file mem(1000);
  const std::string name = folder.file("x.gif");
  EXPECT_FALSE(gifanim::gifanim5_save_bitmap(nullptr, b.get()));
  expect_error("No file name");
  EXPECT_FALSE(gifanim::gifanim5_save_bitmap(name.c_str(), nullptr));
  expect_error("The bitmap is NULL");
  EXPECT_FALSE(gifanim::gifanim5_save_bitmap_f(nullptr, b.get()));
  expect_error("No ALLEGRO_FILE");
  EXPECT_FALSE(gifanim::gifanim5_save_bitmap_f(mem.get(), nullptr));
  expect_error("The bitmap is NULL");
  // Wider than a GIF holds.
  bitmap_ptr wide(al_create_bitmap(65536, 1));
  ASSERT_TRUE(wide);
  EXPECT_FALSE(gifanim::gifanim5_save_bitmap(name.c_str(), wide.get()));
  expect_error("wider or higher than 65535");
  EXPECT_FALSE(gifanim::gifanim5_save_bitmap_f(mem.get(), wide.get()));
  EXPECT_EQ(al_ftell(mem.get()), 0);
  EXPECT_TRUE(folder.names().empty());
}

TEST_F(BitmapSaver, ALockedBitmapFailsAndLeavesTheOldFile) {
  bitmap_ptr b = make_bitmap(3, 3, pixels(9, rgba(1, 2, 3)));
  const std::string name = folder.file("old.gif");
  { std::ofstream(name) << "old"; }
  ASSERT_TRUE(al_lock_bitmap(b.get(), ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READWRITE));
  EXPECT_FALSE(gifanim::gifanim5_save_bitmap(name.c_str(), b.get()));
  expect_error("al_lock_bitmap failed");
  memory_file mem(1000);
  EXPECT_FALSE(gifanim::gifanim5_save_bitmap_f(mem.get(), b.get()));
  al_unlock_bitmap(b.get());
  EXPECT_EQ(read_bytes(name), bytes({'o', 'l', 'd'}));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"old.gif"});
  // Unlocked, the same bitmap saves.
  EXPECT_TRUE(gifanim::gifanim5_save_bitmap(name.c_str(), b.get())) << al_get_gif_error();
  EXPECT_TRUE(decode(read_bytes(name)).ok);
}

TEST_F(BitmapSaver, FilesThatCannotBeMadeFail) {
  bitmap_ptr b = make_bitmap(3, 3, pixels(9, rgba(1, 2, 3)));
  EXPECT_FALSE(gifanim::gifanim5_save_bitmap(folder.file("no/such/folder.gif").c_str(), b.get()));
  expect_error("Cannot create the file: No such file or directory");
  ASSERT_EQ(::mkdir(folder.file("taken.gif").c_str(), 0755), 0);
  EXPECT_FALSE(gifanim::gifanim5_save_bitmap(folder.file("taken.gif").c_str(), b.get()));
  expect_error("Cannot create the file: Is a directory");
  ASSERT_EQ(::mkfifo(folder.file("fifo.gif").c_str(), 0644), 0);
  EXPECT_FALSE(gifanim::gifanim5_save_bitmap(folder.file("fifo.gif").c_str(), b.get()));
  expect_error("folder, device, FIFO or socket");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"fifo.gif", "taken.gif"}));
}

TEST_F(BitmapSaver, AFailingFileWriteFails) {
  pixels p = gradient(64, 64);
  bitmap_ptr b = make_bitmap(64, 64, p);
  memory_file whole(1 << 20);
  ASSERT_TRUE(gifanim::gifanim5_save_bitmap_f(whole.get(), b.get()));
  const std::size_t size = whole.written().size();
  // Room for a byte of it, part of it, all but its last byte.
  for (std::size_t room : {std::size_t{1}, std::size_t{6}, size / 2, size - 1}) {
    SCOPED_TRACE(room);
    memory_file mem(room);
    EXPECT_FALSE(gifanim::gifanim5_save_bitmap_f(mem.get(), b.get()));
    expect_error("A write failed");
  }
}

}  // namespace
