// animation_display_test.cpp: a display read without the registry lock while
// another thread runs update passes, as a game draws from an animated bitmap
// in automatic mode while Allegro's timer thread moves it on.
//
// The reader loads each field of the display's header and each line pointer
// with one relaxed atomic load, as the hardware reads an aligned word. Under
// ThreadSanitizer (label concurrency, the TSan stage of scripts/test) any
// rewrite of the display by other than whole-word atomic stores is reported
// as a race. In every build, each value read must be one that a frame holds:
// a field or line pointer half old, half new would match none.
//
// Allegro runs with the "none" system driver; a std::thread stands in for
// the timer thread and calls the same timer procedure.
#include <gtest/gtest.h>

#include <allegro.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "animation.h"
#include "gifanim.h"

using namespace gifanim;

namespace {

// One relaxed atomic load of a display field; true when some frame holds
// that very value in that field.
template <typename T>
bool read_whole(const BITMAP* display, T BITMAP::*field, const std::vector<BITMAP*>& frames) {
  const T value = __atomic_load_n(&(display->*field), __ATOMIC_RELAXED);
  for (const BITMAP* f : frames) {
    if (f->*field == value) return true;
  }
  return false;
}

// Every header field, each read once.
bool header_read_whole(const BITMAP* d, const std::vector<BITMAP*>& frames) {
  bool whole = true;
  whole &= read_whole(d, &BITMAP::w, frames);
  whole &= read_whole(d, &BITMAP::h, frames);
  whole &= read_whole(d, &BITMAP::clip, frames);
  whole &= read_whole(d, &BITMAP::cl, frames);
  whole &= read_whole(d, &BITMAP::cr, frames);
  whole &= read_whole(d, &BITMAP::ct, frames);
  whole &= read_whole(d, &BITMAP::cb, frames);
  whole &= read_whole(d, &BITMAP::vtable, frames);
  whole &= read_whole(d, &BITMAP::write_bank, frames);
  whole &= read_whole(d, &BITMAP::read_bank, frames);
  whole &= read_whole(d, &BITMAP::dat, frames);
  whole &= read_whole(d, &BITMAP::id, frames);
  whole &= read_whole(d, &BITMAP::extra, frames);
  whole &= read_whole(d, &BITMAP::x_ofs, frames);
  whole &= read_whole(d, &BITMAP::y_ofs, frames);
  whole &= read_whole(d, &BITMAP::seg, frames);
  return whole;
}

TEST(AnimationDisplay, ReaderSeesWholeFieldsWhileTheTimerRewritesThem) {
  if (!system_driver && install_allegro(SYSTEM_NONE, &errno, atexit) != 0) GTEST_SKIP() << "Allegro did not start";
  animation_ticks = 0;
  auto_advance = 1;

  // Tall frames: a long line table to rewrite on every advance.
  constexpr int frame_count = 4, height = 256;
  std::vector<BITMAP*> frames;
  for (int i = 0; i < frame_count; ++i) {
    BITMAP* b = create_bitmap_ex(8, 3, height);
    ASSERT_NE(b, nullptr);
    clear_to_color(b, i + 1);
    frames.push_back(b);
  }
  const std::vector<std::uint16_t> delays(frame_count, 0);  // due at every pass
  BITMAP* d = register_animation(frames.data(), delays.data(), frame_count);
  ASSERT_NE(d, nullptr);

  // Relaxed atomics only: anything stronger would order the two threads
  // and hide from ThreadSanitizer the very accesses under test. The timer
  // goes on until the reader has read a while, however the threads are
  // scheduled.
  std::atomic<bool> done{false};
  std::atomic<long> reads{0};
  int passes = 0;
  std::thread timer([&] {
    while (passes < 2000 || reads.load(std::memory_order_relaxed) < 200) {
      update_animations();
      ++passes;
    }
    done.store(true, std::memory_order_relaxed);
  });

  long torn_headers = 0, torn_lines = 0;
  while (!done.load(std::memory_order_relaxed)) {
    torn_headers += !header_read_whole(d, frames);
    for (int y = 0; y < height; ++y) {
      unsigned char* line = __atomic_load_n(&d->line[y], __ATOMIC_RELAXED);
      bool known = false;
      for (const BITMAP* f : frames) known |= f->line[y] == line;
      torn_lines += !known;
    }
    reads.fetch_add(1, std::memory_order_relaxed);
  }
  timer.join();

  EXPECT_EQ(torn_headers, 0) << "of " << reads.load() << " reads of the header";
  EXPECT_EQ(torn_lines, 0) << "line pointers that no frame holds, in " << reads.load() << " reads";
  // With the timer stopped, the display is exactly the current frame.
  {
    std::lock_guard<std::mutex> hold(registry_lock);
    const BITMAP* current = frames[static_cast<std::size_t>(passes % frame_count)];
    EXPECT_EQ(d->dat, current->dat);
    for (int y = 0; y < height; ++y) EXPECT_EQ(d->line[y], current->line[y]);
  }
  destroy_gif(d);
}

}  // namespace
