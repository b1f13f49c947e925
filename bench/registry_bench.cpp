// registry_bench.cpp: Google Benchmark cases for the animation registry,
// with Allegro on the "none" system driver (no timer thread: each case runs
// the timer procedure itself). Animations have two 16 x 16 frames.
//
// BM_update_pass/1000_animations: one update pass as the timer runs it in
//   automatic mode (one tick per pass), over 1000 animations with delays of
//   1 to 10 ticks: about a fifth of them are due in each pass.
// BM_update_pass_all_due/N: N animations with delays of 1 to 10 ticks, and
//   the clock moved on by 10 ticks before each pass, so that every animation
//   is due in every pass (the re-inserted ones fall on ten due ticks).
// BM_update_pass_all_due_spread/10000: the same with delays of 1 to 20000
//   ticks, so that nearly every animation has a due tick of its own.
// BM_lookup/10000: gif_frame_count() on one of 10,000 animations.
// BM_register_destroy/10000: registering one more animation and destroying
//   it again, with 10,000 listed.
//
// Times are per pass (or call), CPU time of the calling thread.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "animation.h"
#include "gifanim.h"

namespace {

BITMAP* register_two_frames(int delay0, int delay1) {
  BITMAP* frames[2] = {create_bitmap_ex(16, 16, 16), create_bitmap_ex(16, 16, 16)};
  if (!frames[0] || !frames[1]) std::abort();
  const std::uint16_t delays[2] = {static_cast<std::uint16_t>(delay0), static_cast<std::uint16_t>(delay1)};
  BITMAP* display = gifanim::register_animation(frames, delays, 2);
  if (!display) std::abort();
  return display;
}

// Replaces every registered animation by `count` new ones whose delays
// cycle through 1 to `spread`; returns their displays.
std::vector<BITMAP*> fresh_registry(int count, int spread) {
  static std::vector<BITMAP*> displays;
  for (BITMAP* d : displays) destroy_gif(d);
  displays.clear();
  gifanim::animation_ticks = 0;
  gifanim::auto_advance = 1;
  for (int i = 0; i < count; ++i) {
    displays.push_back(register_two_frames(1 + i % spread, 1 + (i * 7) % spread));
  }
  return displays;
}

void bm_update_pass(benchmark::State& state) {
  fresh_registry(1000, 10);
  for (auto _ : state) gifanim::update_animations();
  state.SetItemsProcessed(state.iterations());
}

// Every animation due in every pass: the clock jumps by the longest delay.
void all_due(benchmark::State& state, int count, int spread) {
  fresh_registry(count, spread);
  for (auto _ : state) {
    gifanim::animation_ticks += spread;
    gifanim::update_animations();
  }
  state.counters["advances"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                  benchmark::Counter::kIsRate);
}

void bm_update_pass_all_due(benchmark::State& state) { all_due(state, static_cast<int>(state.range(0)), 10); }
void bm_update_pass_all_due_spread(benchmark::State& state) { all_due(state, static_cast<int>(state.range(0)), 20000); }

void bm_lookup(benchmark::State& state) {
  const std::vector<BITMAP*> displays = fresh_registry(static_cast<int>(state.range(0)), 10);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gif_frame_count(displays[i]));
    i = (i + 7919) % displays.size();
  }
}

void bm_register_destroy(benchmark::State& state) {
  fresh_registry(static_cast<int>(state.range(0)), 10);
  for (auto _ : state) {
    BITMAP* d = register_two_frames(5, 5);
    destroy_gif(d);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
  set_color_depth(16);

  benchmark::RegisterBenchmark("BM_update_pass/1000_animations", bm_update_pass)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_update_pass_all_due", bm_update_pass_all_due)
      ->Arg(1000)
      ->Arg(2000)
      ->Arg(4000)
      ->Arg(10000)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_update_pass_all_due_spread", bm_update_pass_all_due_spread)
      ->Arg(10000)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_lookup", bm_lookup)->Arg(10000)->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("BM_register_destroy", bm_register_destroy)->Arg(10000)->Unit(benchmark::kMicrosecond);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
