// animation_test.cpp: the animation registry, driven pass by pass.
//
// Allegro runs with the "none" system driver, so no timer thread exists and
// the frame clock moves only where a test moves it: through animation_ticks,
// update_animations() (automatic mode, one tick per pass) or gif_update()
// (manual mode). Frames are 8- or 16-bit memory bitmaps whose pixels tell
// the frames apart.
//
// Allocations of the registry go through the failure-injection seam
// (failure_seam.h), which makes them fail one at a time and counts the
// blocks that stay allocated.
#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "animation.h"
#include "failure_seam.h"
#include "gifanim.h"

using namespace gifanim;

// ---------------------------------------------------------------------------
namespace {

// The pixel value of frame `index` at (x, y): differs between frames and
// between neighbouring pixels, never 0.
int pattern(int index, int x, int y) { return 1 + (index * 37 + x * 3 + y * 11) % 200; }

int pattern_color(int depth, int index, int x, int y) {
  int v = pattern(index, x, y);
  return depth == 8 ? v : makecol_depth(depth, v, 255 - v, (v * 7) & 255);
}

std::vector<BITMAP*> make_frames(int count, int depth = 8, int w = 5, int h = 3) {
  std::vector<BITMAP*> frames;
  for (int i = 0; i < count; ++i) {
    BITMAP* b = create_bitmap_ex(depth, w, h);
    if (!b) std::abort();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) putpixel(b, x, y, pattern_color(depth, i, x, y));
    }
    frames.push_back(b);
  }
  return frames;
}

// Pixels equal to frame `index` of make_frames().
::testing::AssertionResult shows_pattern(BITMAP* b, int index) {
  int depth = bitmap_color_depth(b);
  for (int y = 0; y < b->h; ++y) {
    for (int x = 0; x < b->w; ++x) {
      if (getpixel(b, x, y) != pattern_color(depth, index, x, y)) {
        return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is not frame " << index << "'s";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

GIF_ANIMATION* record_of(BITMAP* display) {
  for (GIF_ANIMATION* a = animation_list; a; a = a->next) {
    if (a->display == display) return a;
  }
  return nullptr;
}

// The displays in list order.
std::vector<BITMAP*> listed() {
  std::vector<BITMAP*> out;
  for (GIF_ANIMATION* a = animation_list; a; a = a->next) out.push_back(a->display);
  return out;
}

// The due index's nodes in tick order; false when it holds a cycle or more
// than `limit` nodes.
bool due_index_in_order(GIF_ANIMATION* node, std::vector<GIF_ANIMATION*>& out, std::size_t limit) {
  if (!node) return true;
  if (out.size() > limit) return false;
  return due_index_in_order(node->earlier_ticks, out, limit) && (out.push_back(node), true) &&
         due_index_in_order(node->later_ticks, out, limit);
}

// The list's links agree in both directions, its due ticks never fall and
// its tail is the last record; the due index holds, in tick order, exactly
// the first record of each due tick; every record is found by its display.
::testing::AssertionResult list_is_sound() {
  GIF_ANIMATION* prev = nullptr;
  std::vector<GIF_ANIMATION*> heads;
  int n = 0;
  for (GIF_ANIMATION* a = animation_list; a; prev = a, a = a->next) {
    if (a->prev != prev) return ::testing::AssertionFailure() << "record " << n << ": prev link broken";
    if (prev && prev->due_tick > a->due_tick) {
      return ::testing::AssertionFailure() << "record " << n << " due " << a->due_tick << " follows one due "
                                           << prev->due_tick;
    }
    if (!prev || prev->due_tick != a->due_tick) heads.push_back(a);
    if (find_animation(a->display) != a) return ::testing::AssertionFailure() << "record " << n << " not found by its display";
    if (++n > 10000) return ::testing::AssertionFailure() << "list does not end";
  }
  if (animation_tail != prev) return ::testing::AssertionFailure() << "tail is not the last record";
  std::vector<GIF_ANIMATION*> nodes;
  if (!due_index_in_order(due_index, nodes, heads.size())) {
    return ::testing::AssertionFailure() << "due index has more nodes than the list has ticks";
  }
  if (nodes != heads) {
    return ::testing::AssertionFailure() << "due index: " << nodes.size() << " nodes for " << heads.size()
                                         << " ticks, or not their first records in tick order";
  }
  return ::testing::AssertionSuccess();
}

void destroy_every_animation() {
  std::lock_guard<std::mutex> hold(registry_lock);
  while (animation_list) free_animation(animation_list);
}

// Sets the clock; automatic: whether update passes count ticks themselves.
void set_clock(int ticks, bool automatic = false) {
  animation_ticks = ticks;
  update_ticks = ticks;
  auto_advance = automatic ? 1 : 0;
}

// One manual-mode pass with the clock at `ticks`.
void update_at(int ticks) {
  animation_ticks = ticks;
  gif_update();
}

// A manual pass with the clock at `ticks`; after it the display shows
// `frame`, with gif_finished() `finished` and the next change due at `due`.
struct step {
  int ticks, frame, finished, due;
};

class Registry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without a system driver every bitmap call would crash.
    if (!system_driver && install_allegro(SYSTEM_NONE, &errno, atexit) != 0) std::abort();
  }
  void SetUp() override {
    destroy_every_animation();
    set_clock(0);
  }
  void TearDown() override { destroy_every_animation(); }

  // Registers an 8-bit animation with one frame per delay.
  static BITMAP* add(const std::vector<std::uint16_t>& delays, int depth = 8) {
    std::vector<BITMAP*> frames = make_frames(static_cast<int>(delays.size()), depth);
    BITMAP* d = register_animation(frames.data(), delays.data(), static_cast<int>(delays.size()));
    if (!d) std::abort();
    return d;
  }
  // The frame the display shows, as gif_current_frame() reports it, which
  // must be the record's own: every test that follows advances and rewinds
  // checks the query too.
  static int current(BITMAP* d) {
    const int shown = gif_current_frame(d);
    EXPECT_EQ(shown, record_of(d)->current);
    return shown;
  }
  static int due(BITMAP* d) { return record_of(d)->due_tick; }
  // Makes one manual pass at each step's tick and checks what d shows then.
  static void expect_steps(BITMAP* d, const std::vector<step>& steps) {
    for (const step& s : steps) {
      SCOPED_TRACE("pass at tick " + std::to_string(s.ticks));
      update_at(s.ticks);
      EXPECT_EQ(current(d), s.frame);
      EXPECT_TRUE(shows_pattern(d, s.frame));
      EXPECT_EQ(gif_finished(d), s.finished);
      EXPECT_EQ(due(d), s.due);
    }
  }
};


// ---------------------------------------------------------------------------
TEST_F(Registry, InsertionKeepsDueOrderAndPutsEqualTicksAhead) {
  BITMAP* a = add({5, 1});  // due 5
  BITMAP* b = add({3, 1});  // due 3: new head
  BITMAP* c = add({5, 1});  // due 5: ahead of a
  BITMAP* d = add({9, 1});  // due 9: new tail
  BITMAP* e = add({3, 1});  // due 3: ahead of b, new head
  BITMAP* f = add({5, 1});  // due 5: ahead of c
  EXPECT_EQ(listed(), (std::vector<BITMAP*>{e, b, f, c, a, d}));
  EXPECT_TRUE(list_is_sound());

  // Taking out the head, a middle record and the tail keeps the list whole.
  destroy_gif(e);
  destroy_gif(c);
  destroy_gif(d);
  EXPECT_EQ(listed(), (std::vector<BITMAP*>{b, f, a}));
  EXPECT_TRUE(list_is_sound());
}

// One animation registered at tick 0, then one manual pass per step.
struct play_case {
  const char* name;
  std::vector<std::uint16_t> delays;
  std::vector<step> steps;
};

TEST_F(Registry, PlaysFramesByTheirDelays) {
  const play_case cases[] = {
      {"first delay 0 is due at once", {0, 10, 4}, {{0, 1, 0, 10}, {9, 1, 0, 10}, {10, 2, 0, 14}}},
      {"wraps to frame 0, finishes, plays on",
       {2, 3},
       {{1, 0, 0, 2}, {2, 1, 0, 5}, {4, 1, 0, 5}, {5, 0, 1, 7}, {7, 1, 1, 10}, {10, 0, 1, 12}}},
      {"32000 is an ordinary delay",
       {1, 32000, 1},
       {{1, 1, 0, 32001}, {32000, 1, 0, 32001}, {32001, 2, 0, 32002}, {32002, 0, 1, 32003}}},
      {"32001 stops on that frame", {1, 32001, 1}, {{1, 1, 1, INT_MAX}, {1000000, 1, 1, INT_MAX}}},
      {"65535 stops on the last frame", {4, 7, 65535}, {{4, 1, 0, 11}, {11, 2, 1, INT_MAX}, {500000, 2, 1, INT_MAX}}},
      {"a long first delay plays once, then stops on coming back",
       {40000, 2},
       {{39999, 0, 0, 40000}, {40000, 1, 0, 40002}, {40002, 0, 1, INT_MAX}, {900000, 0, 1, INT_MAX}}},
      {"a long pause moves one frame, timed from the pass",
       {5, 5, 5, 5},
       {{1000, 1, 0, 1005}, {1004, 1, 0, 1005}, {5000, 2, 0, 5005}}},
  };
  for (const play_case& c : cases) {
    SCOPED_TRACE(c.name);
    destroy_every_animation();
    set_clock(0);
    BITMAP* d = add(c.delays);
    EXPECT_EQ(current(d), 0);
    EXPECT_EQ(gif_finished(d), 0);
    EXPECT_EQ(due(d), c.delays[0]);
    EXPECT_TRUE(shows_pattern(d, 0));
    expect_steps(d, c.steps);
  }
}

TEST_F(Registry, StoppedAnimationStaysAtTheTail) {
  BITMAP* s = add({1, 32001});
  BITMAP* b = add({2, 3});
  BITMAP* c = add({60000, 1});
  update_at(1);
  EXPECT_EQ(listed(), (std::vector<BITMAP*>{b, c, s}));
  update_at(2);
  BITMAP* d = add({65535, 1});  // due 65537: still ahead of the stopped one
  EXPECT_EQ(listed(), (std::vector<BITMAP*>{b, c, d, s}));
  update_at(70000);  // b, c and d move; s does not
  EXPECT_EQ(listed().back(), s);
  EXPECT_EQ(current(s), 1);
  EXPECT_EQ(current(b), 0);  // one frame: 1 -> 0
  EXPECT_EQ(current(c), 1);
  EXPECT_EQ(current(d), 1);
  EXPECT_TRUE(list_is_sound());
}

TEST_F(Registry, RewindRestartsFromTheLiveClock) {
  // A stopped animation plays again from frame 0.
  BITMAP* a = add({1, 2, 32001});
  update_at(1);
  update_at(3);
  ASSERT_EQ(current(a), 2);
  ASSERT_EQ(due(a), INT_MAX);
  animation_ticks = 50;  // the clock moved on since the last pass (update_ticks 3)
  gif_rewind(a);
  EXPECT_EQ(current(a), 0);
  EXPECT_TRUE(shows_pattern(a, 0));
  EXPECT_EQ(gif_finished(a), 0);
  EXPECT_EQ(due(a), 51);
  EXPECT_EQ(listed().front(), a);
  update_at(51);
  EXPECT_EQ(current(a), 1);
  EXPECT_EQ(due(a), 53);

  // A long first delay stops the animation only when an advance brings it
  // back to frame 0; a rewind just shows frame 0 that long again.
  BITMAP* l = add({40000, 2});  // due 40051
  update_at(40051);
  update_at(40053);
  ASSERT_EQ(due(l), INT_MAX);
  animation_ticks = 100;
  gif_rewind(l);
  EXPECT_EQ(gif_finished(l), 0);
  EXPECT_EQ(due(l), 40100);
  update_at(40100);
  EXPECT_EQ(current(l), 1);
  EXPECT_TRUE(list_is_sound());
}

TEST_F(Registry, RecordCanAdvanceTwiceInOnePass) {
  BITMAP* a = add({0, 0, 7});  // due 0; its next frame has delay 0
  BITMAP* b = add({1, 5, 9});  // due 1; its next frame has delay 5
  ASSERT_EQ(listed(), (std::vector<BITMAP*>{a, b}));
  update_at(2);
  // a (due 2, behind b), then b (due 7, behind a), then a again (due 9).
  EXPECT_EQ(current(a), 2);
  EXPECT_EQ(due(a), 9);
  EXPECT_EQ(current(b), 1);
  EXPECT_EQ(due(b), 7);
  EXPECT_EQ(listed(), (std::vector<BITMAP*>{b, a}));
  EXPECT_TRUE(list_is_sound());
}

TEST_F(Registry, AutomaticPassesCountManualPassesDoNot) {
  set_clock(0, /*automatic=*/true);
  BITMAP* a = add({2, 0, 0, 0, 0, 0});
  update_animations();  // tick 1
  EXPECT_EQ(current(a), 0);
  update_animations();  // tick 2: due
  EXPECT_EQ(current(a), 1);
  update_animations();  // tick 3: due 2 + 0; one advance per pass
  EXPECT_EQ(current(a), 2);
  EXPECT_EQ(animation_ticks.load(), 3);

  // Manual mode: each gif_update is one pass and leaves the clock alone.
  for (int frame = 3; frame <= 5; ++frame) {
    gif_update();
    EXPECT_EQ(auto_advance.load(), 0);
    EXPECT_EQ(animation_ticks.load(), 3);
    EXPECT_EQ(current(a), frame);
  }
  // The manual-mode timer procedure only counts.
  for (int i = 0; i < 3; ++i) count_animation_tick();
  EXPECT_EQ(animation_ticks.load(), 6);
  EXPECT_EQ(current(a), 5);
  gif_update();
  EXPECT_EQ(current(a), 0);
  EXPECT_EQ(gif_finished(a), 1);
  EXPECT_EQ(due(a), 8);
  gif_update();
  EXPECT_EQ(current(a), 0);
  EXPECT_EQ(auto_advance.load(), 0);
}

TEST_F(Registry, ClockRebaseKeepsOrderAndDistances) {
  constexpr int at = clock_rebase_at;
  constexpr int step = clock_rebase_step;

  // Automatic mode: the pass that finds the clock at the limit moves it and
  // every due tick back together.
  set_clock(at - 1, /*automatic=*/true);
  BITMAP* b = add({1, 4, 1});   // due at
  BITMAP* a = add({2, 3, 1});   // due at + 1
  BITMAP* s = add({1, 40000});  // due at; stops on frame 1
  BITMAP* l = add({30000, 1});  // due at + 29999
  update_animations();          // clock at the limit: s stops, b moves on
  EXPECT_EQ(animation_ticks.load(), at);
  EXPECT_EQ(listed(), (std::vector<BITMAP*>{a, b, l, s}));
  update_animations();  // rebased, then one tick: a is due
  EXPECT_EQ(animation_ticks.load(), at - step + 1);
  EXPECT_EQ(update_ticks, at - step + 1);
  EXPECT_EQ(current(a), 1);
  EXPECT_EQ(due(a), at - step + 4);
  EXPECT_EQ(due(b), at - step + 4);
  EXPECT_EQ(due(l), at - 1 + 30000 - step);
  EXPECT_EQ(due(s), INT_MAX);
  EXPECT_EQ(listed(), (std::vector<BITMAP*>{a, b, l, s}));
  for (int i = 0; i < 3; ++i) update_animations();
  EXPECT_EQ(current(a), 2);
  EXPECT_EQ(current(b), 2);
  EXPECT_EQ(current(s), 1);
  EXPECT_TRUE(list_is_sound());

  // Manual mode: the counting timer procedure rebases too.
  destroy_every_animation();
  set_clock(at - 1);
  BITMAP* m = add({5, 5});  // due at + 4
  BITMAP* t = add({0, 32001});
  update_at(at - 1);  // t stops
  count_animation_tick();
  EXPECT_EQ(animation_ticks.load(), at - step);
  EXPECT_EQ(update_ticks, at - 1 - step);
  EXPECT_EQ(due(m) - animation_ticks.load(), 4);
  EXPECT_EQ(due(t), INT_MAX);
  for (int i = 0; i < 3; ++i) count_animation_tick();
  gif_update();
  EXPECT_EQ(current(m), 0);
  count_animation_tick();
  gif_update();
  EXPECT_EQ(current(m), 1);
  EXPECT_EQ(listed(), (std::vector<BITMAP*>{m, t}));
}

TEST_F(Registry, DisplayIsTheCurrentFramesHeader) {
  for (int depth : {8, 16}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    destroy_every_animation();
    set_clock(0);
    std::vector<BITMAP*> frames = make_frames(3, depth, 7, 4);
    const std::uint16_t delays[] = {1, 1, 1};
    BITMAP* d = register_animation(frames.data(), delays, 3);
    ASSERT_NE(d, nullptr);
    BITMAP* out = create_bitmap_ex(depth, 7, 4);
    for (int t = 0; t <= 4; ++t) {
      if (t > 0) update_at(t);
      const int i = t % 3;
      SCOPED_TRACE("frame " + std::to_string(i));
      ASSERT_EQ(current(d), i);
      const BITMAP* f = frames[static_cast<std::size_t>(i)];
      EXPECT_EQ(f->clip, GIF_ANIMATION_MARK);
      EXPECT_EQ(d->clip, GIF_ANIMATION_MARK);
      EXPECT_EQ(d->w, f->w);
      EXPECT_EQ(d->h, f->h);
      EXPECT_EQ(d->vtable, f->vtable);
      EXPECT_EQ(d->dat, f->dat);
      for (int y = 0; y < f->h; ++y) EXPECT_EQ(d->line[y], f->line[y]);
      clear_to_color(out, 0);
      blit(d, out, 0, 0, 0, 0, d->w, d->h);
      EXPECT_TRUE(shows_pattern(out, i));
    }
    destroy_bitmap(out);
  }
}

TEST_F(Registry, FrameCopiesAreIndependent) {
  for (int depth : {8, 16}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    BITMAP* d = add({1, 2, 3}, depth);
    EXPECT_EQ(gif_copy_frame(d, -1), nullptr);
    EXPECT_EQ(gif_copy_frame(d, 3), nullptr);
    EXPECT_EQ(gif_copy_frame(d, INT_MIN), nullptr);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      BITMAP* copy = gif_copy_frame(d, i);
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(bitmap_color_depth(copy), depth);
      EXPECT_EQ(copy->w, d->w);
      EXPECT_EQ(copy->h, d->h);
      EXPECT_NE(copy->clip, GIF_ANIMATION_MARK);
      EXPECT_NE(copy->dat, record_of(d)->frames[i]->dat);
      EXPECT_TRUE(shows_pattern(copy, i));
      EXPECT_EQ(gif_frame_count(copy), -1);
      clear_to_color(copy, 0);
      destroy_gif(copy);
      EXPECT_TRUE(shows_pattern(record_of(d)->frames[i], i));
      BITMAP* again = gif_copy_frame(d, i);
      EXPECT_TRUE(shows_pattern(again, i));
      destroy_gif(again);
    }
    EXPECT_EQ(gif_frame_count(d), 3);
  }
}

TEST_F(Registry, QueriesAnswerForAnimationsAndEverythingElse) {
  BITMAP* d = add({0, 65535, 32000});
  int delays[4] = {-7, -7, -7, -7};
  EXPECT_EQ(gif_frame_count(d), 3);
  EXPECT_EQ(gif_frame_delays(d, delays), 1);
  EXPECT_EQ(delays[0], 0);
  EXPECT_EQ(delays[1], 65535);
  EXPECT_EQ(delays[2], 32000);
  EXPECT_EQ(delays[3], -7);
  EXPECT_EQ(gif_finished(d), 0);
  EXPECT_EQ(gif_current_frame(d), 0);
  EXPECT_EQ(gif_loop_count(d), -1);  // registered without a loop count


  BITMAP* plain = create_bitmap_ex(8, 4, 4);
  BITMAP* copy = gif_copy_frame(d, 0);
  const struct {
    const char* name;
    BITMAP* bmp;
  } others[] = {{"null", nullptr}, {"plain bitmap", plain}, {"frame copy", copy}, {"a frame", record_of(d)->frames[1]}};
  for (const auto& o : others) {
    SCOPED_TRACE(o.name);
    int untouched[2] = {-7, -7};
    EXPECT_EQ(gif_frame_count(o.bmp), -1);
    EXPECT_EQ(gif_frame_delays(o.bmp, untouched), 0);
    EXPECT_EQ(untouched[0], -7);
    EXPECT_EQ(untouched[1], -7);
    EXPECT_EQ(gif_finished(o.bmp), 1);
    EXPECT_EQ(gif_current_frame(o.bmp), -1);
    EXPECT_EQ(gif_loop_count(o.bmp), -1);
    EXPECT_EQ(gif_copy_frame(o.bmp, 0), nullptr);
    EXPECT_EQ(gif_paused(o.bmp), 0);
    EXPECT_EQ(gif_seek(o.bmp, 0), -1);
    gif_rewind(o.bmp);
    gif_pause(o.bmp);
    gif_resume(o.bmp);
    gif_set_loops(o.bmp, 1);
    EXPECT_EQ(listed(), std::vector<BITMAP*>{d});
    EXPECT_EQ(due(d), 0);
  }
  destroy_gif(copy);
  destroy_gif(plain);
}

// The loop count is reported as registered and changes nothing else until
// gif_set_loops() asks for it: the animation plays on past its last frame
// whatever the count.
TEST_F(Registry, LoopCountAloneChangesNoPlay) {
  for (int loops : {-1, 0, 1, 65535}) {
    SCOPED_TRACE("loop count " + std::to_string(loops));
    set_clock(0);
    std::vector<BITMAP*> frames = make_frames(2);
    const std::uint16_t delays[] = {0, 3};
    BITMAP* d = register_animation(frames.data(), delays, 2, loops);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(gif_loop_count(d), loops);
    for (int lap = 0; lap < 3; ++lap) {
      update_at(3 * lap);
      EXPECT_EQ(current(d), 1);
      update_at(3 * lap + 3);
      EXPECT_EQ(current(d), 0);
      EXPECT_EQ(gif_finished(d), 1);
    }
    gif_rewind(d);
    EXPECT_EQ(gif_finished(d), 0);
    EXPECT_EQ(gif_loop_count(d), loops);
    destroy_gif(d);
  }
}

// ---------------------------------------------------------------------------
// Playback control: pause, resume, seek and the number of plays, in manual
// mode (update_at) and in automatic mode (update_animations).

TEST_F(Registry, PauseHoldsTheFrameAndResumeGivesWhatWasLeft) {
  BITMAP* a = add({10, 5, 7});
  BITMAP* other = add({3, 3});
  animation_ticks = 4;
  gif_pause(a);  // 6 ticks of frame 0 left
  EXPECT_EQ(gif_paused(a), 1);
  EXPECT_EQ(gif_paused(other), 0);
  EXPECT_EQ(due(a), INT_MAX);
  EXPECT_EQ(listed().back(), a);
  EXPECT_TRUE(list_is_sound());
  gif_pause(a);  // again: nothing changes
  update_at(500);
  EXPECT_EQ(current(a), 0);
  EXPECT_EQ(gif_finished(a), 0);
  EXPECT_EQ(current(other), 1);

  animation_ticks = 1000;
  gif_resume(a);
  EXPECT_EQ(gif_paused(a), 0);
  EXPECT_EQ(due(a), 1006);
  gif_resume(a);  // again: nothing changes
  EXPECT_EQ(due(a), 1006);
  update_at(1005);
  EXPECT_EQ(current(a), 0);
  update_at(1006);
  EXPECT_EQ(current(a), 1);
  EXPECT_TRUE(shows_pattern(a, 1));
  EXPECT_TRUE(list_is_sound());

  // Paused after its frame was due but before a pass moved it: nothing is
  // left, and the first pass after the resume moves it.
  animation_ticks = 1020;
  gif_pause(a);
  animation_ticks = 1030;
  gif_resume(a);
  EXPECT_EQ(due(a), 1030);
  update_at(1030);
  EXPECT_EQ(current(a), 2);

  // Automatic mode: passes count the clock on, the paused record stays.
  set_clock(2000, /*automatic=*/true);
  gif_rewind(a);  // due 2010
  gif_pause(a);
  for (int i = 0; i < 50; ++i) update_animations();
  EXPECT_EQ(current(a), 0);
  gif_resume(a);  // due 2050 + 10
  for (int i = 0; i < 9; ++i) update_animations();
  EXPECT_EQ(current(a), 0);
  update_animations();
  EXPECT_EQ(current(a), 1);
  EXPECT_TRUE(list_is_sound());
}

TEST_F(Registry, SeekShowsTheFrameAndStartsItsDelay) {
  BITMAP* a = add({1, 2, 40000, 3});
  animation_ticks = 10;
  EXPECT_EQ(gif_seek(a, 2), 0);
  EXPECT_EQ(current(a), 2);
  EXPECT_TRUE(shows_pattern(a, 2));
  EXPECT_EQ(due(a), 40010);  // a long delay is only added, as for a rewind
  EXPECT_EQ(gif_finished(a), 0);
  update_at(40010);
  EXPECT_EQ(current(a), 3);

  for (int bad : {-1, 4, INT_MIN, INT_MAX}) {
    SCOPED_TRACE("frame " + std::to_string(bad));
    EXPECT_EQ(gif_seek(a, bad), -1);
    EXPECT_EQ(current(a), 3);
    EXPECT_EQ(due(a), 40013);
  }

  // Stopped for good on a long delay: a seek plays it again.
  update_at(40013);  // wraps: one lap done
  update_at(40014);
  update_at(40016);  // onto frame 2, stopped
  ASSERT_EQ(due(a), INT_MAX);
  ASSERT_EQ(gif_finished(a), 1);
  EXPECT_EQ(gif_seek(a, 1), 0);
  EXPECT_EQ(due(a), 40018);
  EXPECT_EQ(gif_finished(a), 1);  // for ever, and a lap is done

  // Paused: the frame is shown, its whole delay waits for the resume.
  gif_pause(a);
  animation_ticks = 50000;
  EXPECT_EQ(gif_seek(a, 3), 0);
  EXPECT_EQ(current(a), 3);
  EXPECT_EQ(gif_paused(a), 1);
  EXPECT_EQ(due(a), INT_MAX);
  animation_ticks = 60000;
  gif_resume(a);
  EXPECT_EQ(due(a), 60003);
  EXPECT_TRUE(list_is_sound());
}

// One animation registered at tick 0 with a loop count from its file, then
// gif_set_loops(), then one manual pass per step.
struct loops_case {
  const char* name;
  int file_loop_count;
  int loops;
  std::vector<step> steps;
};

TEST_F(Registry, PlaysAsOftenAsAsked) {
  // Delays {2, 3}: a lap takes 5 ticks, the last frame shows from 2, 7, 12...
  const loops_case cases[] = {
      {"0 plays for ever", 5, 0, {{2, 1, 0, 5}, {5, 0, 1, 7}, {7, 1, 1, 10}, {10, 0, 1, 12}, {500, 1, 1, 503}}},
      {"1 plays once and stays on the last frame",
       -1,
       1,
       {{2, 1, 0, 5}, {4, 1, 0, 5}, {5, 1, 1, INT_MAX}, {90000, 1, 1, INT_MAX}}},
      {"3 plays three times",
       0,
       3,
       {{2, 1, 0, 5}, {5, 0, 0, 7}, {7, 1, 0, 10}, {10, 0, 0, 12}, {12, 1, 0, 15}, {15, 1, 1, INT_MAX}}},
      {"from a file without the extension: once", -1, GIF_LOOPS_FROM_FILE, {{2, 1, 0, 5}, {5, 1, 1, INT_MAX}}},
      {"from a file's 0: for ever", 0, GIF_LOOPS_FROM_FILE, {{2, 1, 0, 5}, {5, 0, 1, 7}, {1000, 1, 1, 1003}}},
      {"from a file's 1: the first play and one more",
       1,
       GIF_LOOPS_FROM_FILE,
       {{2, 1, 0, 5}, {5, 0, 0, 7}, {7, 1, 0, 10}, {10, 1, 1, INT_MAX}}},
      {"a negative count other than GIF_LOOPS_FROM_FILE changes nothing",
       -1,
       -2,
       {{2, 1, 0, 5}, {5, 0, 1, 7}, {7, 1, 1, 10}, {10, 0, 1, 12}}},
  };
  for (const loops_case& c : cases) {
    SCOPED_TRACE(c.name);
    destroy_every_animation();
    set_clock(0);
    std::vector<BITMAP*> frames = make_frames(2);
    const std::uint16_t delays[] = {2, 3};
    BITMAP* d = register_animation(frames.data(), delays, 2, c.file_loop_count);
    ASSERT_NE(d, nullptr);
    gif_set_loops(d, c.loops);
    EXPECT_EQ(gif_loop_count(d), c.file_loop_count);  // the report stays the file's
    expect_steps(d, c.steps);
    EXPECT_TRUE(list_is_sound());
  }
}

TEST_F(Registry, PlaybackCallsTogether) {
  // Delays {2, 3, 4}: a lap takes 9 ticks.
  BITMAP* a = add({2, 3, 4});

  // A lap for ever, then one play asked for: reached already, so the lap in
  // progress is the last.
  update_at(2);
  update_at(5);
  update_at(9);   // a lap done, frame 0 due 11
  update_at(18);  // frame 1 due 21
  EXPECT_EQ(gif_finished(a), 1);
  gif_set_loops(a, 1);
  EXPECT_EQ(gif_finished(a), 0);
  update_at(21);
  update_at(25);
  EXPECT_EQ(current(a), 2);
  EXPECT_EQ(gif_finished(a), 1);
  EXPECT_EQ(due(a), INT_MAX);

  // Stopped after its plays: a new count leaves it there, a resume too.
  gif_set_loops(a, 0);
  gif_pause(a);
  gif_resume(a);
  update_at(100);
  EXPECT_EQ(current(a), 2);
  EXPECT_EQ(due(a), INT_MAX);
  EXPECT_EQ(gif_finished(a), 1);

  // A seek plays from the frame on, to the end of the plays (for ever now).
  gif_set_loops(a, 2);
  animation_ticks = 100;
  EXPECT_EQ(gif_seek(a, 1), 0);  // due 103
  EXPECT_EQ(gif_finished(a), 0);
  update_at(103);
  update_at(107);  // the third lap ends: two were asked for
  EXPECT_EQ(current(a), 2);
  EXPECT_EQ(gif_finished(a), 1);
  EXPECT_EQ(due(a), INT_MAX);

  // A rewind counts the plays from 0 again and keeps the count asked for;
  // paused, it shows frame 0 and stays paused.
  gif_pause(a);
  animation_ticks = 200;
  gif_rewind(a);
  EXPECT_EQ(current(a), 0);
  EXPECT_TRUE(shows_pattern(a, 0));
  EXPECT_EQ(gif_paused(a), 1);
  EXPECT_EQ(gif_finished(a), 0);
  update_at(300);
  EXPECT_EQ(current(a), 0);
  gif_resume(a);  // due 302
  for (int t : {302, 305, 309, 311, 314}) update_at(t);
  EXPECT_EQ(current(a), 2);
  EXPECT_EQ(gif_finished(a), 0);
  update_at(318);  // two plays since the rewind
  EXPECT_EQ(current(a), 2);
  EXPECT_EQ(gif_finished(a), 1);

  // A pause while it counts its plays: the plays go on where they were.
  gif_rewind(a);  // at 318, due 320
  gif_set_loops(a, 1);
  update_at(320);
  gif_pause(a);
  animation_ticks = 400;
  gif_resume(a);  // 3 ticks of frame 1 left
  update_at(403);
  update_at(407);
  EXPECT_EQ(current(a), 2);
  EXPECT_EQ(gif_finished(a), 1);
  EXPECT_EQ(due(a), INT_MAX);
  EXPECT_TRUE(list_is_sound());
}

TEST_F(Registry, DestroyFreesTheAnimationAndPassesOtherBitmapsOn) {
  BITMAP* a = add({5, 5});
  BITMAP* b = add({5, 5});
  destroy_gif(a);  // never advanced
  EXPECT_EQ(listed(), std::vector<BITMAP*>{b});
  update_at(5);  // the pass meets only b
  EXPECT_EQ(current(b), 1);

  // A display whose clipping the caller changed has lost its mark but is
  // still found and freed, never handed to destroy_bitmap().
  BITMAP* c = add({1, 1, 1});
  set_clip_rect(c, 1, 1, 2, 2);
  set_clip_state(c, TRUE);
  ASSERT_NE(c->clip, GIF_ANIMATION_MARK);
  destroy_gif(c);
  EXPECT_EQ(listed(), std::vector<BITMAP*>{b});

  BITMAP* stopped = add({1, 40000});
  update_at(6);
  destroy_gif(stopped);
  destroy_gif(b);
  EXPECT_EQ(animation_list, nullptr);

  destroy_gif(nullptr);
  destroy_gif(create_bitmap_ex(16, 3, 3));  // a leak here would show under LeakSanitizer
}

TEST_F(Registry, FailedRegistrationLeavesNothingBehind) {
  BITMAP* other = add({5, 5});
  std::vector<BITMAP*> frames = make_frames(3);
  const std::uint16_t delays[] = {1, 2, 3};
  const int clip_before = frames[0]->clip;
  ASSERT_NE(clip_before, GIF_ANIMATION_MARK);

  EXPECT_EQ(register_animation(frames.data(), delays, 1), nullptr);
  EXPECT_EQ(register_animation(nullptr, delays, 3), nullptr);

  // The record, its delays, its frame array and its display block: four
  // allocations, each made to fail in turn.
  namespace seam = gif_test::seam;
  for (int fail_at = 1; fail_at <= 4; ++fail_at) {
    SCOPED_TRACE("allocation " + std::to_string(fail_at) + " fails");
    BITMAP* d;
    {
      seam::armed arm(seam::fn::allocation, fail_at);
      d = register_animation(frames.data(), delays, 3);
    }
    EXPECT_EQ(d, nullptr);
    EXPECT_GE(seam::calls(), fail_at);
    EXPECT_EQ(seam::live_blocks(), 0) << "blocks left allocated";
    EXPECT_EQ(listed(), std::vector<BITMAP*>{other});
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(frames[i]->clip, clip_before);
      EXPECT_TRUE(shows_pattern(frames[i], i));
    }
  }

  // Unfailed, the same four blocks stay with the record until destroy_gif.
  BITMAP* d;
  {
    seam::armed arm(seam::fn::allocation, 0);
    d = register_animation(frames.data(), delays, 3);
  }
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(seam::calls(), 4);
  EXPECT_EQ(seam::live_blocks(), 4);
  destroy_gif(d);
  EXPECT_EQ(seam::live_blocks(), 0);
  EXPECT_EQ(listed(), std::vector<BITMAP*>{other});
}

// ---------------------------------------------------------------------------
// The registry against a model of its ordered list: a vector of records in
// due order, changed exactly as the list is (insertion ahead of the first
// record due at the same tick or later; the pass walking on with the
// successor remembered before each advance; the clock rebase). Random
// registrations, passes in both modes, clock jumps and rebases, rewinds and
// destroys, with many ties; after every step the order, every record's
// state, the indexes and the displays must agree with the model.
struct model_record {
  BITMAP* display;
  std::vector<std::uint16_t> delays;
  int current = 0, due = 0, finished = 0;
  int plays = 0, laps = 0, stopped = 0, paused = 0, left = 0;
  void refinish() { finished = stopped || (plays == 0 && laps > 0) ? 1 : 0; }
  // Frame i from the clock `now`, its delay only added.
  void start(int i, int now) {
    current = i;
    stopped = 0;
    refinish();
    if (paused) {
      left = delays[static_cast<std::size_t>(i)];
      due = INT_MAX;
    } else {
      due = now + delays[static_cast<std::size_t>(i)];
    }
  }
};

class list_model {
 public:
  std::vector<model_record> order;  // list order
  int ticks = 0, update = 0;

  void insert(model_record r) {
    auto at = order.begin();
    while (at != order.end() && at->due < r.due) ++at;
    order.insert(at, std::move(r));
  }
  model_record take(BITMAP* d) {
    auto it = find(d);
    model_record r = std::move(*it);
    order.erase(it);
    return r;
  }
  void add(BITMAP* d, std::vector<std::uint16_t> delays) {
    model_record r{d, std::move(delays)};
    r.due = ticks + r.delays[0];
    insert(std::move(r));
  }
  void rewind(BITMAP* d) {
    model_record r = take(d);
    r.laps = 0;
    r.start(0, ticks);
    insert(std::move(r));
  }
  void seek(BITMAP* d, int frame) {
    model_record r = take(d);
    r.start(frame, ticks);
    insert(std::move(r));
  }
  // A pause of a paused record, or a resume of one that plays, leaves it
  // where it is in the list.
  void pause(BITMAP* d) {
    if (find(d)->paused) return;
    model_record r = take(d);
    r.paused = 1;
    if (!r.stopped) r.left = std::max(0, r.due - ticks);
    r.due = INT_MAX;
    insert(std::move(r));
  }
  void resume(BITMAP* d) {
    if (!find(d)->paused) return;
    model_record r = take(d);
    r.paused = 0;
    r.due = r.stopped ? INT_MAX : ticks + r.left;
    r.left = 0;
    insert(std::move(r));
  }
  void set_loops(BITMAP* d, int plays) {
    model_record& r = *find(d);
    r.plays = plays;
    r.refinish();
  }
  void pass(bool automatic) {
    rebase();
    if (automatic) ++ticks;
    update = ticks;
    BITMAP* visit = order.empty() ? nullptr : order.front().display;
    while (visit) {
      auto it = find(visit);
      BITMAP* next = it + 1 == order.end() ? nullptr : (it + 1)->display;
      if (update < it->due) break;
      model_record r = take(visit);
      if (r.current + 1 < static_cast<int>(r.delays.size())) {
        ++r.current;
      } else {
        ++r.laps;
        if (r.plays > 0 && r.laps >= r.plays) {
          r.stopped = 1;  // stays on the last frame
        } else {
          r.current = 0;
        }
      }
      const unsigned delay = r.delays[static_cast<std::size_t>(r.current)];
      if (!r.stopped && delay <= 32000) {
        r.due = update + static_cast<int>(delay);
      } else {
        r.due = INT_MAX;
        r.stopped = 1;
      }
      r.refinish();
      insert(std::move(r));
      visit = next;
    }
  }
  void rebase() {
    if (ticks < clock_rebase_at) return;
    ticks -= clock_rebase_step;
    update -= clock_rebase_step;
    for (model_record& r : order) {
      if (r.due == INT_MAX) continue;
      r.due = r.due < INT_MIN / 2 + clock_rebase_step ? INT_MIN / 2 : r.due - clock_rebase_step;
    }
  }

 private:
  std::vector<model_record>::iterator find(BITMAP* d) {
    auto it = order.begin();
    while (it->display != d) ++it;
    return it;
  }
};

::testing::AssertionResult registry_matches(const list_model& model) {
  std::size_t i = 0;
  for (GIF_ANIMATION* a = animation_list; a; a = a->next, ++i) {
    if (i == model.order.size()) return ::testing::AssertionFailure() << "more records than the model";
    const model_record& m = model.order[i];
    if (a->display != m.display) return ::testing::AssertionFailure() << "record " << i << " out of order";
    if (a->current != m.current || a->due_tick != m.due || a->finished != m.finished || a->paused != m.paused ||
        gif_finished(a->display) != m.finished || gif_paused(a->display) != m.paused) {
      return ::testing::AssertionFailure() << "record " << i << ": frame " << a->current << " due " << a->due_tick
                                           << " finished " << a->finished << " paused " << a->paused << "; model: frame "
                                           << m.current << " due " << m.due << " finished " << m.finished << " paused "
                                           << m.paused;
    }
    if (a->display->line[0] != a->frames[a->current]->line[0] || a->display->dat != a->frames[a->current]->dat) {
      return ::testing::AssertionFailure() << "record " << i << ": display is not its current frame";
    }
  }
  if (i != model.order.size()) return ::testing::AssertionFailure() << "fewer records than the model";
  if (animation_ticks.load() != model.ticks || update_ticks != model.update) {
    return ::testing::AssertionFailure() << "clock " << animation_ticks.load() << "/" << update_ticks << ", model "
                                         << model.ticks << "/" << model.update;
  }
  return list_is_sound();
}

TEST_F(Registry, BehavesAsTheOrderedListUnderRandomUse) {
  // Few distinct delays, so that many records share a due tick; zero delays
  // for records advanced twice in a pass; long ones that stop.
  const std::uint16_t delay_choices[] = {0, 0, 1, 1, 2, 3, 5, 8, 32000, 32001, 40000, 65535};
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    destroy_every_animation();
    set_clock(0);
    list_model model;
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 4000; ++step) {
      const int op = pick(100);
      if (op < 30 && model.order.size() < 150) {
        std::vector<std::uint16_t> delays(static_cast<std::size_t>(2 + pick(3)));
        for (std::uint16_t& d : delays) d = delay_choices[pick(12)];
        BITMAP* d = add(delays);
        model.add(d, delays);
      } else if (op < 55) {
        const int jumps[] = {0, 1, 1, 2, 3, 7, 40000};
        model.ticks += jumps[pick(7)];
        animation_ticks = model.ticks;
        gif_update();
        model.pass(false);
      } else if (op < 65) {
        auto_advance = 1;
        update_animations();
        auto_advance = 0;
        model.pass(true);
      } else if (op < 75 && !model.order.empty()) {
        BITMAP* d = model.order[static_cast<std::size_t>(pick(static_cast<int>(model.order.size())))].display;
        gif_rewind(d);
        model.rewind(d);
      } else if (op < 85 && !model.order.empty()) {
        // Playback control: pause, resume, seek, a number of plays.
        model_record& r = model.order[static_cast<std::size_t>(pick(static_cast<int>(model.order.size())))];
        BITMAP* d = r.display;
        const int frames = static_cast<int>(r.delays.size());
        switch (pick(4)) {
          case 0:
            gif_pause(d);
            model.pause(d);
            break;
          case 1:
            gif_resume(d);
            model.resume(d);
            break;
          case 2: {
            const int frame = pick(frames + 1);  // one past the end fails and changes nothing
            EXPECT_EQ(gif_seek(d, frame), frame < frames ? 0 : -1);
            if (frame < frames) model.seek(d, frame);
            break;
          }
          default: {
            const int plays = pick(4);
            gif_set_loops(d, plays);
            model.set_loops(d, plays);
            break;
          }
        }
      } else if (op < 93 && !model.order.empty()) {
        BITMAP* d = model.order[static_cast<std::size_t>(pick(static_cast<int>(model.order.size())))].display;
        destroy_gif(d);
        model.take(d);
      } else if (op < 97) {
        // The manual-mode timer reaching the rebase limit, with no pass
        // between: due ticks left behind sink until the clamp gathers them.
        model.ticks = clock_rebase_at - 1;
        animation_ticks = model.ticks;
        count_animation_tick();
        ++model.ticks;
        model.rebase();
      }
      ASSERT_TRUE(registry_matches(model)) << "after step " << step << " (operation " << op << ")";
    }
  }
}

// Placing a record costs nothing for the records due before its tick: with
// the due ticks of a crowd's inner records made to read INT_MAX, a walk from
// the list's head would stop at the first of them and link the record into
// the crowd. Registration and the pass's re-insertion both go past it.
TEST_F(Registry, PlacingARecordDoesNotWalkTheRecordsDueEarlier) {
  BITMAP* early = add({0, 2000, 1});  // moves in the first pass, then due 2000 later
  for (int i = 0; i < 50; ++i) add({1000, 1});
  std::vector<BITMAP*> order = listed();
  ASSERT_EQ(order.size(), 51u);
  ASSERT_EQ(order.front(), early);
  std::vector<GIF_ANIMATION*> inner;
  for (std::size_t i = 2; i + 1 < order.size(); ++i) inner.push_back(record_of(order[i]));
  for (GIF_ANIMATION* a : inner) a->due_tick = INT_MAX;

  BITMAP* late = add({1500, 1});
  update_at(10);  // early: due 2010

  for (GIF_ANIMATION* a : inner) a->due_tick = 1000;
  order.erase(order.begin());
  order.push_back(late);
  order.push_back(early);
  EXPECT_EQ(listed(), order);
  EXPECT_EQ(due(early), 2010);
  EXPECT_TRUE(list_is_sound());
}

TEST_F(Registry, ClockRebaseThatGathersTicksKeepsTheListOrder) {
  BITMAP* a = add({5, 1});  // due 5
  BITMAP* b = add({7, 1});  // due 7
  BITMAP* c = add({7, 1});  // due 7: ahead of b
  BITMAP* s = add({0, 32001});
  update_at(0);  // s stops
  // Three rebases by the counting timer with no pass between: the ticks
  // sink by 2^29 each time until the clamp puts a, c and b on one tick.
  for (int i = 0; i < 3; ++i) {
    animation_ticks = clock_rebase_at - 1;
    count_animation_tick();
  }
  EXPECT_EQ(listed(), (std::vector<BITMAP*>{a, c, b, s}));
  EXPECT_EQ(due(a), INT_MIN / 2);
  EXPECT_EQ(due(c), INT_MIN / 2);
  EXPECT_EQ(due(b), INT_MIN / 2);
  EXPECT_TRUE(list_is_sound());

  // They move in list order, each going ahead of those already moved.
  gif_update();
  EXPECT_EQ(listed(), (std::vector<BITMAP*>{b, c, a, s}));
  EXPECT_EQ(due(a), animation_ticks.load() + 1);
  EXPECT_TRUE(list_is_sound());
  BITMAP* d = add({1, 1});  // same tick: ahead of all three
  EXPECT_EQ(listed().front(), d);
  EXPECT_TRUE(list_is_sound());
}

TEST_F(Registry, DisplayIndexGrowsAndLivesWithoutMemoryToGrow) {
  // The index starts with 64 buckets and doubles beyond: the 65th
  // registration asks for a larger table, here in vain, and succeeds all
  // the same; a later one grows it.
  std::vector<BITMAP*> displays;
  for (int i = 0; i < 64; ++i) displays.push_back(add({static_cast<std::uint16_t>(i % 5), 1}));
  std::vector<BITMAP*> frames = make_frames(2);
  const std::uint16_t delays[] = {3, 3};
  namespace seam = gif_test::seam;
  BITMAP* d;
  {
    seam::armed arm(seam::fn::allocation, 5);  // record, delays, frames and display block, then the table
    d = register_animation(frames.data(), delays, 2);
  }
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(seam::calls(), 5);
  EXPECT_EQ(seam::live_blocks(), 4);
  displays.push_back(d);
  EXPECT_TRUE(list_is_sound());
  for (int i = 0; i < 200; ++i) displays.push_back(add({static_cast<std::uint16_t>(i % 7), 2}));
  EXPECT_TRUE(list_is_sound());
  for (std::size_t i = 0; i < displays.size(); i += 2) destroy_gif(displays[i]);
  EXPECT_TRUE(list_is_sound());
  for (std::size_t i = 0; i < displays.size(); ++i) {
    EXPECT_EQ(gif_frame_count(displays[i]), i % 2 ? 2 : -1) << "display " << i;
    if (i % 2 == 0) continue;
    gif_rewind(displays[i]);
  }
  EXPECT_TRUE(list_is_sound());
}

}  // namespace
