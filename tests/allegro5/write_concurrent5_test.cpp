// write_concurrent5_test.cpp: writers and saves on many threads at once,
// each with its own writer and bitmaps, give the bytes that one thread
// alone gives; each thread's failure message is its own. Labelled for the
// ThreadSanitizer stage.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bitmap_saver.h"
#include "gifanim5.h"
#include "write5_support.h"

namespace {

using namespace a5_test;

// An animation of four frames, written on the calling thread.
bytes write_animation(int phase) {
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);  // the thread's own setting
  memory_file mem(1 << 20);
  ALLEGRO_GIF_WRITER* writer = al_open_gif_writer_f(mem.get(), 48, 32, 0);
  if (!writer) return {};
  for (int i = 0; i < 4; ++i) {
    pixels p = gradient(48, 32, phase + 10 * i);
    p[static_cast<std::size_t>(i)] = 0;
    bitmap_ptr b = make_bitmap(48, 32, p);
    if (!al_add_gif_frame(writer, b.get(), 5)) break;
  }
  if (!al_close_gif_writer(writer)) return {};
  return mem.written();
}

TEST(WriteConcurrent5, WritersOnManyThreads) {
  start_allegro();
  const bytes want0 = write_animation(0), want1 = write_animation(1);
  ASSERT_FALSE(want0.empty());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        if (write_animation(t % 2) != (t % 2 ? want1 : want0)) ++wrong;
        // A failure of this thread's, told to this thread only: a bad delay
        // on odd threads, a bad loop count on even ones.
        memory_file mem(100);
        ALLEGRO_GIF_WRITER* w = al_open_gif_writer_f(mem.get(), 1, 1, t % 2 ? 0 : -5);
        bitmap_ptr b = make_bitmap(1, 1, {rgba(1, 2, 3)});
        const bool failed = t % 2 ? w && !al_add_gif_frame(w, b.get(), 70000) : !w;
        const char* want = t % 2 ? "The delay is not within 0 to 65535" : "The loop count is not within -1 to 65535";
        if (!failed || std::string(al_get_gif_error()) != want) ++wrong;
        al_close_gif_writer(w);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
