// registry_timer: the animation registry under Allegro's real timer thread,
// in automatic mode, as a game with many animations meets it. Needs a
// display (bench/run starts a virtual one).
//
//   registry_timer [ANIMATIONS [SECONDS]]      (defaults: 10000 and 3)
//
// Registers ANIMATIONS animations whose every frame has a delay of one tick,
// so that every animation is due at every tick: ANIMATIONS - 1 of two
// frames and one watched animation of 1000 frames, whose frame index counts
// the frame changes. After half a second of warm-up, for SECONDS seconds,
// the main thread calls gif_frame_count() (which takes the registry's lock)
// every 200 microseconds and times each call. Prints the watched animation's
// frame changes per second (100 when the timer keeps up with its clock), the
// clock's ticks per second, the CPU time of the other threads (the timer
// thread, with Allegro's X11 thread) as a share of one core, and the longest
// call and its 99.9th percentile: the main thread's wait for the lock.
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "animation.h"
#include "gifanim.h"

namespace {

using clock_type = std::chrono::steady_clock;

double cpu_seconds(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

BITMAP* register_frames(int count) {
  std::vector<BITMAP*> frames;
  for (int i = 0; i < count; ++i) {
    BITMAP* b = create_bitmap_ex(16, 16, 16);
    if (!b) std::abort();
    frames.push_back(b);
  }
  const std::vector<std::uint16_t> delays(static_cast<std::size_t>(count), 1);
  return gifanim::register_animation(frames.data(), delays.data(), count);
}

int watched_frame(BITMAP* watched) {
  std::lock_guard<std::mutex> hold(gifanim::registry_lock);
  return gifanim::find_animation(watched)->current;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  if (count < 1 || seconds <= 0) {
    std::fputs("usage: registry_timer [ANIMATIONS [SECONDS]]\n", stderr);
    return 2;
  }
  if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0 || system_driver->id == SYSTEM_NONE) {
    std::fputs("registry_timer: no system driver with a timer (is there a display?)\n", stderr);
    return 1;
  }
  gifanim::install_animation_timer();  // automatic mode, as the first load starts it

  constexpr int watched_frames = 1000;
  BITMAP* watched = register_frames(watched_frames);
  std::vector<BITMAP*> displays;
  for (int i = 1; i < count; ++i) displays.push_back(register_frames(2));
  if (!watched || std::find(displays.begin(), displays.end(), nullptr) != displays.end()) {
    std::fputs("registry_timer: registration failed\n", stderr);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::vector<double> waits;
  const int frame0 = watched_frame(watched);
  const int ticks0 = gifanim::animation_ticks.load();
  const double process0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  const double main0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
  const auto start = clock_type::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (clock_type::now() < end) {
    const auto t0 = clock_type::now();
    const int frames = gif_frame_count(watched);
    const auto t1 = clock_type::now();
    if (frames != watched_frames) std::abort();
    waits.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
  const double others_cpu = (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process0) - (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - main0);
  const int ticks = gifanim::animation_ticks.load() - ticks0;
  const int changes = (watched_frame(watched) - frame0 + watched_frames) % watched_frames;

  std::sort(waits.begin(), waits.end());
  const double longest = waits.back();
  const double p999 = waits[std::min(waits.size() - 1, waits.size() * 999 / 1000)];
  std::printf("animations: %d, every one due at every tick; %.1f s under the real timer, automatic mode\n", count, elapsed);
  std::printf("frame changes per second: %.1f (clock: %.1f ticks per second)   target 100\n", changes / elapsed,
              ticks / elapsed);
  std::printf("timer thread CPU: %.1f%% of one core\n", 100.0 * others_cpu / elapsed);
  std::printf("main thread's wait for the lock: longest %.3f ms, 99.9th percentile %.3f ms, %zu calls   target longest <= 2 ms\n",
              longest, p999, waits.size());

  destroy_gif(watched);
  for (BITMAP* d : displays) destroy_gif(d);
  return 0;
}
