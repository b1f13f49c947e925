// concurrent5_test.cpp: the add-on's thread rules: loads on many threads
// at once (al_load_bitmap through Allegro's registry, animations from
// memory and files), each thread with a reader of its own, and each
// thread's failure message its own. Labelled for the ThreadSanitizer stage.
#include <allegro5/allegro.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fixtures5.h"
#include "gifanim5.h"

namespace {

TEST(Concurrent5, LoadsAndReadersOnManyThreads) {
  ASSERT_TRUE(gif5_test::start_allegro5());
  const auto all = gif5_test::fixtures();
  const auto& f = all[2];  // disposal_3: three frames
  gif_test::temp_file tmp(f.gif);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // New-bitmap flags are the thread's own.
      al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
      for (int round = 0; round < 20; ++round) {
        ALLEGRO_BITMAP* first = al_load_bitmap(tmp.path());
        if (!first || gif5_test::pixels_of(first) != gif5_test::pixels_of(f.frames[0])) ++wrong;
        al_destroy_bitmap(first);

        ALLEGRO_GIF_ANIMATION* a = t % 2 ? al_load_gif_animation(tmp.path())
                                         : al_load_gif_animation_memory(f.gif.data(), f.gif.size());
        if (!a || al_get_gif_frame_count(a) != 3 ||
            gif5_test::pixels_of(al_get_gif_frame(a, 2)) != gif5_test::pixels_of(f.frames[2])) {
          ++wrong;
        }
        al_destroy_gif_animation(a);

        ALLEGRO_GIF_READER* r = al_open_gif_reader_memory(f.gif.data(), f.gif.size());
        ALLEGRO_BITMAP* into = al_create_bitmap(f.w, f.h);
        for (int i = 0; i < 3; ++i) {
          if (!al_read_gif_frame(r, into, nullptr) ||
              gif5_test::pixels_of(into) != gif5_test::pixels_of(f.frames[static_cast<std::size_t>(i)])) {
            ++wrong;
          }
        }
        al_destroy_bitmap(into);
        al_close_gif_reader(r);

        // A failure of this thread's, read back by this thread.
        const std::string name = "/nonexistent/" + std::to_string(t) + ".gif";
        if (al_load_gif_animation(name.c_str()) ||
            std::string(al_get_gif_error()).rfind("Cannot open the file", 0) != 0) {
          ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
