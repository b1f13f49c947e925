// reader5_test.cpp: the frame-by-frame reader: counts, delays and loop
// count at once; every frame of every fixture as the animation has it;
// bitmaps of other sizes and formats (cut, converted); position and
// rewind, from a name, memory and a caller's file (seekable or not); the
// end, and failures.
#include <allegro5/allegro.h>
#include <allegro5/allegro_memfile.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixtures5.h"
#include "gifanim5.h"

namespace {

using gif5_test::fixtures;
using gif5_test::pixels_of;

struct reader_closer {
  void operator()(ALLEGRO_GIF_READER* r) const { al_close_gif_reader(r); }
};
using reader = std::unique_ptr<ALLEGRO_GIF_READER, reader_closer>;
struct bitmap_deleter {
  void operator()(ALLEGRO_BITMAP* b) const { al_destroy_bitmap(b); }
};
using bitmap = std::unique_ptr<ALLEGRO_BITMAP, bitmap_deleter>;
struct file_closer {
  void operator()(ALLEGRO_FILE* f) const { al_fclose(f); }
};
using file = std::unique_ptr<ALLEGRO_FILE, file_closer>;

class Reader5 : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gif5_test::start_allegro5()); }
};

// Reads every frame into a bitmap of the screen's size and checks it.
void expect_frames(ALLEGRO_GIF_READER* r, const gif5_test::fixture& f) {
  EXPECT_EQ(al_get_gif_reader_width(r), f.w);
  EXPECT_EQ(al_get_gif_reader_height(r), f.h);
  ASSERT_EQ(al_get_gif_reader_frame_count(r), static_cast<int>(f.frames.size()));
  EXPECT_EQ(al_get_gif_reader_loop_count(r), f.loop_count);
  for (std::size_t i = 0; i < f.frames.size(); ++i) {
    EXPECT_EQ(al_get_gif_reader_frame_delay(r, static_cast<int>(i)), f.delays[i]);
  }
  bitmap into(al_create_bitmap(f.w, f.h));
  for (std::size_t i = 0; i < f.frames.size(); ++i) {
    EXPECT_EQ(al_get_gif_reader_position(r), static_cast<int>(i));
    int delay = -5;
    ASSERT_TRUE(al_read_gif_frame(r, into.get(), &delay)) << "frame " << i << ": " << al_get_gif_error();
    EXPECT_EQ(delay, f.delays[i]);
    EXPECT_EQ(pixels_of(into.get()), pixels_of(f.frames[i])) << "frame " << i;
  }
  EXPECT_FALSE(al_read_gif_frame(r, into.get(), nullptr));  // the end
}

TEST_F(Reader5, EveryFrameFromEachSourceAndAgainAfterRewind) {
  for (const auto& f : fixtures()) {
    if (f.frames.empty()) continue;
    SCOPED_TRACE(f.name);
    gif_test::temp_file tmp(f.gif);
    reader by_name(al_open_gif_reader(tmp.path()));
    ASSERT_TRUE(by_name) << al_get_gif_error();
    expect_frames(by_name.get(), f);
    ASSERT_TRUE(al_rewind_gif_reader(by_name.get()));
    expect_frames(by_name.get(), f);

    reader by_memory(al_open_gif_reader_memory(f.gif.data(), f.gif.size()));
    ASSERT_TRUE(by_memory);
    expect_frames(by_memory.get(), f);

    // A stream that cannot seek: kept by the counting pass, so it rewinds.
    gif5_test::one_way_stream stream{f.gif};
    file once(gif5_test::open_one_way(stream));
    reader by_stream(al_open_gif_reader_f(once.get()));
    ASSERT_TRUE(by_stream) << al_get_gif_error();
    expect_frames(by_stream.get(), f);
    ASSERT_TRUE(al_rewind_gif_reader(by_stream.get()));
    expect_frames(by_stream.get(), f);
  }
}

// Into a bitmap smaller and one larger than the screen, of other formats:
// the frame at the top-left corner, cut; the rest of a larger bitmap left
// as it was.
TEST_F(Reader5, IntoBitmapsOfAnySizeAndFormat) {
  const auto f = fixtures()[0];  // 4 x 3
  const auto full = pixels_of(f.frames[0]);
  for (int format : {ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, ALLEGRO_PIXEL_FORMAT_ARGB_8888, ALLEGRO_PIXEL_FORMAT_ABGR_F32}) {
    al_set_new_bitmap_format(format);
    struct {
      int w, h;
    } const sizes[] = {{2, 2}, {4, 3}, {6, 5}, {1, 1}};
    for (const auto& s : sizes) {
      SCOPED_TRACE(std::to_string(format) + ": " + std::to_string(s.w) + "x" + std::to_string(s.h));
      reader r(al_open_gif_reader_memory(f.gif.data(), f.gif.size()));
      bitmap into(al_create_bitmap(s.w, s.h));
      ASSERT_TRUE(into);
      al_set_target_bitmap(into.get());
      al_clear_to_color(al_map_rgba(9, 8, 7, 255));
      ASSERT_TRUE(al_read_gif_frame(r.get(), into.get(), nullptr));
      const auto got = pixels_of(into.get());
      for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
          const std::uint32_t want = x < f.w && y < f.h ? full[static_cast<std::size_t>(y * f.w + x)]
                                                        : 0xFF000000u | 7u << 16 | 8u << 8 | 9u;
          EXPECT_EQ(got[static_cast<std::size_t>(y * s.w + x)], want) << x << "," << y;
        }
      }
      al_set_target_bitmap(nullptr);
    }
  }
}

// The caller's seekable file stands after the GIF once the reader closes.
TEST_F(Reader5, LeavesTheCallersFileAfterTheGif) {
  const auto f = fixtures()[1];
  gif_test::bytes b = f.gif;
  b.push_back('Z');
  file fp(al_open_memfile(b.data(), static_cast<int64_t>(b.size()), "r"));
  reader r(al_open_gif_reader_f(fp.get()));
  ASSERT_TRUE(r);
  bitmap into(al_create_bitmap(f.w, f.h));
  ASSERT_TRUE(al_read_gif_frame(r.get(), into.get(), nullptr));
  r.reset();
  EXPECT_EQ(al_fgetc(fp.get()), 'Z');
}

TEST_F(Reader5, Failures) {
  EXPECT_EQ(al_open_gif_reader("/nonexistent/x.gif"), nullptr);
  EXPECT_EQ(std::string(al_get_gif_error()).rfind("Cannot open the file: ", 0), 0u);
  EXPECT_EQ(al_open_gif_reader_f(nullptr), nullptr);
  EXPECT_EQ(al_open_gif_reader_memory("GIF89a", 6), nullptr);
  EXPECT_STREQ(al_get_gif_error(), "The GIF is cut short before its first image");

  EXPECT_EQ(al_get_gif_reader_frame_count(nullptr), -1);
  EXPECT_STREQ(al_get_gif_error(), "No GIF reader was given (NULL)");
  EXPECT_EQ(al_get_gif_reader_position(nullptr), -1);
  EXPECT_FALSE(al_read_gif_frame(nullptr, nullptr, nullptr));
  EXPECT_FALSE(al_rewind_gif_reader(nullptr));
  al_close_gif_reader(nullptr);

  const auto f = fixtures()[1];
  reader r(al_open_gif_reader_memory(f.gif.data(), f.gif.size()));
  ASSERT_TRUE(r);
  EXPECT_EQ(al_get_gif_reader_frame_delay(r.get(), -1), -1);
  EXPECT_EQ(al_get_gif_reader_frame_delay(r.get(), 2), -1);
  EXPECT_FALSE(al_read_gif_frame(r.get(), nullptr, nullptr));
  EXPECT_STREQ(al_get_gif_error(), "The bitmap is NULL, has no area, or is wider or higher than 65535 pixels");
  // A bitmap locked by its owner cannot take the frame; the next one can.
  bitmap into(al_create_bitmap(f.w, f.h));
  ASSERT_TRUE(al_lock_bitmap(into.get(), ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READWRITE));
  EXPECT_FALSE(al_read_gif_frame(r.get(), into.get(), nullptr));
  EXPECT_STREQ(al_get_gif_error(), "Cannot make or lock the bitmap (al_create_bitmap or al_lock_bitmap failed)");
  al_unlock_bitmap(into.get());
  EXPECT_TRUE(al_read_gif_frame(r.get(), into.get(), nullptr));
  EXPECT_EQ(pixels_of(into.get()), pixels_of(f.frames[1]));
}

// A file cut after it was counted: the reader ends early and says so.
TEST_F(Reader5, FileCutAfterCounting) {
  const auto f = fixtures()[2];
  gif_test::temp_file tmp(f.gif);
  reader r(al_open_gif_reader(tmp.path()));
  ASSERT_TRUE(r);
  gif_test::write_file(tmp.path(), gif_test::bytes(f.gif.begin(), f.gif.begin() + 40));
  bitmap into(al_create_bitmap(f.w, f.h));
  int read = 0;
  while (al_read_gif_frame(r.get(), into.get(), nullptr)) ++read;
  EXPECT_LT(read, 3);
  EXPECT_NE(std::string(al_get_gif_error()), "");
}

}  // namespace
