// gif_saver_test.cpp: save_gif, save_gif_ex, save_gif_pf(_ex),
// save_memory_gif and save_bitmap() through the registered saver: what they
// write, read back by this library's loader and by giflib, at every colour
// depth; every channel value; the quantizer; and every failure.
//
// Allegro runs with the "none" system driver.
#include <gtest/gtest.h>

#include <allegro.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gif_test_support.h"
#include "gif_writer.h"
#include "gifanim.h"
#include "memory_packfile.h"
#include "saver_test_support.h"
#ifdef GIFANIM_HAVE_GIFLIB
#include "giflib_frames.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace gif_test;

class SaveGif : public ::testing::Test {
 protected:
  void SetUp() override { start_allegro_headless(); }
  void TearDown() override { set_color_depth(16); }
  scratch_folder folder;
};

// The palette of the 8-bit pictures: every entry different.
void fill_palette(PALETTE pal) {
  for (int i = 0; i < PAL_SIZE; ++i) {
    pal[i].r = static_cast<unsigned char>(i & 63);
    pal[i].g = static_cast<unsigned char>((i * 7 + 3) & 63);
    pal[i].b = static_cast<unsigned char>((i >> 2) ^ 21);
  }
}

// A picture of at most 200 colours at `depth`, with mask pixels (index 0, or
// magic pink) in a band. At 24 and 32 bits the colours are ones that a
// 6-bit palette holds (Allegro's scale of 6-bit values), so that the
// loader, which reads colour tables as 6-bit values, gives them back.
gif_ptr still_picture(int depth, int w, int h) {
  gif_ptr b(create_bitmap_ex(depth, w, h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int v = (x * 7 + y * 3) % 200;
      int c;
      if (x % 9 == 4) {
        c = bitmap_mask_color(b.get());
      } else if (depth == 8) {
        c = 1 + v;
      } else {
        c = makecol_depth(depth, _rgb_scale_6[v % 64], _rgb_scale_6[(v * 5) % 64], _rgb_scale_6[(v / 4 + 11) % 64]);
      }
      putpixel(b.get(), x, y, c);
    }
  }
  return b;
}

// How a still is written and read back.
enum class route { file, packfile, memory };

struct written {
  bool ok = false;
  bytes data;
};

written save_by(route how, BITMAP* bmp, const RGB* pal, int flags, const fs::path& file) {
  written out;
  switch (how) {
    case route::file:
      out.ok = save_gif_ex(file.c_str(), bmp, pal, flags) == 0;
      if (out.ok) out.data = read_bytes(file);
      break;
    case route::packfile: {
      memory_packfile f;
      out.ok = (flags ? save_gif_pf_ex(f.get(), bmp, pal, flags) : save_gif_pf(f.get(), bmp, pal)) == 0;
      out.data = f.bytes();
      break;
    }
    case route::memory: {
      int size = -1;
      void* block = save_memory_gif(bmp, pal, flags, &size);
      out.ok = block != nullptr && size > 0;
      if (block) out.data.assign(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size);
      std::free(block);
      break;
    }
  }
  return out;
}

// Every still comes back from the loader at its own depth with the same
// pixels, whichever way it was written, with and without transparency; an
// 8-bit one with the same indices and, through the palette the loader
// returns, the same colours. giflib reads each pixel's colour at 8 bits per
// component, as getr()/getg()/getb() give it, and transparency exactly at
// the mask pixels when it was asked for.
TEST_F(SaveGif, StillsComeBackExactly) {
  PALETTE pal;
  fill_palette(pal);
  for (int depth : {8, 15, 16, 24, 32}) {
    for (route how : {route::file, route::packfile, route::memory}) {
      for (int flags : {0, GIF_SAVE_TRANSPARENT}) {
        SCOPED_TRACE("depth " + std::to_string(depth) + ", route " + std::to_string(static_cast<int>(how)) +
                     ", flags " + std::to_string(flags));
        set_color_depth(depth);
        gif_ptr source = still_picture(depth, 23, 11);
        const fs::path file = folder.path() / "still.gif";
        written w = save_by(how, source.get(), pal, flags, file);
        ASSERT_TRUE(w.ok);
        PALETTE back;
        gif_ptr loaded = load_from_memory(w.data, back);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(gif_frame_count(loaded.get()), -1);
        ASSERT_EQ(bitmap_color_depth(loaded.get()), depth);
        EXPECT_EQ(different_pixels(source.get(), loaded.get()), 0);
        if (depth == 8) {
          for (int y = 0; y < source->h; ++y) {
            for (int x = 0; x < source->w; ++x) {
              const int i = getpixel(source.get(), x, y);
              if (i == 0 && flags) continue;  // transparent: the loader's own colour
              const RGB& a = pal[i];
              const RGB& b = back[getpixel(loaded.get(), x, y)];
              ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << "," << y;
            }
          }
        }
#ifdef GIFANIM_HAVE_GIFLIB
        temp_file f(w.data);
        giflib_gif g = giflib_read(f.path());
        ASSERT_TRUE(g.ok);
        ASSERT_EQ(g.frames.size(), 1u);
        EXPECT_EQ(expected_argb(source.get(), depth == 8 ? pal : nullptr, flags != 0), g.frames[0]);
#endif
      }
    }
  }
}

// The colour mapping, for all 256 values of each channel in turn: the file
// holds the value itself (giflib reads it back), and the loader makes of it
// at 15 and 16 bits what Allegro's makecol() makes of the value: 5 bits of
// red and blue, 5 or 6 of green. gifsplit's 24-bit frame files hold such
// pixels; gifjoin's test checks their bytes end to end.
TEST_F(SaveGif, EveryChannelValueSurvives) {
  for (int channel = 0; channel < 3; ++channel) {
    set_color_depth(32);
    gif_ptr ramp(create_bitmap_ex(32, 256, 2));
    for (int v = 0; v < 256; ++v) {
      const int c = makecol32(channel == 0 ? v : 0, channel == 1 ? v : 0, channel == 2 ? v : 0);
      putpixel(ramp.get(), v, 0, c);
      putpixel(ramp.get(), v, 1, c);
    }
    int size = 0;
    void* block = save_memory_gif(ramp.get(), nullptr, 0, &size);
    ASSERT_NE(block, nullptr);
    const bytes file(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size);
    std::free(block);
#ifdef GIFANIM_HAVE_GIFLIB
    temp_file f(file);
    giflib_gif g = giflib_read(f.path());
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(expected_argb(ramp.get(), nullptr, false), g.frames.at(0)) << "channel " << channel;
#endif
    for (int depth : {15, 16}) {
      set_color_depth(depth);
      gif_ptr loaded = load_from_memory(file);
      ASSERT_NE(loaded, nullptr);
      for (int v = 0; v < 256; ++v) {
        const int want = makecol_depth(depth, channel == 0 ? v : 0, channel == 1 ? v : 0, channel == 2 ? v : 0);
        ASSERT_EQ(getpixel(loaded.get(), v, 0), want) << "depth " << depth << ", channel " << channel << ", value " << v;
      }
    }
  }
}

// More than 256 colours: the file holds at most 256, and the picture stays
// close to the source (PSNR), with and without dithering; transparency
// still lands exactly on the mask pixels.
TEST_F(SaveGif, ManyColoursAreQuantized) {
  set_color_depth(32);
  const int w = 160, h = 96;
  gif_ptr smooth(create_bitmap_ex(32, w, h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      putpixel(smooth.get(), x, y,
               x < 4 && y < 4 ? bitmap_mask_color(smooth.get()) : makecol32(x * 255 / (w - 1), y * 255 / (h - 1), (x + y) % 256));
    }
  }
  const struct {
    int flags;
    double min_psnr;  // dB, against the 24-bit source
  } cases[] = {{0, 35.0}, {GIF_SAVE_DITHER, 32.5}, {GIF_SAVE_TRANSPARENT, 35.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    int size = 0;
    void* block = save_memory_gif(smooth.get(), nullptr, c.flags, &size);
    ASSERT_NE(block, nullptr);
    const bytes file(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size);
    std::free(block);
    const gif_summary s = summarize(file);
    EXPECT_LE(s.global_colours, 256);
#ifdef GIFANIM_HAVE_GIFLIB
    temp_file f(file);
    giflib_gif g = giflib_read(f.path());
    ASSERT_TRUE(g.ok);
    const std::vector<std::uint32_t> want = expected_argb(smooth.get(), nullptr, (c.flags & GIF_SAVE_TRANSPARENT) != 0);
    EXPECT_GE(psnr(want, g.frames.at(0)), c.min_psnr);
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(want[i] == 0, g.frames[0][i] == 0) << "pixel " << i;
#endif
  }
}

// After register_gif_file_type(), save_bitmap() writes ".gif" names with
// save_gif().
TEST_F(SaveGif, SaveBitmapUsesTheRegisteredSaver) {
  set_color_depth(16);
  ASSERT_EQ(register_gif_file_type(), 0);
  gif_ptr source = still_picture(16, 9, 5);
  const fs::path file = folder.path() / "shot.gif";
  ASSERT_EQ(save_bitmap(file.c_str(), source.get(), nullptr), 0);
  gif_ptr loaded(load_gif(file.c_str(), nullptr));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(different_pixels(source.get(), loaded.get()), 0);
}

// A replaced file keeps its permissions; the new bytes arrive whole.
TEST_F(SaveGif, ReplacedFileKeepsItsPermissions) {
  set_color_depth(16);
  const fs::path file = folder.path() / "old.gif";
  write_file(file.string(), bytes{1, 2, 3});
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  gif_ptr source = still_picture(16, 9, 5);
  ASSERT_EQ(save_gif(file.c_str(), source.get(), nullptr), 0);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  gif_ptr loaded(load_gif(file.c_str(), nullptr));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"old.gif"});
}

// Every failure: a non-zero result (NULL from save_memory_gif), nothing
// under the name (or the old bytes when there was a file), and no
// temporary file left in the folder.
TEST_F(SaveGif, FailuresLeaveNothingBehind) {
  set_color_depth(16);
  gif_ptr good = still_picture(16, 9, 5);
  gif_ptr no_width(create_bitmap_ex(16, 0, 5));
  gif_ptr no_height(create_bitmap_ex(16, 5, 0));
  gif_ptr too_wide(create_bitmap_ex(16, 65536, 1));
  gif_ptr too_tall(create_bitmap_ex(16, 1, 65536));
  ASSERT_TRUE(no_width && no_height && too_wide && too_tall);
  const std::string target = (folder.path() / "out.gif").string();
  const std::string old_file = (folder.path() / "kept.gif").string();
  write_file(old_file, bytes{'o', 'l', 'd'});
  fs::create_directory(folder.path() / "dir.gif");

  const struct {
    const char* name;
    std::function<bool()> fails;
  } cases[] = {
      {"NULL name", [&] { return save_gif(nullptr, good.get(), nullptr) != 0; }},
      {"NULL bitmap", [&] { return save_gif(target.c_str(), nullptr, nullptr) != 0; }},
      {"no width", [&] { return save_gif(target.c_str(), no_width.get(), nullptr) != 0; }},
      {"no height", [&] { return save_gif_ex(target.c_str(), no_height.get(), nullptr, GIF_SAVE_DITHER) != 0; }},
      {"65536 wide", [&] { return save_gif(target.c_str(), too_wide.get(), nullptr) != 0; }},
      {"65536 tall", [&] { return save_gif(target.c_str(), too_tall.get(), nullptr) != 0; }},
      {"too wide over an old file", [&] { return save_gif(old_file.c_str(), too_wide.get(), nullptr) != 0; }},
      {"folder missing", [&] { return save_gif((folder.path() / "no/such.gif").c_str(), good.get(), nullptr) != 0; }},
      {"name is a folder", [&] { return save_gif((folder.path() / "dir.gif").c_str(), good.get(), nullptr) != 0; }},
      {"NULL packfile", [&] { return save_gif_pf(nullptr, good.get(), nullptr) != 0; }},
      {"packfile, bitmap too wide",
       [&] {
         memory_packfile f;
         return save_gif_pf(f.get(), too_wide.get(), nullptr) != 0 && f.bytes().empty();
       }},
      {"packfile that stops taking bytes",
       [&] {
         memory_packfile f(40);
         return save_gif_pf(f.get(), good.get(), nullptr) != 0 && f.refused() > 0;
       }},
      {"memory, NULL size", [&] { return save_memory_gif(good.get(), nullptr, 0, nullptr) == nullptr; }},
      {"memory, NULL bitmap",
       [&] {
         int size = 7;
         return save_memory_gif(nullptr, nullptr, 0, &size) == nullptr && size == 0;
       }},
      {"memory, no width",
       [&] {
         int size = 7;
         return save_memory_gif(no_width.get(), nullptr, 0, &size) == nullptr && size == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.fails());
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"dir.gif", "kept.gif"}));
    EXPECT_EQ(read_bytes(old_file), (bytes{'o', 'l', 'd'}));
  }
}

// A disk that fills up (a file size limit, which makes writes fail as a
// full disk does) while the GIF is written, and an existing file that the
// process may not write: the old bytes stay and no temporary file is left.
TEST_F(SaveGif, FullDiskAndReadOnlyFileKeepTheOldFile) {
  set_color_depth(32);
  gif_ptr noisy(create_bitmap_ex(32, 300, 300));
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) putpixel(noisy.get(), x, y, makecol32((x * 37 + y * 11) & 255, (x * y) & 255, (x ^ y) & 255));
  const std::string file = (folder.path() / "shot.gif").string();
  write_file(file, bytes{'o', 'l', 'd'});
  EXPECT_EXIT(
      {
        limit_file_size(4096);
        std::_Exit(save_gif(file.c_str(), noisy.get(), nullptr) != 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes(file), (bytes{'o', 'l', 'd'}));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"shot.gif"});

  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
  EXPECT_EXIT(
      {
        run_unprivileged();
        std::_Exit(save_gif(file.c_str(), noisy.get(), nullptr) != 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes(file), (bytes{'o', 'l', 'd'}));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"shot.gif"});
}

}  // namespace
