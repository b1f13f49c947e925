// play_timing5_test.cpp: which frame shows when, as tables: delays of 0
// and 1 playing as 0.1 s, plays once, n times and for ever, the file's
// loop count read as browsers read it, times before the start, on frame
// boundaries, and so large that a count of hundredths would overflow or a
// loop over plays would never end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "play_timing.h"

namespace {

using gifanim::play_timing;

TEST(PlayTiming5, DurationsAndLength) {
  const play_timing t({0, 1, 2, 25, 65535});
  const double expected[] = {0.1, 0.1, 0.02, 0.25, 655.35};
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(t.duration(i), expected[i]) << i;
  EXPECT_EQ(t.duration(-1), 0.0);
  EXPECT_EQ(t.duration(5), 0.0);
  EXPECT_DOUBLE_EQ(t.length(), 655.82);
}

TEST(PlayTiming5, PlaysFromTheLoopCount) {
  struct {
    int loop_count, plays;
  } const cases[] = {{-1, 1}, {0, 0}, {1, 2}, {5, 6}, {65535, 65536}};
  for (const auto& c : cases) EXPECT_EQ(gifanim::plays_from_loop_count(c.loop_count), c.plays) << c.loop_count;
}

TEST(PlayTiming5, FrameAtAndFinished) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Frames of 0.1 s (delay 0), 0.2 s and 0.3 s: one play is 0.6 s.
  const std::vector<std::uint16_t> delays = {0, 20, 30};
  struct {
    int plays;
    double seconds;
    int frame;
    bool finished;
  } const cases[] = {
      // Once.
      {1, -5.0, 0, false},
      {1, -inf, 0, false},
      {1, nan, 0, false},
      {1, 0.0, 0, false},
      {1, 0.099, 0, false},
      {1, 0.1, 1, false},
      {1, 0.29, 1, false},
      {1, 0.3, 2, false},
      {1, 0.59, 2, false},
      {1, 0.6, 2, true},
      {1, 1e300, 2, true},
      {1, inf, 2, true},
      // Three times: the third play ends at 1.8 s.
      {3, 0.6, 0, false},
      {3, 0.75, 1, false},
      {3, 1.79, 2, false},
      {3, 1.8, 2, true},
      // For ever: never finished, however late.
      {0, 0.6, 0, false},
      {0, 6000.25, 1, false},
      {0, 1e9 + 0.45, 1, false},
      {0, 1e9 + 0.55, 2, false},
      {0, 1e300, -1, false},  // some frame: the place in the play is exact, not worked out here
      {0, std::ldexp(1.0, 60), 2, false},  // 100 * 2^60 hundredths: 40 into a play
      {0, inf, 0, false},
  };
  for (const auto& c : cases) {
    play_timing t(delays);
    t.set_plays(c.plays);
    const int frame = t.frame_at(c.seconds);
    if (c.frame >= 0) {
      EXPECT_EQ(frame, c.frame) << c.plays << " plays at " << c.seconds;
    } else {
      EXPECT_TRUE(frame >= 0 && frame < 3) << c.plays << " plays at " << c.seconds;
    }
    EXPECT_EQ(t.finished_at(c.seconds), c.finished) << c.plays << " plays at " << c.seconds;
  }
}

TEST(PlayTiming5, PlaysBelowZeroChangeNothing) {
  play_timing t({10});
  t.set_plays(2);
  t.set_plays(-2);
  EXPECT_EQ(t.plays(), 2);
  EXPECT_FALSE(t.finished_at(0.15));
  EXPECT_TRUE(t.finished_at(0.2));
}

}  // namespace
