// save_inject_test.cpp: the writers when an allocation (malloc, calloc,
// operator new) fails: save_gif_ex() with and without dithering and
// transparency, save_memory_gif(), a writer session and
// save_gif_animation(). Each allocation of a save fails in turn, through
// the failure-injection seam (failure_seam.h). A save then fails cleanly
// (-1 or NULL) or gives the very bytes it gives when nothing fails; it
// never ends the process, and leaves no file, no temporary file and no
// open descriptor behind. LeakSanitizer, in the sanitizer build, checks
// the memory.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "failure_seam.h"
#include "gif_test_support.h"
#include "gif_writer.h"
#include "gifanim.h"
#include "saver_test_support.h"

namespace {

using namespace gif_test;
namespace fs = std::filesystem;

class SaveFailures : public ::testing::Test {
 protected:
  void SetUp() override { start_allegro_headless(); }
};

// A 32-bit picture of more than 256 colours (so that the quantizer, and
// with dithering the error diffusion, run) with magic pink in a corner.
gif_ptr many_colours(int w, int h, int seed) {
  gif_ptr b(create_bitmap_ex(32, w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      putpixel(b.get(), x, y, makecol32((x * 13 + seed) & 255, (y * 7 + x * 3) & 255, (x * y + seed * 5) & 255));
  rectfill(b.get(), 0, 0, 4, 3, makecol32(255, 0, 255));
  return b;
}

// A save of one kind into `target`, or into `in_memory` (whose capacity is
// reserved beforehand, so that no block of the test's own stays from the
// save). False when the save failed.
using save_fn = std::function<bool(const std::string& target, bytes& in_memory)>;

TEST_F(SaveFailures, EveryAllocationFailingInTurn) {
  set_color_depth(32);
  gif_ptr picture = many_colours(40, 24, 1);
  gif_ptr frames[] = {many_colours(40, 24, 2), many_colours(40, 24, 3), many_colours(40, 24, 3)};
  gif_ptr indexed(create_bitmap_ex(8, 30, 20));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) putpixel(indexed.get(), x, y, (x + y) % 40);
  PALETTE pal;
  for (int i = 0; i < 256; ++i) pal[i] = {static_cast<unsigned char>(i & 63), static_cast<unsigned char>((i * 3) & 63),
                                          static_cast<unsigned char>((i * 5) & 63), 0};
  gif_writer anim;
  anim.screen(12, 8).global_colours(distinct_palette(4)).netscape_loop(0);
  for (int i = 0; i < 3; ++i) anim.gce(5, i == 1 ? 0 : -1, 1).add(at(i, i, 8, 5, pattern_pixels(8, 5, 4, i, pattern::noise)));
  gif_ptr animation = load(anim.build());
  ASSERT_TRUE(picture && indexed && animation);

  auto still = [&](BITMAP* bmp, const RGB* p, int flags) -> save_fn {
    return [=](const std::string& target, bytes&) {
      return save_gif_ex(target.c_str(), bmp, p, flags) == 0;
    };
  };
  const struct {
    const char* name;
    save_fn save;
  } cases[] = {
      {"save_gif_ex", still(picture.get(), nullptr, 0)},
      {"save_gif_ex, dithered", still(picture.get(), nullptr, GIF_SAVE_DITHER)},
      {"save_gif_ex, transparent", still(picture.get(), nullptr, GIF_SAVE_TRANSPARENT)},
      {"save_gif_ex, dithered and transparent", still(picture.get(), nullptr, GIF_SAVE_DITHER | GIF_SAVE_TRANSPARENT)},
      {"save_gif_ex, 8-bit", still(indexed.get(), pal, GIF_SAVE_TRANSPARENT)},
      {"save_memory_gif",
       [&](const std::string&, bytes& written) {
         int size = -1;
         void* block = save_memory_gif(picture.get(), nullptr, GIF_SAVE_DITHER | GIF_SAVE_TRANSPARENT, &size);
         if (!block) return false;
         const auto* p = static_cast<const std::uint8_t*>(block);
         if (static_cast<std::size_t>(size) > written.capacity()) return false;
         written.assign(p, p + size);
         std::free(block);
         return true;
       }},
      {"writer session",
       [&](const std::string& target, bytes&) {
         GIF_WRITER* w = open_gif_writer(target.c_str(), 40, 24, 0, GIF_SAVE_TRANSPARENT | GIF_SAVE_DITHER);
         if (!w) return false;
         bool added = true;
         for (int i = 0; i < 3 && added; ++i) added = gif_writer_add_frame(w, frames[i].get(), nullptr, 4 + i) == 0;
         // A frame that fails may leave the writer as it was, with the
         // frames before: the session is closed all the same, and what it
         // wrote is not this test's.
         const bool closed = close_gif_writer(w) == 0;
         if (!added) fs::remove(target);
         return closed && added;
       }},
      {"save_gif_animation",
       [&](const std::string& target, bytes&) {
         return save_gif_animation(target.c_str(), animation.get(), nullptr) == 0;
       }},
  };

  for (const auto& c : cases) {
    scratch_folder folder;
    const std::string target = (folder.path() / "out.gif").string();
    // What the save gives when nothing fails.
    const auto result = [&](bytes& in_memory) { return fs::exists(target) ? read_bytes(target) : in_memory; };
    bytes want;
    want.reserve(1 << 16);
    int calls = 0;
    {
      seam::armed arm(seam::fn::allocation, 0);
      ASSERT_TRUE(c.save(target, want)) << c.name;
      calls = seam::calls();
    }
    want = result(want);
    EXPECT_EQ(seam::live_blocks(), 0) << c.name;
    fs::remove(target);
    ASSERT_GT(calls, 0) << c.name;
    int failed = 0;
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(c.name) + ": allocation " + std::to_string(n) + " of " + std::to_string(calls));
      const int fds = open_fds();
      bytes got;
      got.reserve(1 << 16);
      bool ok = false;
      {
        seam::armed arm(seam::fn::allocation, n);
        ok = c.save(target, got);
      }
      EXPECT_EQ(seam::live_blocks(), 0);
      EXPECT_EQ(open_fds(), fds);
      if (ok) {
        EXPECT_EQ(result(got), want);
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"out.gif"}));
      } else {
        ++failed;
        EXPECT_EQ(folder.names(), std::vector<std::string>{});
      }
      fs::remove(target);
      if (HasFailure()) return;  // the first allocation that fails wrongly tells enough
    }
    EXPECT_GT(failed, 0) << c.name;
    RecordProperty(std::string(c.name) + " allocations", calls);
  }
}

}  // namespace
