// allegro4_bytes5_test.cpp: the Allegro 5 add-on writes the same bytes as
// the Allegro 4 library for the same frames (a still through each one's
// saver, an animation through each one's writer): exact and quantized
// pictures, transparency, frames cut and padded to the writer's size. The
// Allegro 4 side runs in a program of its own, a4_write_frames.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "bitmap_saver.h"
#include "gifanim5.h"
#include "run_command.h"
#include "write5_support.h"

#ifndef A4_WRITE_FRAMES_PATH
#error "A4_WRITE_FRAMES_PATH must name the Allegro 4 side's program"
#endif

namespace {

using namespace a5_test;

// A picture of w x h pixels and its delay. In a still, the delay is written but never used.
struct frame {
  int w, h;
  pixels p;
  int delay;
};

// Pictures without magic pink (255, 0, 255), which the Allegro 4 side
// takes for transparency.
pixels pattern(int w, int h, int colours, int shift, bool holes) {
  pixels p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Shifting the pattern by `shift` changes every pixel's colour, so frames built from the
      // same size still differ.
      const int n = (x * 7 + y * 3 + shift) % colours;
      // Holes get an alpha below 128, which both sides take as transparent. Their blue of 1 keeps
      // them off magic pink.
      p.push_back(holes && (x + y + shift) % 6 == 0 ? rgba(x, y, 1, (x * 5) % 128) : numbered_colour(n));
    }
  return p;
}

class SameAsAllegro4 : public ::testing::Test {
 protected:
  void SetUp() override { start_allegro(); }

  // The Allegro 4 side's GIF of the frames.
  bytes allegro4_bytes(const std::string& header, const std::vector<frame>& frames) {
    const std::string in = folder.file("frames"), out = folder.file("a4.gif");
    {
      std::ofstream f(in, std::ios::binary);
      // The header line is "still W H" or "animation W H LOOP N", as a4_write_frames reads it.
      f << header << "\n";
      for (const frame& fr : frames) {
        f << fr.w << " " << fr.h << " " << fr.delay << "\n";
        for (std::uint32_t c : fr.p)
          for (int i = 0; i < 4; ++i) f.put(static_cast<char>(c >> (8 * i)));
      }
    }
    const gif_test::command_result r = gif_test::run_command(A4_WRITE_FRAMES_PATH, {in, out}, folder.path(), {});
    // EXPECT, not ASSERT, because an ASSERT can only stand in a function that returns void. A
    // failed run then usually shows as an empty result, which the callers assert against.
    EXPECT_EQ(r.status, 0) << r.err;
    return read_bytes(out);
  }

  bytes still(const frame& f) {
    bitmap_ptr b = make_bitmap(f.w, f.h, f.p);
    // The memory file holds up to 4 MiB (1 << 22), enough for the largest case, 120 x 90.
    memory_file mem(1 << 22);
    EXPECT_TRUE(gifanim::gifanim5_save_bitmap_f(mem.get(), b.get())) << al_get_gif_error();
    return mem.written();
  }

  bytes animation(int w, int h, int loop, const std::vector<frame>& frames) {
    memory_file mem(1 << 22);
    // Frames bigger or smaller than w x h are handed to the writer as they are, so the add-on does
    // the same cutting and padding that the Allegro 4 side does.
    ALLEGRO_GIF_WRITER* writer = al_open_gif_writer_f(mem.get(), w, h, loop);
    EXPECT_TRUE(writer);
    for (const frame& f : frames) {
      bitmap_ptr b = make_bitmap(f.w, f.h, f.p);
      EXPECT_TRUE(al_add_gif_frame(writer, b.get(), f.delay)) << al_get_gif_error();
    }
    EXPECT_TRUE(al_close_gif_writer(writer)) << al_get_gif_error();
    return mem.written();
  }

  scratch_folder folder;
};

TEST_F(SameAsAllegro4, Stills) {
  const frame cases[] = {
      {1, 1, {rgba(4, 5, 6)}, 0},
      {31, 17, pattern(31, 17, 200, 0, true), 0},
      {16, 16, pattern(16, 16, 256, 3, false), 0},
      // Alpha 128 to 254: the stored colour, opaque.
      {5, 2, {rgba(1, 2, 3, 128), rgba(9, 8, 7, 200), rgba(1, 1, 1, 127), rgba(0, 0, 0, 0), rgba(250, 1, 2, 254),
              rgba(3, 3, 3), rgba(4, 4, 4, 129), rgba(5, 5, 5, 1), rgba(6, 6, 6), rgba(7, 7, 7)}, 0},
      {120, 90, gradient(120, 90), 0},
  };
  for (const frame& f : cases) {
    SCOPED_TRACE(testing::Message() << f.w << "x" << f.h);
    const bytes a5 = still(f);
    const bytes a4 = allegro4_bytes("still " + std::to_string(f.w) + " " + std::to_string(f.h), {f});
    ASSERT_FALSE(a4.empty());
    // Sizes are compared first so that a mismatch reports both lengths; the whole comparison then
    // catches differing bytes.
    EXPECT_EQ(a5.size(), a4.size());
    EXPECT_TRUE(a5 == a4);
  }
}

TEST_F(SameAsAllegro4, Animations) {
  struct sequence {
    const char* name;
    int w, h, loop;
    std::vector<frame> frames;
  };
  // In the first case the 40 x 30 frame is cut and the 10 x 7 frame is padded to 24 x 18. Its
  // delay of 65535 is the largest that fits in 16 bits.
  const sequence cases[] = {
      {"few colours, transparency, cut and padded frames",
       24,
       18,
       0,
       {{24, 18, pattern(24, 18, 60, 0, true), 10},
        {24, 18, pattern(24, 18, 60, 1, false), 0},
        {40, 30, pattern(40, 30, 90, 2, true), 65535},
        {10, 7, pattern(10, 7, 30, 3, false), 3},
        {24, 18, pattern(24, 18, 250, 4, true), 1}}},
      {"many colours", 80, 60, -1,
       {{80, 60, gradient(80, 60, 0), 4}, {80, 60, gradient(80, 60, 25), 4}, {80, 60, gradient(80, 60, 25), 4},
        {80, 60, pattern(80, 60, 256, 0, true), 4}, {80, 60, gradient(80, 60, 90), 4}}},
      {"one frame, played twice", 9, 9, 1, {{9, 9, pattern(9, 9, 20, 0, true), 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bytes a5 = animation(c.w, c.h, c.loop, c.frames);
    const bytes a4 = allegro4_bytes("animation " + std::to_string(c.w) + " " + std::to_string(c.h) + " " +
                                        std::to_string(c.loop) + " " + std::to_string(c.frames.size()),
                                    c.frames);
    ASSERT_FALSE(a4.empty());
    EXPECT_EQ(a5.size(), a4.size());
    EXPECT_TRUE(a5 == a4);
  }
}

}  // namespace
