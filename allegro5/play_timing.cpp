// play_timing.cpp: frame times in hundredths of a second.
#include "play_timing.h"

#include <algorithm>
#include <cmath>

namespace gifanim {

int plays_from_loop_count(int loop_count) noexcept {
  if (loop_count < 0) return 1;
  if (loop_count == 0) return 0;
  return loop_count + 1;
}

int played_delay(int delay) noexcept { return delay <= 1 ? 10 : delay; }

play_timing::play_timing(const std::vector<std::uint16_t>& delays) {
  ends_.reserve(delays.size());
  for (std::uint16_t d : delays) {
    play_ += played_delay(d);
    ends_.push_back(play_);
  }
}

double play_timing::duration(int i) const noexcept {
  if (i < 0 || i >= frames()) return 0.0;
  const std::int64_t start = i == 0 ? 0 : ends_[static_cast<std::size_t>(i) - 1];
  return static_cast<double>(ends_[static_cast<std::size_t>(i)] - start) / 100.0;
}

double play_timing::hundredths(double seconds) noexcept {
  if (!(seconds >= 0.0)) return -1.0;  // before the start, and NaN
  return std::floor(seconds * 100.0 + 1e-6);
}

bool play_timing::finished_at(double seconds) const noexcept {
  if (plays_ == 0 || play_ == 0) return false;
  const double at = hundredths(seconds);
  return at >= static_cast<double>(play_) * plays_;
}

int play_timing::frame_at(double seconds) const noexcept {
  if (ends_.empty()) return 0;
  const double at = hundredths(seconds);
  if (at < 0.0) return 0;
  if (finished_at(seconds)) return frames() - 1;
  // Within a play: at is a whole number of hundredths (infinity excepted,
  // which only a never-ending animation reaches: it shows frame 0 then).
  const double within = std::fmod(at, static_cast<double>(play_));
  if (!std::isfinite(within)) return 0;
  const auto t = static_cast<std::int64_t>(within);
  return static_cast<int>(std::upper_bound(ends_.begin(), ends_.end(), t) - ends_.begin());
}

}  // namespace gifanim
