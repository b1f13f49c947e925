// animation5_test.cpp: whole animations from a name, an ALLEGRO_FILE and
// memory: every frame of every fixture as a browser composes it, the
// delays, the loop count and the plays it gives, a caller's file left
// after the GIF (seekable or not), the queries out of range, failures.
#include <allegro5/allegro.h>
#include <allegro5/allegro_memfile.h>

#include <gtest/gtest.h>

#include <memory>

#include "fixtures5.h"
#include "gif_writer.h"
#include "gifanim5.h"

namespace {

using gif5_test::fixtures;
using gif5_test::pixels_of;

struct animation_deleter {
  void operator()(ALLEGRO_GIF_ANIMATION* a) const { al_destroy_gif_animation(a); }
};
using animation = std::unique_ptr<ALLEGRO_GIF_ANIMATION, animation_deleter>;
struct file_closer {
  void operator()(ALLEGRO_FILE* f) const { al_fclose(f); }
};
using file = std::unique_ptr<ALLEGRO_FILE, file_closer>;

class Animation5 : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gif5_test::start_allegro5()); }
};

void expect_frames(const ALLEGRO_GIF_ANIMATION* a, const gif5_test::fixture& f) {
  ASSERT_EQ(al_get_gif_frame_count(a), static_cast<int>(f.frames.size()));
  EXPECT_EQ(al_get_gif_animation_width(a), f.w);
  EXPECT_EQ(al_get_gif_animation_height(a), f.h);
  EXPECT_EQ(al_get_gif_loop_count(a), f.loop_count);
  for (int i = 0; i < al_get_gif_frame_count(a); ++i) {
    ALLEGRO_BITMAP* frame = al_get_gif_frame(a, i);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(al_get_bitmap_flags(frame) & ALLEGRO_MEMORY_BITMAP);
    EXPECT_EQ(pixels_of(frame), pixels_of(f.frames[static_cast<std::size_t>(i)])) << "frame " << i;
    EXPECT_EQ(al_get_gif_frame_delay(a, i), f.delays[static_cast<std::size_t>(i)]) << "frame " << i;
  }
}

TEST_F(Animation5, EveryFrameFromNameFileAndMemory) {
  for (const auto& f : fixtures()) {
    if (f.frames.empty()) continue;
    SCOPED_TRACE(f.name);
    gif_test::temp_file tmp(f.gif);
    animation by_name(al_load_gif_animation(tmp.path()));
    ASSERT_TRUE(by_name) << al_get_gif_error();
    expect_frames(by_name.get(), f);

    gif_test::bytes copy = f.gif;
    file fp(al_open_memfile(copy.data(), static_cast<int64_t>(copy.size()), "r"));
    animation by_file(al_load_gif_animation_f(fp.get()));
    ASSERT_TRUE(by_file) << al_get_gif_error();
    expect_frames(by_file.get(), f);

    animation by_memory(al_load_gif_animation_memory(f.gif.data(), f.gif.size()));
    ASSERT_TRUE(by_memory) << al_get_gif_error();
    expect_frames(by_memory.get(), f);
  }
}

// disposal_3: delays 0, 1, 2 play as 0.1, 0.1 and 0.02 s; its loop count
// 0 plays for ever, unless the program says otherwise.
TEST_F(Animation5, TimingAndPlays) {
  const auto f = fixtures()[2];
  animation a(al_load_gif_animation_memory(f.gif.data(), f.gif.size()));
  ASSERT_TRUE(a);
  EXPECT_DOUBLE_EQ(al_get_gif_frame_duration(a.get(), 0), 0.1);
  EXPECT_DOUBLE_EQ(al_get_gif_frame_duration(a.get(), 2), 0.02);
  EXPECT_DOUBLE_EQ(al_get_gif_animation_length(a.get()), 0.22);
  EXPECT_EQ(al_get_gif_frame_index_at(a.get(), 0.15), 1);
  EXPECT_EQ(al_get_gif_frame_index_at(a.get(), 0.22 * 1000 + 0.21), 2);
  EXPECT_FALSE(al_is_gif_animation_finished(a.get(), 1e9));
  EXPECT_EQ(al_get_gif_frame_at(a.get(), 0.05), al_get_gif_frame(a.get(), 0));

  al_set_gif_animation_plays(a.get(), 2);
  EXPECT_TRUE(al_is_gif_animation_finished(a.get(), 0.44));
  EXPECT_EQ(al_get_gif_frame_index_at(a.get(), 0.44), 2);
  EXPECT_EQ(al_get_gif_frame_index_at(a.get(), 0.25), 0);
  al_set_gif_animation_plays(a.get(), -7);  // changes nothing
  EXPECT_TRUE(al_is_gif_animation_finished(a.get(), 0.44));
  al_set_gif_animation_plays(a.get(), ALLEGRO_GIF_PLAYS_FROM_FILE);
  EXPECT_FALSE(al_is_gif_animation_finished(a.get(), 0.44));

  // local_tables: loop count 3 plays 4 times; transparency: none, once.
  const auto local = fixtures()[4];
  animation four(al_load_gif_animation_memory(local.gif.data(), local.gif.size()));
  ASSERT_TRUE(four);
  EXPECT_FALSE(al_is_gif_animation_finished(four.get(), 1.19));
  EXPECT_TRUE(al_is_gif_animation_finished(four.get(), 1.2));
  const auto once = fixtures()[0];
  animation one(al_load_gif_animation_memory(once.gif.data(), once.gif.size()));
  ASSERT_TRUE(one);
  EXPECT_TRUE(al_is_gif_animation_finished(one.get(), 0.07));
}

TEST_F(Animation5, QueriesOutOfRangeAndNull) {
  const auto f = fixtures()[1];
  animation a(al_load_gif_animation_memory(f.gif.data(), f.gif.size()));
  ASSERT_TRUE(a);
  for (int i : {-1, 2, 1 << 30}) {
    EXPECT_EQ(al_get_gif_frame(a.get(), i), nullptr);
    EXPECT_EQ(al_get_gif_frame_delay(a.get(), i), -1);
    EXPECT_EQ(al_get_gif_frame_duration(a.get(), i), 0.0);
  }
  EXPECT_EQ(al_get_gif_frame_count(nullptr), 0);
  EXPECT_EQ(al_get_gif_frame(nullptr, 0), nullptr);
  EXPECT_EQ(al_get_gif_loop_count(nullptr), -1);
  EXPECT_EQ(al_get_gif_frame_at(nullptr, 0.0), nullptr);
  al_set_gif_animation_plays(nullptr, 3);
  al_destroy_gif_animation(nullptr);
}

// A caller's file stands right after the GIF: a memfile, which seeks, and
// a stream that cannot, which the add-on reads no further than the GIF.
TEST_F(Animation5, LeavesTheCallersFileAfterTheGif) {
  const auto f = fixtures()[2];
  gif_test::bytes b = f.gif;
  b.insert(b.end(), {'N', 'E', 'X', 'T'});
  file fp(al_open_memfile(b.data(), static_cast<int64_t>(b.size()), "r"));
  animation a(al_load_gif_animation_f(fp.get()));
  ASSERT_TRUE(a);
  EXPECT_EQ(al_ftell(fp.get()), static_cast<int64_t>(f.gif.size()));
  EXPECT_EQ(al_fgetc(fp.get()), 'N');

  gif5_test::one_way_stream stream{b};
  file once(gif5_test::open_one_way(stream));
  ASSERT_TRUE(once);
  animation b2(al_load_gif_animation_f(once.get()));
  ASSERT_TRUE(b2) << al_get_gif_error();
  expect_frames(b2.get(), f);
  EXPECT_EQ(al_fgetc(once.get()), 'N');
}

TEST_F(Animation5, Failures) {
  EXPECT_EQ(al_load_gif_animation("/nonexistent/x.gif"), nullptr);
  EXPECT_EQ(std::string(al_get_gif_error()).rfind("Cannot open the file: ", 0), 0u);
  EXPECT_EQ(al_load_gif_animation(nullptr), nullptr);
  EXPECT_STREQ(al_get_gif_error(), "No file name was given (NULL)");
  EXPECT_EQ(al_load_gif_animation_f(nullptr), nullptr);
  EXPECT_STREQ(al_get_gif_error(), "No ALLEGRO_FILE was given (NULL)");
  EXPECT_EQ(al_load_gif_animation_memory(nullptr, 10), nullptr);
  EXPECT_STREQ(al_get_gif_error(), "No GIF data was given (a NULL pointer or a size of 0)");
  const char junk[] = "PNG is not what this is";
  EXPECT_EQ(al_load_gif_animation_memory(junk, sizeof junk), nullptr);
  EXPECT_STREQ(al_get_gif_error(), "Not a GIF file (it does not begin with \"GIF\")");
  // A few bytes that ask for 20 frames of 16384 x 16384 (20 GiB): refused
  // before any frame is made, whatever the machine's memory.
  {
    gif_test::gif_writer bomb;
    bomb.screen(16384, 16384).global_colours(gif_test::distinct_palette(2));
    for (int i = 0; i < 20; ++i) bomb.add(gif_test::image(1, 1, "1"));
    const gif_test::bytes gif = bomb.build();
    EXPECT_EQ(al_load_gif_animation_memory(gif.data(), gif.size()), nullptr);
    EXPECT_STREQ(al_get_gif_error(), "The frames would take more memory than allowed");
  }
  // Cut inside its second image: the frames it has, no failure.
  const auto cut = fixtures()[5];
  animation a(al_load_gif_animation_memory(cut.gif.data(), cut.gif.size()));
  ASSERT_TRUE(a) << al_get_gif_error();
  EXPECT_GE(al_get_gif_frame_count(a.get()), 1);
}

}  // namespace
