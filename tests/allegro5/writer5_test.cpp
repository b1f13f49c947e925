// writer5_test.cpp: the animation writer (al_open_gif_writer,
// al_open_gif_writer_f, al_add_gif_frame, al_close_gif_writer) and
// al_save_gif_animation, with memory bitmaps and no display: sequences
// come back exactly (frames of any size cut or padded with transparency,
// delays, loop counts), frames of many colours come back close, the file
// appears only when the writer closes, and every failure fails cleanly.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "gifanim5.h"
#include "write5_support.h"

namespace {

using namespace a5_test;

class GifWriter : public ::testing::Test {
 protected:
  void SetUp() override { start_allegro(); }
  scratch_folder folder;
};

struct writer_closer {
  void operator()(ALLEGRO_GIF_WRITER* w) const { al_close_gif_writer(w); }
};
using writer_ptr = std::unique_ptr<ALLEGRO_GIF_WRITER, writer_closer>;

void expect_error(const char* words) { EXPECT_NE(std::strstr(al_get_gif_error(), words), nullptr) << al_get_gif_error(); }

// A frame to add: its size, pixels and delay.
struct frame {
  int w, h;
  pixels p;
  int delay;
};

// A w x h frame: pixel (x, y) is colour number colour(x, y), or
// transparent (alpha 0..127) where that is negative.
template <typename Colour>
frame numbered(int w, int h, int delay, Colour colour) {
  frame f{w, h, {}, delay};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int n = colour(x, y);
      f.p.push_back(n < 0 ? rgba(x, y, 7, (x * 13 + y) % 128) : numbered_colour(n));
    }
  }
  return f;
}

// Writes the frames through a writer by name and one on an ALLEGRO_FILE;
// both must give the same bytes, which are returned.
bytes write_both_ways(const scratch_folder& folder, int w, int h, int loop, const std::vector<frame>& frames) {
  std::vector<bitmap_ptr> bitmaps;
  for (const frame& f : frames) bitmaps.push_back(make_bitmap(f.w, f.h, f.p));
  const std::string name = folder.file("anim.gif");
  std::filesystem::remove(name);
  ALLEGRO_GIF_WRITER* by_name = al_open_gif_writer(name.c_str(), w, h, loop);
  EXPECT_TRUE(by_name) << al_get_gif_error();
  memory_file mem(1 << 22);
  ALLEGRO_GIF_WRITER* on_file = al_open_gif_writer_f(mem.get(), w, h, loop);
  EXPECT_TRUE(on_file) << al_get_gif_error();
  if (!by_name || !on_file) return {};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(al_add_gif_frame(by_name, bitmaps[i].get(), frames[i].delay)) << al_get_gif_error();
    EXPECT_TRUE(al_add_gif_frame(on_file, bitmaps[i].get(), frames[i].delay)) << al_get_gif_error();
  }
  EXPECT_FALSE(std::filesystem::exists(name));  // not before the writer closes
  EXPECT_TRUE(al_close_gif_writer(by_name)) << al_get_gif_error();
  EXPECT_TRUE(al_close_gif_writer(on_file)) << al_get_gif_error();
  const bytes written = read_bytes(name);
  EXPECT_EQ(mem.written(), written);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"anim.gif"});  // no temporary file left
  return written;
}

// The frames as the GIF should show them at w x h.
std::vector<pixels> expected_frames(int w, int h, const std::vector<frame>& frames) {
  std::vector<pixels> out;
  for (const frame& f : frames) out.push_back(shown(fitted(f.p, f.w, f.h, w, h)));
  return out;
}

TEST_F(GifWriter, SequencesComeBackExactly) {
  auto square = [](int left, int top, int size, int colour) {
    return [=](int x, int y) { return x >= left && x < left + size && y >= top && y < top + size ? colour : (x + y) % 5; };
  };
  struct sequence {
    const char* name;
    int w, h, loop;
    std::vector<frame> frames;
  };
  const sequence cases[] = {
      {"one frame, no looping extension", 9, 7, -1, {numbered(9, 7, 0, [](int x, int y) { return x * y % 11; })}},
      {"a moving square, for ever",
       20,
       16,
       0,
       {numbered(20, 16, 10, square(0, 0, 5, 40)), numbered(20, 16, 1, square(3, 2, 5, 40)),
        numbered(20, 16, 65535, square(12, 9, 5, 41)), numbered(20, 16, 0, square(12, 9, 5, 41))}},
      {"transparency that comes and goes, played once",
       15,
       12,
       1,
       {numbered(15, 12, 5, [](int x, int y) { return x < 7 ? -1 : x + y; }),
        numbered(15, 12, 5, [](int x, int y) { return x + y; }),
        numbered(15, 12, 5, [](int x, int y) { return y > 6 ? -1 : x + y; }),
        numbered(15, 12, 5, [](int, int) { return -1; })}},
      {"a new palette per frame, loop count 65535",
       16,
       16,
       65535,
       {numbered(16, 16, 3, [](int x, int y) { return y * 16 + x; }),
        numbered(16, 16, 3, [](int x, int y) { return 256 + y * 16 + x; }),
        numbered(16, 16, 3, [](int x, int y) { return (y * 16 + x) % 2 ? 600 + x : -1; })}},
      {"frames larger and smaller than the writer",
       12,
       10,
       0,
       {numbered(30, 3, 4, [](int x, int) { return x; }), numbered(5, 20, 4, [](int, int y) { return 50 + y; }),
        numbered(12, 10, 4, [](int x, int y) { return x ^ y; }), numbered(1, 1, 4, [](int, int) { return 7; }),
        numbered(400, 300, 4, [](int x, int y) { return (x + 2 * y) % 200; })}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const decoded d = decode(write_both_ways(folder, c.w, c.h, c.loop, c.frames));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, c.w);
    EXPECT_EQ(d.height, c.h);
    EXPECT_EQ(d.loop_count, c.loop);
    std::vector<int> delays;
    for (const frame& f : c.frames) delays.push_back(f.delay);
    EXPECT_EQ(d.delays, delays);
    EXPECT_EQ(d.frames, expected_frames(c.w, c.h, c.frames));
  }
}

TEST_F(GifWriter, FramesOfManyColoursComeBackClose) {
  const int w = 96, h = 64;
  std::vector<frame> frames;
  for (int i = 0; i < 4; ++i) {
    frame f{w, h, gradient(w, h, i * 20), 7};
    if (i == 2) {
      for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 3; ++x) f.p[static_cast<std::size_t>(y) * w + x] = 0;
    }
    frames.push_back(f);
  }
  const decoded d = decode(write_both_ways(folder, w, h, 0, frames));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.frames.size(), frames.size());
  const std::vector<pixels> want = expected_frames(w, h, frames);
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(transparency_differences(d.frames[i], want[i]), 0);
    EXPECT_GE(psnr(want[i], d.frames[i]), 30.0);
  }
}

// A bitmap that cannot be read, a NULL bitmap or a bad delay leave the
// writer as it was: the file is the one written without those calls.
TEST_F(GifWriter, RefusedFramesLeaveTheWriterAsItWas) {
  const std::vector<frame> frames = {numbered(8, 8, 2, [](int x, int y) { return x + 8 * y; }),
                                     numbered(8, 8, 3, [](int x, int) { return x; })};
  const bytes clean = write_both_ways(folder, 8, 8, 0, frames);
  bitmap_ptr a = make_bitmap(8, 8, frames[0].p), b = make_bitmap(8, 8, frames[1].p);
  memory_file mem(1 << 16);
  ALLEGRO_GIF_WRITER* writer = al_open_gif_writer_f(mem.get(), 8, 8, 0);
  ASSERT_TRUE(writer);
  EXPECT_TRUE(al_add_gif_frame(writer, a.get(), 2));
  EXPECT_FALSE(al_add_gif_frame(writer, nullptr, 3));
  expect_error("The bitmap is NULL");
  EXPECT_FALSE(al_add_gif_frame(writer, b.get(), -1));
  expect_error("The delay is not within 0 to 65535");
  EXPECT_FALSE(al_add_gif_frame(writer, b.get(), 65536));
  ASSERT_TRUE(al_lock_bitmap(a.get(), ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READONLY));
  EXPECT_FALSE(al_add_gif_frame(writer, a.get(), 3));
  expect_error("al_lock_bitmap failed");
  al_unlock_bitmap(a.get());
  EXPECT_TRUE(al_add_gif_frame(writer, b.get(), 3));
  EXPECT_TRUE(al_close_gif_writer(writer));
  EXPECT_EQ(mem.written(), clean);
}

TEST_F(GifWriter, BadOpeningsFail) {
  memory_file mem(100);
  const std::string name = folder.file("x.gif");
  struct opening {
    int w, h, loop;
    const char* error;
  };
  const opening cases[] = {
      {0, 5, 0, "width or height is not within 1 to 65535"},   {5, 0, 0, "width or height"},
      {-1, 5, 0, "width or height"},                            {5, 65536, 0, "width or height"},
      {65536, 1, 0, "width or height"},                         {5, 5, -2, "The loop count is not within -1 to 65535"},
      {5, 5, 65536, "The loop count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " loop " << c.loop);
    EXPECT_EQ(al_open_gif_writer(name.c_str(), c.w, c.h, c.loop), nullptr);
    expect_error(c.error);
    EXPECT_EQ(al_open_gif_writer_f(mem.get(), c.w, c.h, c.loop), nullptr);
    expect_error(c.error);
  }
  EXPECT_EQ(al_open_gif_writer(nullptr, 5, 5, 0), nullptr);
  expect_error("No file name");
  EXPECT_EQ(al_open_gif_writer_f(nullptr, 5, 5, 0), nullptr);
  expect_error("No ALLEGRO_FILE");
  EXPECT_EQ(al_open_gif_writer(folder.file("none/x.gif").c_str(), 5, 5, 0), nullptr);
  expect_error("Cannot create the file: No such file or directory");
  // The largest and smallest sizes and loop counts open.
  for (int side : {1, 65535}) {
    writer_ptr w(al_open_gif_writer(name.c_str(), side, 1, 65535));
    EXPECT_TRUE(w) << al_get_gif_error();
  }
  EXPECT_TRUE(folder.names().empty());  // writers dropped unclosed leave nothing
  EXPECT_EQ(al_ftell(mem.get()), 0);
}

TEST_F(GifWriter, NullWritersAndEmptyWritersFail) {
  bitmap_ptr b = make_bitmap(2, 2, pixels(4, rgba(1, 2, 3)));
  EXPECT_FALSE(al_add_gif_frame(nullptr, b.get(), 0));
  expect_error("No GIF writer");
  EXPECT_FALSE(al_close_gif_writer(nullptr));
  expect_error("No GIF writer");
  const std::string name = folder.file("empty.gif");
  ALLEGRO_GIF_WRITER* w = al_open_gif_writer(name.c_str(), 2, 2, 0);
  ASSERT_TRUE(w);
  EXPECT_FALSE(al_close_gif_writer(w));
  expect_error("No frame was added");
  EXPECT_TRUE(folder.names().empty());
}

// A write that fails breaks the writer: every later call fails and the
// close fails.
TEST_F(GifWriter, AFailingFileWriteBreaksTheWriter) {
  std::vector<frame> frames;
  for (int i = 0; i < 6; ++i) frames.push_back({64, 48, gradient(64, 48, 30 * i), 5});
  std::vector<bitmap_ptr> bitmaps;
  for (const frame& f : frames) bitmaps.push_back(make_bitmap(f.w, f.h, f.p));
  const std::size_t size = write_both_ways(folder, 64, 48, 0, frames).size();
  for (std::size_t room : {std::size_t{1}, std::size_t{100}, size / 2, size - 1}) {
    SCOPED_TRACE(room);
    memory_file mem(room);
    ALLEGRO_GIF_WRITER* writer = al_open_gif_writer_f(mem.get(), 64, 48, 0);
    ASSERT_TRUE(writer);
    bool failed = false;
    for (const bitmap_ptr& b : bitmaps) {
      const bool added = al_add_gif_frame(writer, b.get(), 5);
      if (failed) {
        EXPECT_FALSE(added);
        expect_error("The GIF writer failed earlier");
      } else if (!added) {
        failed = true;
        expect_error("A write failed");
      }
    }
    EXPECT_FALSE(al_close_gif_writer(writer));
    expect_error(failed ? "The GIF writer failed earlier" : "A write failed");
  }
}

// A writer by name whose writes fail (a file size limit) leaves no file
// and no temporary file; the name keeps what it held.
TEST_F(GifWriter, AFailingWriteByNameLeavesNoFile) {
  std::vector<bitmap_ptr> bitmaps;
  for (int i = 0; i < 4; ++i) bitmaps.push_back(make_bitmap(64, 48, gradient(64, 48, 30 * i)));
  const std::string name = folder.file("limited.gif");
  { std::ofstream(name) << "old"; }
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  limit.rlim_cur = 2000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  ALLEGRO_GIF_WRITER* writer = al_open_gif_writer(name.c_str(), 64, 48, 0);
  std::string error;  // the first failure's
  for (const bitmap_ptr& b : bitmaps) {
    if (!al_add_gif_frame(writer, b.get(), 5) && error.empty()) error = al_get_gif_error();
  }
  const bool closed = al_close_gif_writer(writer);
  if (!closed && error.empty()) error = al_get_gif_error();
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(closed);
  EXPECT_EQ(error, "A write failed: File too large");
  EXPECT_EQ(read_bytes(name), bytes({'o', 'l', 'd'}));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"limited.gif"});
}

// ------------------------------------------------------- save animation

struct animation_destroyer {
  void operator()(ALLEGRO_GIF_ANIMATION* a) const { al_destroy_gif_animation(a); }
};
using animation_ptr = std::unique_ptr<ALLEGRO_GIF_ANIMATION, animation_destroyer>;

// Saves `anim` by name and on an ALLEGRO_FILE; both must give the same
// bytes, which are returned (the file is removed).
bytes save_both_ways(const scratch_folder& folder, const ALLEGRO_GIF_ANIMATION* anim) {
  const std::string name = folder.file("saved.gif");
  EXPECT_TRUE(al_save_gif_animation(name.c_str(), anim)) << al_get_gif_error();
  memory_file mem(1 << 22);
  EXPECT_TRUE(al_save_gif_animation_f(mem.get(), anim)) << al_get_gif_error();
  const bytes saved = read_bytes(name);
  EXPECT_EQ(mem.written(), saved);
  std::filesystem::remove(name);
  return saved;
}

// An animation that the writer wrote, loaded and saved again, is the
// same file: its frames read back as they were written.
TEST_F(GifWriter, WrittenAnimationsSaveAsTheyWereWritten) {
  const std::vector<frame> frames = {numbered(10, 6, 0, [](int x, int y) { return x < 3 ? -1 : x * y; }),
                                     numbered(10, 6, 12, [](int x, int y) { return x + y; }),
                                     numbered(10, 6, 65535, [](int x, int) { return x % 3 ? -1 : 90; }),
                                     {10, 6, gradient(10, 6), 3}};
  for (int loop : {-1, 0, 3}) {
    SCOPED_TRACE(loop);
    const bytes written = write_both_ways(folder, 10, 6, loop, frames);
    animation_ptr anim(al_load_gif_animation_memory(written.data(), written.size()));
    ASSERT_TRUE(anim) << al_get_gif_error();
    EXPECT_EQ(save_both_ways(folder, anim.get()), written);
  }
}

// Every fixture of the loader's tests (transparency, disposals,
// interlacing, local tables, a cut file, a loop count), loaded, saved and
// loaded again: the same frames, delays and loop count.
TEST_F(GifWriter, LoadedAnimationsComeBackExactly) {
  for (const gif5_test::fixture& f : gif5_test::fixtures()) {
    SCOPED_TRACE(f.name);
    animation_ptr anim(al_load_gif_animation_memory(f.gif.data(), f.gif.size()));
    ASSERT_TRUE(anim) << al_get_gif_error();
    const bytes saved = save_both_ways(folder, anim.get());
    animation_ptr again(al_load_gif_animation_memory(saved.data(), saved.size()));
    ASSERT_TRUE(again) << al_get_gif_error();
    EXPECT_EQ(al_get_gif_animation_width(again.get()), al_get_gif_animation_width(anim.get()));
    EXPECT_EQ(al_get_gif_animation_height(again.get()), al_get_gif_animation_height(anim.get()));
    EXPECT_EQ(al_get_gif_loop_count(again.get()), al_get_gif_loop_count(anim.get()));
    ASSERT_EQ(al_get_gif_frame_count(again.get()), al_get_gif_frame_count(anim.get()));
    for (int i = 0; i < al_get_gif_frame_count(anim.get()); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(al_get_gif_frame_delay(again.get(), i), al_get_gif_frame_delay(anim.get(), i));
      EXPECT_EQ(gif5_test::pixels_of(al_get_gif_frame(again.get(), i)), gif5_test::pixels_of(al_get_gif_frame(anim.get(), i)));
    }
  }
}

TEST_F(GifWriter, SavingAnimationsFailsCleanly) {
  const bytes written = write_both_ways(folder, 4, 4, 0, {numbered(4, 4, 1, [](int x, int) { return x; }),
                                                         numbered(4, 4, 2, [](int, int y) { return y; })});
  std::filesystem::remove(folder.file("anim.gif"));
  animation_ptr anim(al_load_gif_animation_memory(written.data(), written.size()));
  ASSERT_TRUE(anim);
  const std::string name = folder.file("a.gif");
  memory_file mem(1000);
  EXPECT_FALSE(al_save_gif_animation(nullptr, anim.get()));
  expect_error("No file name");
  EXPECT_FALSE(al_save_gif_animation_f(nullptr, anim.get()));
  expect_error("No ALLEGRO_FILE");
  EXPECT_FALSE(al_save_gif_animation(name.c_str(), nullptr));
  expect_error("No GIF animation");
  EXPECT_FALSE(al_save_gif_animation_f(mem.get(), nullptr));
  expect_error("No GIF animation");
  // A frame that cannot be read: its failure is the one told, and no file.
  ALLEGRO_BITMAP* second = al_get_gif_frame(anim.get(), 1);
  ASSERT_TRUE(al_lock_bitmap(second, ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READONLY));
  EXPECT_FALSE(al_save_gif_animation(name.c_str(), anim.get()));
  expect_error("al_lock_bitmap failed");
  al_unlock_bitmap(second);
  EXPECT_TRUE(folder.names().empty());
  memory_file small(10);
  EXPECT_FALSE(al_save_gif_animation_f(small.get(), anim.get()));
  expect_error("A write failed");
  EXPECT_FALSE(al_save_gif_animation(folder.file("none/a.gif").c_str(), anim.get()));
  expect_error("Cannot create the file");
}

}  // namespace
