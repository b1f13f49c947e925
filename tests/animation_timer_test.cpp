// animation_timer_test.cpp: the registry against Allegro's real timer thread.
//
// Needs a system driver with a timer (an X display; scripts/test provides a
// virtual one), otherwise every test is skipped. Each TEST runs in a process
// of its own (gtest_discover_tests), so each starts in automatic mode; the
// first gif_update() switches a process to manual mode for good.
//
// Nothing here measures time: the limits only bound how long "eventually"
// may take. The ThreadSanitizer stage of scripts/test runs these tests.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "animation.h"
#include "gifanim.h"

using namespace gifanim;
using namespace std::chrono_literals;

namespace {

bool allegro_with_timer() {
  static const bool started = install_allegro(SYSTEM_AUTODETECT, &errno, atexit) == 0;
  return started;
}

// Polls until `done` holds or `limit` has passed.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Frame i is filled with colour i + 1.
BITMAP* register_solid(const std::vector<std::uint16_t>& delays) {
  std::vector<BITMAP*> frames;
  for (std::size_t i = 0; i < delays.size(); ++i) {
    BITMAP* b = create_bitmap_ex(8, 6, 3);
    if (!b) std::abort();
    clear_to_color(b, static_cast<int>(i) + 1);
    frames.push_back(b);
  }
  return register_animation(frames.data(), delays.data(), static_cast<int>(delays.size()));
}

// The frame a display shows, read under the registry lock, since in
// automatic mode the timer thread rewrites display blocks.
int shown_frame(BITMAP* display) {
  std::lock_guard<std::mutex> hold(registry_lock);
  for (GIF_ANIMATION* a = animation_list; a; a = a->next) {
    if (a->display == display) {
      if (getpixel(display, 0, 0) != a->current + 1) return -2;  // display and record disagree
      return a->current;
    }
  }
  return -1;
}

bool list_is_empty() {
  std::lock_guard<std::mutex> hold(registry_lock);
  return animation_list == nullptr;
}

TEST(AnimationTimer, MovesByItselfUntilTheFirstUpdate) {
  if (!allegro_with_timer()) GTEST_SKIP() << "no system driver with a timer (no display)";
  install_animation_timer();
  BITMAP* d = register_solid({1, 1, 1});
  ASSERT_NE(d, nullptr);

  // Automatic mode: the timer plays it through to the end on its own.
  EXPECT_TRUE(eventually([&] { return gif_finished(d) == 1; })) << "the animation never moved";
  EXPECT_GE(shown_frame(d), 0);
  EXPECT_GT(animation_ticks.load(), 0);

  // Manual mode: the clock counts on, the animation stays where it is.
  gif_update();
  EXPECT_EQ(auto_advance.load(), 0);
  const int frame = shown_frame(d);
  ASSERT_GE(frame, 0);
  const int ticks = animation_ticks.load();
  EXPECT_TRUE(eventually([&] { return animation_ticks.load() >= ticks + 20; })) << "the clock stopped";
  EXPECT_EQ(shown_frame(d), frame);

  // Long overdue, it moves one frame, not the twenty that the pause covered.
  gif_update();
  EXPECT_EQ(shown_frame(d), (frame + 1) % 3);

  destroy_gif(d);
  EXPECT_TRUE(list_is_empty());
}

// A gif_update() before the first load switches to manual mode before any
// clock runs: the load then starts the clock counting, and the animation
// moves on with each gif_update().
TEST(AnimationTimer, UpdateBeforeTheFirstLoadStartsTheClockInManualMode) {
  if (!allegro_with_timer()) GTEST_SKIP() << "no system driver with a timer (no display)";
  gif_update();
  EXPECT_EQ(auto_advance.load(), 0);
  install_animation_timer();  // as the first load does
  BITMAP* d = register_solid({1, 1, 1});
  ASSERT_NE(d, nullptr);

  EXPECT_TRUE(eventually([] { return animation_ticks.load() >= 20; })) << "the clock does not run";
  EXPECT_EQ(shown_frame(d), 0) << "moved without gif_update()";
  for (int frame : {1, 2, 0, 1}) {
    EXPECT_TRUE(eventually([&] {
      gif_update();
      return shown_frame(d) == frame;
    })) << "gif_update() never showed frame " << frame;
  }
  EXPECT_EQ(auto_advance.load(), 0);
  destroy_gif(d);
}

// allegro_exit() takes the clock off Allegro's timer: the animations stand
// still, and every registry call still works (gif_copy_frame() gives NULL,
// destroy_gif() keeps the frames until Allegro runs again). Once Allegro
// runs again, the next load starts the clock again: the animations of
// before move on with the new ones.
TEST(AnimationTimer, MovesAgainAfterAllegroIsRestarted) {
  if (!allegro_with_timer()) GTEST_SKIP() << "no system driver with a timer (no display)";
  install_animation_timer();
  BITMAP* before = register_solid({1, 1, 1});
  BITMAP* destroyed = register_solid({1, 1});
  ASSERT_NE(before, nullptr);
  ASSERT_NE(destroyed, nullptr);
  EXPECT_TRUE(eventually([&] { return gif_finished(before) == 1; })) << "the animation never moved";

  allegro_exit();
  const int ticks = animation_ticks.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(animation_ticks.load(), ticks) << "the clock runs on without Allegro";
  EXPECT_EQ(gif_frame_count(before), 3);
  EXPECT_EQ(gif_copy_frame(before, 1), nullptr);
  gif_rewind(before);
  EXPECT_EQ(gif_current_frame(before), 0);
  EXPECT_EQ(gif_finished(before), 0);
  destroy_gif(destroyed);
  EXPECT_EQ(gif_frame_count(destroyed), -1);
  install_animation_timer();  // a load meanwhile: it gives NULL, and starts no clock
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(animation_ticks.load(), ticks);
  EXPECT_EQ(gif_current_frame(before), 0);

  ASSERT_EQ(install_allegro(SYSTEM_AUTODETECT, &errno, atexit), 0);
  ASSERT_EQ(install_timer(), 0);
  install_animation_timer();  // the next load
  BITMAP* after = register_solid({1, 1});
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(eventually([&] { return gif_finished(before) == 1 && gif_finished(after) == 1; }))
      << "the animations stand still after the restart";
  BITMAP* copy = gif_copy_frame(before, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(getpixel(copy, 0, 0), 2);
  destroy_gif(copy);
  destroy_gif(before);
  destroy_gif(after);
  EXPECT_TRUE(list_is_empty());
}

// gif_update() while Allegro is shut down switches to manual mode and moves
// due animations on, without a timer (the first one used to crash,
// installing a timer without Allegro); after the restart, gif_update()
// itself starts the clock counting again.
TEST(AnimationTimer, UpdateWorksWhileAllegroIsShutDownAndAfterItIsRestarted) {
  if (!allegro_with_timer()) GTEST_SKIP() << "no system driver with a timer (no display)";
  install_animation_timer();
  BITMAP* d = register_solid({1, 1, 1});
  ASSERT_NE(d, nullptr);

  allegro_exit();
  const int ticks = animation_ticks.load();
  gif_update();  // the first: from automatic mode to manual mode
  gif_update();
  EXPECT_EQ(animation_ticks.load(), ticks);
  EXPECT_EQ(auto_advance.load(), 0);
  const int frame = shown_frame(d);
  ASSERT_GE(frame, 0);

  // Allegro restarted with no load since: the next gif_update() starts the
  // clock again, in manual mode.
  ASSERT_EQ(install_allegro(SYSTEM_AUTODETECT, &errno, atexit), 0);
  ASSERT_EQ(install_timer(), 0);
  for (int next : {1, 2, 0}) {
    const int want = (frame + next) % 3;
    EXPECT_TRUE(eventually([&] {
      gif_update();
      return shown_frame(d) == want;
    })) << "gif_update() never showed frame " << want;
  }
  EXPECT_EQ(auto_advance.load(), 0);
  destroy_gif(d);
  EXPECT_TRUE(list_is_empty());
}

// Runs `op` over and over until the clock has moved on by `ticks`, so that
// timer passes fall between the caller's calls of that one operation:
// ThreadSanitizer sees a race only where no lock orders the two threads'
// accesses, and the caller's other, locked operations would order them.
void repeat_across_ticks(const std::function<void()>& op, int ticks = 2) {
  const int until = animation_ticks.load() + ticks;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  do {
    op();
  } while (animation_ticks.load() < until && std::chrono::steady_clock::now() < deadline);
}

// A few animations alive at a time, each operation of the registry in turn.
struct workload {
  std::deque<BITMAP*> live;
  int registered = 0;

  void add() {  // register one, destroy the oldest beyond four
    const int count = 2 + registered % 3;
    std::vector<std::uint16_t> delays;
    for (int k = 0; k < count; ++k) delays.push_back(static_cast<std::uint16_t>((registered + k) % 3));
    BITMAP* d = register_solid(delays);
    ASSERT_NE(d, nullptr);
    ++registered;
    live.push_back(d);
    EXPECT_EQ(gif_frame_count(d), count);
    int got[4] = {};
    EXPECT_EQ(gif_frame_delays(d, got), 1);
    for (int k = 0; k < count; ++k) EXPECT_EQ(got[k], delays[static_cast<std::size_t>(k)]);
    if (live.size() > 4) {
      destroy_gif(live.front());
      live.pop_front();
    }
  }
  void query() {
    for (BITMAP* d : live) {
      EXPECT_GE(gif_frame_count(d), 2);
      const int finished = gif_finished(d);
      EXPECT_TRUE(finished == 0 || finished == 1) << finished;
      EXPECT_GE(shown_frame(d), 0);
    }
  }
  void copy() {
    for (BITMAP* d : live) {
      BITMAP* c = gif_copy_frame(d, 1);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(getpixel(c, 5, 2), 2);
      destroy_gif(c);
    }
  }
  void rewind() {
    for (BITMAP* d : live) gif_rewind(d);
  }
  // Pause, resume, seek and a number of plays, each animation another one.
  void control() {
    int k = registered;
    for (BITMAP* d : live) {
      switch (k++ % 4) {
        case 0:
          gif_pause(d);
          EXPECT_EQ(gif_paused(d), 1);
          break;
        case 1:
          gif_resume(d);
          EXPECT_EQ(gif_paused(d), 0);
          break;
        case 2:
          EXPECT_EQ(gif_seek(d, 1), 0);
          break;
        default:
          gif_set_loops(d, k % 3 == 0 ? GIF_LOOPS_FROM_FILE : k % 3);
          break;
      }
    }
  }
  void destroy_all() {
    for (BITMAP* d : live) destroy_gif(d);
    live.clear();
  }
};

// Every operation against the running timer, in rounds; in manual mode with
// gif_update() as one more operation.
void exercise(bool manual) {
  workload w;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (int round = 0; round < 6 || w.registered < 300; ++round) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the clock does not run";
    repeat_across_ticks([&] { w.add(); });
    repeat_across_ticks([&] { w.query(); });
    repeat_across_ticks([&] { w.copy(); });
    repeat_across_ticks([&] { w.rewind(); });
    repeat_across_ticks([&] { w.control(); });
    if (manual) repeat_across_ticks([] { gif_update(); });
  }
  w.destroy_all();
}

// The playback calls against the running timer, in automatic mode and then
// in manual mode: a paused animation stays on its frame while the clock
// runs, a seek shows its frame at once, and an animation asked for one play
// stops on its last frame.
TEST(AnimationTimer, PlaybackControlHoldsWhileTheClockRuns) {
  if (!allegro_with_timer()) GTEST_SKIP() << "no system driver with a timer (no display)";
  install_animation_timer();
  BITMAP* d = register_solid({1, 1, 1, 1});
  ASSERT_NE(d, nullptr);
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual mode" : "automatic mode");
    if (manual) gif_update();
    auto pass = [manual] {
      if (manual) gif_update();
    };
    auto after_ticks = [&](int n) {
      const int until = animation_ticks.load() + n;
      return eventually([&] {
        pass();
        return animation_ticks.load() >= until;
      });
    };

    gif_set_loops(d, 0);
    gif_rewind(d);
    gif_pause(d);
    const int held = shown_frame(d);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(after_ticks(20)) << "the clock stopped";
    EXPECT_EQ(shown_frame(d), held) << "moved while paused";
    EXPECT_EQ(gif_seek(d, 2), 0);
    EXPECT_EQ(shown_frame(d), 2);
    ASSERT_TRUE(after_ticks(10));
    EXPECT_EQ(shown_frame(d), 2) << "moved while paused";
    gif_resume(d);
    EXPECT_TRUE(eventually([&] {
      pass();
      return shown_frame(d) != 2;
    })) << "never moved after the resume";

    // From a file without a looping extension: one play.
    gif_set_loops(d, GIF_LOOPS_FROM_FILE);
    gif_rewind(d);
    EXPECT_TRUE(eventually([&] {
      pass();
      return gif_finished(d) == 1;
    })) << "the play never ended";
    EXPECT_EQ(shown_frame(d), 3);
    ASSERT_TRUE(after_ticks(10));
    EXPECT_EQ(shown_frame(d), 3) << "moved after its play";
  }
  destroy_gif(d);
  EXPECT_TRUE(list_is_empty());
}

TEST(AnimationTimer, ConcurrentUseFreesEverything) {
  if (!allegro_with_timer()) GTEST_SKIP() << "no system driver with a timer (no display)";
  install_animation_timer();
  exercise(/*manual=*/false);
  EXPECT_TRUE(list_is_empty());
  gif_update();
  exercise(/*manual=*/true);
  EXPECT_TRUE(list_is_empty());
}

}  // namespace
