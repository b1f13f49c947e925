// play_timing.h: when each frame of an animation shows (private; for the
// animation and tests).
//
// Pure arithmetic over the delays, kept apart from bitmaps so that it can
// be tested by tables. Times are counted in hundredths of a second, the
// unit of the file's delays, so that the frame boundaries are exact:
// - a delay of 0 or 1 plays as 10 (0.1 s), as web browsers play it;
// - a play lasts the sum of the durations; an animation plays `plays`
//   times (0: for ever);
// - a moment in seconds is turned into hundredths (with a margin of a
//   millionth of a hundredth, so that 0.29 s is the 29th hundredth and not
//   the 28th by rounding); before 0 it is frame 0, after the last play the
//   last frame. Huge times neither overflow nor loop: the place within a
//   play is found with fmod, which is exact, and a binary search.
#ifndef GIFANIM5_PLAY_TIMING_H
#define GIFANIM5_PLAY_TIMING_H

#include <cstdint>
#include <vector>

namespace gifanim {

// How many times a file with this loop count plays, as web browsers read
// it: none (-1) once, 0 for ever (0), n n + 1 times.
int plays_from_loop_count(int loop_count) noexcept;

// A delay in hundredths as it plays: 0 and 1 play as 10.
int played_delay(int delay) noexcept;

class play_timing {
 public:
  // The file's delays, in hundredths. Throws std::bad_alloc.
  explicit play_timing(const std::vector<std::uint16_t>& delays);

  int frames() const noexcept { return static_cast<int>(ends_.size()); }
  // Frame i's duration in seconds; 0 out of range.
  double duration(int i) const noexcept;
  // One play, in seconds.
  double length() const noexcept { return static_cast<double>(play_) / 100.0; }

  // 0 for ever, n > 0 n times; anything else is ignored.
  void set_plays(int plays) noexcept {
    if (plays >= 0) plays_ = plays;
  }
  int plays() const noexcept { return plays_; }

  // The frame to show `seconds` after the start; 0 when there is none.
  int frame_at(double seconds) const noexcept;
  // True when `seconds` lies past the last play.
  bool finished_at(double seconds) const noexcept;

 private:
  // Hundredths since the start, or a negative value before it.
  static double hundredths(double seconds) noexcept;

  std::vector<std::int64_t> ends_;  // where each frame's time ends, in hundredths from the play's start
  std::int64_t play_ = 0;           // one play, in hundredths
  int plays_ = 1;
};

}  // namespace gifanim

#endif
