// animation_writer_test.cpp: the animation writer (open_gif_writer,
// gif_writer_add_frame, close_gif_writer) and save_gif_animation(): the
// frames come back exactly from this library's loader and from giflib's
// (both compose as GIF89a says: colours on the canvas, each image disposed
// of after it is shown); what the images hold between frames; delays
// and loop counts; the round trip of every fuzz seed; and every failure.
//
// Allegro runs with the "none" system driver.
#include <gtest/gtest.h>

#include <allegro.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

#ifndef GIFANIM_SEED_DIR
#error "GIFANIM_SEED_DIR must name the fuzz seed corpus"
#endif

namespace {

namespace fs = std::filesystem;
using namespace gif_test;

class AnimationWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    start_allegro_headless();
    set_color_depth(16);
  }
  void TearDown() override { set_color_depth(16); }
  scratch_folder folder;
};

// ------------------------------------------------------------ frames

using frame_list = std::vector<gif_ptr>;

// A 16-bit frame drawn from rows of characters: '#' is magic pink, any
// other character the colour of its index (gif_writer.h's alphabet) in
// distinct_palette().
gif_ptr picture_frame(std::initializer_list<std::string_view> rows) {
  static const std::vector<rgb> colours = distinct_palette(62);
  const int h = static_cast<int>(rows.size());
  const int w = static_cast<int>(rows.begin()->size());
  gif_ptr b(create_bitmap_ex(16, w, h));
  int y = 0;
  for (std::string_view row : rows) {
    for (int x = 0; x < w; ++x) {
      const char c = row[static_cast<std::size_t>(x)];
      const rgb& k = colours[static_cast<std::size_t>(c == '#' ? 0 : char_index(c))];
      putpixel(b.get(), x, y, c == '#' ? makecol16(255, 0, 255) : makecol16(k.r, k.g, k.b));
    }
    ++y;
  }
  return b;
}

// A 16-bit frame w x h whose pixel (x, y) has the colour number
// colour(x, y), out of 4096 that 16 bits keep apart, or magic pink for -1.
gif_ptr numbered_frame(int w, int h, const std::function<int(int, int)>& colour) {
  gif_ptr b(create_bitmap_ex(16, w, h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int n = colour(x, y);
      putpixel(b.get(), x, y, n < 0 ? makecol16(255, 0, 255) : makecol16((n & 15) * 16, (n >> 4 & 15) * 16, (n >> 8 & 15) * 16 + 8));
    }
  }
  return b;
}

struct written_animation {
  bytes file;    // by name
  bytes memory;  // through a packfile
};

// Writes the frames both ways, each with its delay (10 * index + 1).
written_animation write_frames(const frame_list& frames, int loop_count, int flags, const RGB* pal,
                               const fs::path& folder) {
  written_animation out;
  const fs::path name = folder / "anim.gif";
  const int w = frames[0]->w, h = frames[0]->h;
  GIF_WRITER* by_name = open_gif_writer(name.c_str(), w, h, loop_count, flags);
  memory_packfile memory;
  GIF_WRITER* by_packfile = open_gif_writer_pf(memory.get(), w, h, loop_count, flags);
  EXPECT_TRUE(by_name && by_packfile);
  if (!by_name || !by_packfile) return out;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(gif_writer_add_frame(by_name, frames[i].get(), pal, static_cast<int>(10 * i + 1)), 0);
    EXPECT_EQ(gif_writer_add_frame(by_packfile, frames[i].get(), pal, static_cast<int>(10 * i + 1)), 0);
  }
  EXPECT_EQ(close_gif_writer(by_name), 0);
  EXPECT_EQ(close_gif_writer(by_packfile), 0);
  out.file = read_bytes(name);
  out.memory = memory.bytes();
  return out;
}

// The loader gives back every frame (16-bit sources: exactly) with its
// delay; giflib, composing as GIF89a says, shows the same pictures, magic
// pink as transparent.
void expect_frames(const bytes& file, const frame_list& frames, const RGB* pal) {
  gif_ptr loaded = load_from_memory(file);
  ASSERT_NE(loaded, nullptr);
  const int count = static_cast<int>(frames.size());
  EXPECT_EQ(gif_frame_count(loaded.get()), count == 1 ? -1 : count);
  if (bitmap_color_depth(frames[0].get()) == 16) {
    const std::vector<std::string> got = frame_pictures(loaded.get());
    ASSERT_EQ(got.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(got[i], picture(frames[i].get())) << "frame " << i;
  }
  if (count > 1) {
    const std::vector<int> delays = frame_delays(loaded.get());
    for (int i = 0; i < count; ++i) EXPECT_EQ(delays[static_cast<std::size_t>(i)], 10 * i + 1);
  }
#ifdef GIFANIM_HAVE_GIFLIB
  temp_file f(file);
  const giflib_gif g = giflib_read(f.path());
  ASSERT_TRUE(g.ok);
  ASSERT_EQ(g.frames.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(g.frames[i], expected_argb(frames[i].get(), pal, true)) << "giflib, frame " << i;
  }
#endif
}

// ------------------------------------------------------------ sequences

// Sequences that take every path of the writer. Each is written by name and
// through a packfile (the same bytes), read back exactly by both decoders,
// and its images are what the case says.
TEST_F(AnimationWriter, SequencesComeBackExactly) {
  const struct {
    const char* name;
    std::function<frame_list()> frames;
    std::function<void(const gif_summary&)> images;  // what the images hold
  } cases[] = {
      {"a block moves: only the changed rectangle",
       [] {
         frame_list f;
         for (int i = 0; i < 4; ++i) {
           f.push_back(numbered_frame(12, 8, [i](int x, int y) {
             return x >= 2 + i && x < 5 + i && y >= 3 && y < 5 ? 7 : (x / 4 + y) % 3;
           }));
         }
         return f;
       },
       [](const gif_summary& s) {
         ASSERT_EQ(s.images.size(), 4u);
         EXPECT_EQ(s.images[0].width * s.images[0].height, 12 * 8);
         for (std::size_t i = 1; i < 4; ++i) {
           EXPECT_EQ(s.images[i].left, static_cast<int>(i) + 1);
           EXPECT_EQ(s.images[i].top, 3);
           EXPECT_EQ(s.images[i].width, 4);
           EXPECT_EQ(s.images[i].height, 2);
           EXPECT_EQ(s.images[i].local_colours, 0);  // no new colour: no table of its own
           EXPECT_EQ(s.images[i].disposal, 1);
         }
       }},
      {"pixels turn transparent and back",
       [] {
         frame_list f;
         f.push_back(picture_frame({"1234", "5678", "1234"}));
         f.push_back(picture_frame({"1##4", "5##8", "1234"}));
         f.push_back(picture_frame({"1##4", "5678", "1234"}));
         f.push_back(picture_frame({"####", "####", "####"}));
         f.push_back(picture_frame({"9999", "####", "1234"}));
         f.push_back(picture_frame({"9999", "a###", "1234"}));
         return f;
       },
       [](const gif_summary& s) {
         ASSERT_EQ(s.images.size(), 6u);
         // Method 2 on the frame before pixels vanish (decoders dispose of
         // an image after showing it); method 1 elsewhere.
         const int want[] = {2, 1, 2, 1, 1, 1};
         for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(s.images[i].disposal, want[i]) << "image " << i;
       }},
      {"nothing changes: one pixel an image",
       [] {
         frame_list f;
         for (int i = 0; i < 3; ++i) f.push_back(picture_frame({"12#", "#21"}));
         return f;
       },
       [](const gif_summary& s) {
         ASSERT_EQ(s.images.size(), 3u);
         EXPECT_EQ(s.images[1].width * s.images[1].height, 1);
         EXPECT_EQ(s.images[2].width * s.images[2].height, 1);
       }},
      {"new colours take entries that left the canvas",
       [] {
         // The left half keeps 100 colours; the right half shows 120 new
         // ones in every frame.
         frame_list f;
         for (int i = 0; i < 4; ++i) {
           f.push_back(numbered_frame(40, 12, [i](int x, int y) {
             const int n = y * 20 + x % 20;
             return x < 20 ? n % 100 : 100 + 120 * i + n % 120;
           }));
         }
         return f;
       },
       [](const gif_summary& s) {
         ASSERT_EQ(s.images.size(), 4u);
         for (std::size_t i = 1; i < 4; ++i) {
           EXPECT_EQ(s.images[i].left, 20) << "image " << i;  // no key frame
           EXPECT_GT(s.images[i].local_colours, 0) << "image " << i;
         }
       }},
      {"new colours where the canvas holds a table's worth: a table of the image's own",
       [] {
         frame_list f;
         // 250 colours, each on two pixels or more; then 8 new ones in a
         // 4x2 rectangle; then 254 new ones over 8 rows, each of the
         // canvas's colours still shown below them.
         f.push_back(numbered_frame(32, 16, [](int x, int y) { return (y * 32 + x) % 250; }));
         f.push_back(numbered_frame(32, 16, [](int x, int y) {
           return x < 4 && y < 2 ? 250 + y * 4 + x : (y * 32 + x) % 250;
         }));
         f.push_back(numbered_frame(32, 16, [](int x, int y) {
           const int n = y * 32 + x;
           return n < 254 ? 1000 + n : n % 250;
         }));
         return f;
       },
       [](const gif_summary& s) {
         ASSERT_EQ(s.images.size(), 3u);
         EXPECT_EQ(s.images[1].width * s.images[1].height, 8);  // not a key frame
         EXPECT_EQ(s.images[1].local_colours, 16);  // the transparent index and 8 colours
         EXPECT_EQ(s.images[2].height, 8);
         EXPECT_EQ(s.images[2].local_colours, 256);  // the transparent index and 254 colours
       }},
      {"256 colours and no transparency, then transparency",
       [] {
         // 256 colours (the right half all colour 0); one pixel changes;
         // then the right quarter turns transparent.
         frame_list f;
         auto frame = [](int changed, bool cleared) {
           return numbered_frame(32, 16, [changed, cleared](int x, int y) {
             if (cleared && x >= 24) return -1;
             if (x == 20 && y == 5) return changed;
             return x < 16 ? y * 16 + x : 0;
           });
         };
         f.push_back(frame(0, false));
         f.push_back(frame(1, false));
         f.push_back(frame(1, true));
         return f;
       },
       [](const gif_summary& s) {
         ASSERT_EQ(s.images.size(), 3u);
         EXPECT_EQ(s.global_colours, 256);
         EXPECT_EQ(s.images[0].transparent, -1);
         // Image 1 clears itself after showing (method 2). Its table has
         // no transparent index, but it names one that it does not draw:
         // Pillow and ffmpeg clear to transparent only then.
         EXPECT_EQ(s.images[1].disposal, 2);
         EXPECT_EQ(s.images[1].left, 20);
         EXPECT_GT(s.images[1].transparent, 1);
         // Image 2 draws the opaque pixels that image 1 cleared.
         EXPECT_EQ(s.images[2].left, 20);
         EXPECT_EQ(s.images[2].width, 4);
         EXPECT_EQ(s.images[2].transparent, -1);
       }},
      {"256 colours, every index drawn, then transparency",
       [] {
         frame_list f;
         f.push_back(numbered_frame(16, 16, [](int x, int y) { return y * 16 + x; }));
         f.push_back(numbered_frame(16, 16, [](int x, int y) { return y < 2 ? -1 : y * 16 + x; }));
         return f;
       },
       [](const gif_summary& s) {
         ASSERT_EQ(s.images.size(), 2u);
         // No index is left to name transparent: image 0 stays exact
         // (Pillow and ffmpeg fill its cleared rows with the background
         // colour), and image 1 draws the 14 opaque rows.
         EXPECT_EQ(s.images[0].disposal, 2);
         EXPECT_EQ(s.images[0].transparent, -1);
         EXPECT_EQ(s.images[1].top, 2);
         EXPECT_EQ(s.images[1].width * s.images[1].height, 16 * 14);
       }},
      {"a single frame",
       [] {
         frame_list f;
         f.push_back(picture_frame({"12#", "#21"}));
         return f;
       },
       [](const gif_summary& s) { EXPECT_EQ(s.images.size(), 1u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const frame_list frames = c.frames();
    const written_animation w = write_frames(frames, 0, GIF_SAVE_TRANSPARENT, nullptr, folder.path());
    EXPECT_EQ(w.file, w.memory);
    expect_frames(w.file, frames, nullptr);
    const gif_summary s = summarize(w.file);
    ASSERT_TRUE(s.ok);
    c.images(s);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"anim.gif"});
  }
}

// 8-bit frames take their colours from the palette given (index 0 the
// mask colour); 24- and 32-bit frames their own.
TEST_F(AnimationWriter, FramesOfEveryDepth) {
  PALETTE pal;
  for (int i = 0; i < PAL_SIZE; ++i) pal[i] = RGB{static_cast<unsigned char>(i & 63), static_cast<unsigned char>(63 - (i & 63)),
                                                  static_cast<unsigned char>(i >> 2), 0};
  for (int depth : {8, 15, 24, 32}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    frame_list frames;
    for (int i = 0; i < 3; ++i) {
      gif_ptr b(create_bitmap_ex(depth, 10, 6));
      for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
          const int v = (x + y + i) % 5 == 0 ? -1 : (x * 3 + y * 7 + i) % 40;
          putpixel(b.get(), x, y,
                   v < 0 ? bitmap_mask_color(b.get()) : depth == 8 ? 1 + v : makecol_depth(depth, v * 6, 255 - v * 5, v * 2));
        }
      }
      frames.push_back(std::move(b));
    }
    const written_animation w = write_frames(frames, 0, GIF_SAVE_TRANSPARENT, pal, folder.path());
    EXPECT_EQ(w.file, w.memory);
    expect_frames(w.file, frames, pal);
  }
}

// Frames of more colours than a table holds: key frames quantized, later
// frames mapped to their palette, with the decoders agreeing with each
// other, close to the source.
TEST_F(AnimationWriter, TrueColourFramesAreQuantized) {
  set_color_depth(32);
  frame_list frames;
  for (int i = 0; i < 3; ++i) {
    gif_ptr b(create_bitmap_ex(32, 64, 40));
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 64; ++x) putpixel(b.get(), x, y, makecol32(x * 4, y * 6, (x * 2 + y * 3 + i * 16) & 255));
    frames.push_back(std::move(b));
  }
  for (int flags : {0, GIF_SAVE_DITHER}) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    const written_animation w = write_frames(frames, 0, flags, nullptr, folder.path());
    gif_ptr loaded = load_from_memory(w.file);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(gif_frame_count(loaded.get()), 3);
#ifdef GIFANIM_HAVE_GIFLIB
    temp_file f(w.file);
    const giflib_gif g = giflib_read(f.path());
    ASSERT_TRUE(g.ok);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      gif_ptr ours(gif_copy_frame(loaded.get(), i));
      // The loader reads colours as 6-bit values: compare at that precision.
      std::vector<std::uint32_t> theirs = g.frames[static_cast<std::size_t>(i)];
      std::vector<std::uint32_t> mine = expected_argb(ours.get(), nullptr, false);
      for (std::size_t p = 0; p < mine.size(); ++p) ASSERT_EQ(mine[p] & 0xFCFCFC, theirs[p] & 0xFCFCFC) << "pixel " << p;
      EXPECT_GE(psnr(expected_argb(frames[static_cast<std::size_t>(i)].get(), nullptr, false), theirs), flags ? 30.0 : 33.0);
    }
#endif
  }
}

// A key frame (a new quantized palette) sends only the pixels whose colour
// changes: a flat band that every palette holds exactly stays out of it.
TEST_F(AnimationWriter, KeyFramesLeaveOutWhatKeepsItsColour) {
  set_color_depth(32);
  frame_list frames;
  for (int i = 0; i < 2; ++i) {
    gif_ptr b(create_bitmap_ex(32, 64, 40));
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 64; ++x) {
        // Rows 0 to 29: a different field of colours in each frame.
        const int c = y < 30 ? makecol32((x * 4 + i * 128) & 255, y * 8, (x * 2 + y * 5 + i * 97) & 255) : makecol32(0, 0, 0);
        putpixel(b.get(), x, y, c);
      }
    }
    frames.push_back(std::move(b));
  }
  const written_animation w = write_frames(frames, 0, 0, nullptr, folder.path());
  const gif_summary s = summarize(w.file);
  ASSERT_EQ(s.images.size(), 2u);
  EXPECT_EQ(s.images[1].local_colours, 256);  // a new palette: a key frame
  EXPECT_EQ(s.images[1].top, 0);
  EXPECT_EQ(s.images[1].height, 30);
#ifdef GIFANIM_HAVE_GIFLIB
  // Both decoders show the same pictures.
  gif_ptr loaded = load_from_memory(w.file);
  ASSERT_NE(loaded, nullptr);
  temp_file f(w.file);
  const giflib_gif g = giflib_read(f.path());
  ASSERT_TRUE(g.ok);
  for (int i = 0; i < 2; ++i) {
    gif_ptr ours(gif_copy_frame(loaded.get(), i));
    const std::vector<std::uint32_t> mine = expected_argb(ours.get(), nullptr, false);
    const std::vector<std::uint32_t>& theirs = g.frames[static_cast<std::size_t>(i)];
    for (std::size_t p = 0; p < mine.size(); ++p) ASSERT_EQ(mine[p] & 0xFCFCFC, theirs[p] & 0xFCFCFC) << "pixel " << p;
  }
#endif
}

// Loop counts: none, for ever, a number; delays at both ends of their range.
TEST_F(AnimationWriter, LoopCountsAndDelays) {
  for (int loop : {-1, 0, 7, 65535}) {
    SCOPED_TRACE("loop count " + std::to_string(loop));
    memory_packfile memory;
    GIF_WRITER* w = open_gif_writer_pf(memory.get(), 3, 2, loop, 0);
    ASSERT_NE(w, nullptr);
    gif_ptr a = picture_frame({"123", "456"}), b = picture_frame({"654", "321"});
    EXPECT_EQ(gif_writer_add_frame(w, a.get(), nullptr, 0), 0);
    EXPECT_EQ(gif_writer_add_frame(w, b.get(), nullptr, 65535), 0);
    EXPECT_EQ(close_gif_writer(w), 0);
    gif_ptr loaded = load_from_memory(memory.bytes());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(gif_loop_count(loaded.get()), loop);
    EXPECT_EQ(frame_delays(loaded.get()), (std::vector<int>{0, 65535}));
    EXPECT_EQ(summarize(memory.bytes()).loop_count, loop);
  }
}

// ------------------------------------------------------------ save_gif_animation

// Every fuzz seed that loads comes back from save_gif_animation() (by name)
// and save_gif_animation_pf() (into memory) with the same bytes, and loads
// again as the same frames with the same delays and loop count, at 16 and
// 32 bits (and at 8 bits for still images, indices and all).
TEST_F(AnimationWriter, SavedAnimationsLoadAsTheyWere) {
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(GIFANIM_SEED_DIR)) {
    const bytes source = read_bytes(entry.path());
    for (int depth : {8, 16, 32}) {
      SCOPED_TRACE(entry.path().filename().string() + " at depth " + std::to_string(depth));
      set_color_depth(depth);
      PALETTE pal;
      gif_ptr first = load_from_memory(source, pal);
      if (!first || (depth == 8 && gif_frame_count(first.get()) >= 0)) continue;
      const fs::path name = folder.path() / "again.gif";
      ASSERT_EQ(save_gif_animation(name.c_str(), first.get(), pal), 0);
      memory_packfile memory;
      ASSERT_EQ(save_gif_animation_pf(memory.get(), first.get(), pal), 0);
      const bytes file = read_bytes(name);
      EXPECT_EQ(file, memory.bytes());
      gif_ptr again = load_from_memory(file);
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(gif_frame_count(again.get()), gif_frame_count(first.get()));
      EXPECT_EQ(frame_delays(again.get()), frame_delays(first.get()));
      EXPECT_EQ(gif_loop_count(again.get()), gif_loop_count(first.get()));
      const int count = std::max(1, gif_frame_count(first.get()));
      for (int i = 0; i < count; ++i) {
        gif_ptr a(count == 1 ? nullptr : gif_copy_frame(first.get(), i));
        gif_ptr b(count == 1 ? nullptr : gif_copy_frame(again.get(), i));
        EXPECT_EQ(different_pixels(count == 1 ? first.get() : a.get(), count == 1 ? again.get() : b.get()), 0)
            << "frame " << i;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 20);
}

// What was opaque stays opaque: frames of a GIF without transparency are
// written without it (at 8 bits index 0 is the file's colour 0 there), and
// transparent pixels stay transparent, as a still image and as an
// animation, at 8, 16 and 32 bits.
TEST_F(AnimationWriter, OpaquePixelsStayOpaque) {
  const auto opaque = [](bool animated) {
    gif_test::gif_writer g;
    g.screen(3, 1).global_colours(gif_test::colours(4)).add(gif_test::at(0, 0, 3, 1, "012"));
    if (animated) g.add(gif_test::at(1, 0, 1, 1, "0"));
    return g.build();
  };
  const auto transparent = [](bool animated) {
    gif_test::gif_writer g;
    g.screen(3, 1).global_colours(gif_test::colours(4)).gce(0, 2).add(gif_test::at(0, 0, 3, 1, "012"));
    if (animated) g.gce(0, 2).add(gif_test::at(1, 0, 2, 1, "02"));
    return g.build();
  };
  for (bool animated : {false, true}) {
    const struct {
      const char* name;
      bytes file;
      std::vector<std::string> frames;  // at 16 bits, before and after
    } cases[] = {
        {"no transparency", opaque(animated), {pic({"012"}), pic({"002"})}},
        {"transparent index 2", transparent(animated), {pic({"01#"}), pic({"00#"})}},
    };
    for (const auto& c : cases) {
      for (int depth : {8, 16, 32}) {
        SCOPED_TRACE(std::string(c.name) + (animated ? ", animated" : ", still") + ", depth " + std::to_string(depth));
        set_color_depth(depth);
        PALETTE pal;
        gif_ptr first = load_from_memory(c.file, pal);
        ASSERT_NE(first, nullptr);
        memory_packfile memory;
        ASSERT_EQ(save_gif_animation_pf(memory.get(), first.get(), pal), 0);
        set_color_depth(16);
        gif_ptr again = load_from_memory(memory.bytes());
        const std::vector<std::string> want(c.frames.begin(), c.frames.begin() + (animated ? 2 : 1));
        EXPECT_EQ(frame_pictures(again.get()), want);
      }
    }
  }
}

// ------------------------------------------------------------ failures

// Bad arguments to gif_writer_add_frame() change nothing: the frames added
// before and after them make the file.
TEST_F(AnimationWriter, BadFramesLeaveTheWriterUsable) {
  memory_packfile memory;
  GIF_WRITER* w = open_gif_writer_pf(memory.get(), 3, 2, 0, GIF_SAVE_TRANSPARENT);
  ASSERT_NE(w, nullptr);
  gif_ptr a = picture_frame({"123", "456"}), b = picture_frame({"6#4", "321"});
  gif_ptr narrow = picture_frame({"12", "45"}), short_one = picture_frame({"123"});
  gif_ptr larger = picture_frame({"6#4x", "321y", "zzzz"});
  ASSERT_EQ(gif_writer_add_frame(w, a.get(), nullptr, 5), 0);
  EXPECT_EQ(gif_writer_add_frame(w, nullptr, nullptr, 5), -1);
  EXPECT_EQ(gif_writer_add_frame(w, narrow.get(), nullptr, 5), -1);
  EXPECT_EQ(gif_writer_add_frame(w, short_one.get(), nullptr, 5), -1);
  EXPECT_EQ(gif_writer_add_frame(w, b.get(), nullptr, -1), -1);
  EXPECT_EQ(gif_writer_add_frame(w, b.get(), nullptr, 65536), -1);
  EXPECT_EQ(gif_writer_add_frame(nullptr, b.get(), nullptr, 5), -1);
  ASSERT_EQ(gif_writer_add_frame(w, larger.get(), nullptr, 7), 0);  // its top-left 3 x 2
  ASSERT_EQ(close_gif_writer(w), 0);
  gif_ptr loaded = load_from_memory(memory.bytes());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(frame_pictures(loaded.get()), (std::vector<std::string>{picture(a.get()), picture(b.get())}));
  EXPECT_EQ(frame_delays(loaded.get()), (std::vector<int>{5, 7}));
}

// Writers that cannot be made, a writer closed without frames, writes
// that fail (a packfile that stops taking bytes, a full disk): NULL or -1,
// no file under the name (an old one keeps its bytes), no temporary file,
// and a broken writer refuses every later frame.
TEST_F(AnimationWriter, FailuresLeaveNoFile) {
  const std::string name = (folder.path() / "anim.gif").string();
  EXPECT_EQ(open_gif_writer(nullptr, 4, 4, 0, 0), nullptr);
  EXPECT_EQ(open_gif_writer_pf(nullptr, 4, 4, 0, 0), nullptr);
  for (auto size : {std::pair{0, 4}, std::pair{4, 0}, std::pair{65536, 1}, std::pair{1, 65536}, std::pair{-3, 4}}) {
    EXPECT_EQ(open_gif_writer(name.c_str(), size.first, size.second, 0, 0), nullptr);
  }
  EXPECT_EQ(open_gif_writer(name.c_str(), 4, 4, -2, 0), nullptr);
  EXPECT_EQ(open_gif_writer(name.c_str(), 4, 4, 65536, 0), nullptr);
  EXPECT_EQ(open_gif_writer((folder.path() / "no/such/anim.gif").c_str(), 4, 4, 0, 0), nullptr);
  EXPECT_EQ(close_gif_writer(nullptr), -1);
  EXPECT_TRUE(folder.names().empty());

  GIF_WRITER* empty = open_gif_writer(name.c_str(), 4, 4, 0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(close_gif_writer(empty), -1);
  EXPECT_TRUE(folder.names().empty());

  gif_ptr noisy = numbered_frame(64, 64, [](int x, int y) { return (x * 131 + y * 71 + x * y) % 4000; });
  {
    memory_packfile stops(200);
    GIF_WRITER* w = open_gif_writer_pf(stops.get(), 64, 64, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gif_writer_add_frame(w, noisy.get(), nullptr, 1), 0);  // kept until the next frame
    EXPECT_EQ(gif_writer_add_frame(w, noisy.get(), nullptr, 1), -1);
    EXPECT_EQ(gif_writer_add_frame(w, noisy.get(), nullptr, 1), -1);
    EXPECT_EQ(close_gif_writer(w), -1);
  }

  write_file(name, bytes{'o', 'l', 'd'});
  EXPECT_EXIT(
      {
        limit_file_size(2000);
        GIF_WRITER* w = open_gif_writer(name.c_str(), 64, 64, 0, 0);
        bool failed = !w;
        for (int i = 0; i < 4 && w; ++i) failed = gif_writer_add_frame(w, noisy.get(), nullptr, 1) != 0 || failed;
        failed = close_gif_writer(w) != 0 || failed;
        std::_Exit(failed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes(name), (bytes{'o', 'l', 'd'}));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"anim.gif"});
}

}  // namespace
