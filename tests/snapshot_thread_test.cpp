// snapshot_thread_test.cpp: the frame store's second thread, which converts
// large memory frames beside the decoder. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "frame_store.h"
#include "gif_test_support.h"
#include "gif_writer.h"
#include "gifanim.h"

namespace {

using namespace gif_test;

// Large memory frames are converted on a second thread beside the decoder,
// from a copy of the canvas and a table of what blit() makes of each value:
// at every depth their pixels are those that blit() makes on the loader's
// thread. Images with a local table, transparency that comes into force and
// goes, and disposal, so that the palette differs from frame to frame.
TEST(SnapshotThread, FramesMatchTheLoadersThread) {
  start_allegro_headless();
  image local = at(40, 30, 120, 90, pattern_pixels(120, 90, 8, 3, pattern::noise));
  local.local_colours = colours({9, 10, 11, 12, 13, 14, 15, 16});
  gif_writer writer;
  writer.screen(320, 240).global_colours(colours(16));
  const bytes file = writer.gce(3)
                         .add(at(0, 0, 320, 240, pattern_pixels(320, 240, 16, 1, pattern::shapes)))
                         .gce(4, 5, 1)
                         .add(at(10, 10, 200, 100, pattern_pixels(200, 100, 16, 2, pattern::noise)))
                         .gce(5, 0, 2)
                         .add(local)
                         .gce(6)
                         .add(at(100, 100, 50, 50, pattern_pixels(50, 50, 16, 4, pattern::bands)))
                         .build();
  const std::size_t saved = gifanim::snapshot_thread_min_bytes;

  // A load that fails at its third frame, past the frame memory budget,
  // with two frames still queued or being converted: it gives null and
  // leaves nothing behind (the sanitizers see to that). Read once, so that
  // the images are not counted before the frames are made.
  set_color_depth(16);
  gifanim::snapshot_thread_min_bytes = 0;
  gif_set_frame_memory_limit(320 * 240 * 2 * 5 / 2);  // two and a half 16-bit frames
  EXPECT_EQ(load_read_once(file), nullptr);
  gif_set_frame_memory_limit(0);
  gifanim::snapshot_thread_min_bytes = saved;

  for (int depth : {15, 16, 24, 32}) {
    SCOPED_TRACE(std::to_string(depth) + "-bit frames");
    set_color_depth(depth);
    gifanim::snapshot_thread_min_bytes = SIZE_MAX;  // every frame on the loader's thread
    gif_ptr here = load(file);
    gifanim::snapshot_thread_min_bytes = 0;  // every frame beside the decoder
    gif_ptr beside = load(file);
    gifanim::snapshot_thread_min_bytes = saved;
    set_color_depth(16);
    ASSERT_EQ(gif_frame_count(here.get()), 4);
    ASSERT_EQ(gif_frame_count(beside.get()), 4);
    for (int i = 0; i < 4; ++i) {
      gif_ptr a(gif_copy_frame(here.get(), i)), b(gif_copy_frame(beside.get(), i));
      ASSERT_TRUE(a && b);
      const std::size_t row = static_cast<std::size_t>(a->w) * static_cast<std::size_t>((depth + 7) / 8);
      int same_rows = 0;
      for (int y = 0; y < a->h; ++y) same_rows += std::memcmp(a->line[y], b->line[y], row) == 0;
      EXPECT_EQ(same_rows, a->h) << "frame " << i;
    }
  }
}

}  // namespace
