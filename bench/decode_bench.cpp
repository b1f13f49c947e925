// decode_bench.cpp: Google Benchmark cases for the loader.
//
// BM_load_gif/<W>x<H>x<N>[_kind]: load_gif() of an animation made by the
// test writer (decode, composition and one 16-bit snapshot per image), with
// Allegro started on the "none" system driver. The file is written once,
// before any timed loop; destroying the animation is not timed. Counters:
// pixels/s (frames x width x height per load) and the allocations one load
// makes per frame (the snapshot's own; the decoder allocates nothing).
//
// The registry's cases are in registry_bench.cpp.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

#include "bench_animation.h"
#include "gif_writer.h"
#include "gifanim.h"

#ifdef GIFANIM_BENCH_COUNT_ALLOCATIONS
// Counts the malloc-family calls of the whole process while `counting` is
// set, by standing in front of glibc's allocator.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
namespace {
bool counting = false;
long allocations = 0;
}  // namespace
extern "C" void* malloc(std::size_t n) {
  if (counting) ++allocations;
  return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
  if (counting) ++allocations;
  return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t n) {
  if (counting) ++allocations;
  return __libc_realloc(p, n);
}
#endif

namespace {

using gifanim_bench::animation_spec;
using gifanim_bench::scene;

const animation_spec load_cases[] = {
    {64, 64, 10, scene::sprites},
    {480, 270, 100, scene::sprites},
    {1280, 720, 200, scene::sprites},
    {480, 270, 100, scene::interlaced},
    {1280, 720, 50, scene::solid},
    {1280, 720, 20, scene::noise},
};

// The file of each case, made on first use and kept for the whole run:
// Google Benchmark calls a case several times, and making the largest
// animation takes seconds.
const gif_test::temp_file& animation_file(const animation_spec& spec) {
  static std::map<std::string, gif_test::temp_file> files;
  auto it = files.find(spec.name());
  if (it == files.end()) it = files.emplace(spec.name(), gif_test::temp_file(gifanim_bench::make_animation(spec))).first;
  return it->second;
}

void bm_load_gif(benchmark::State& state, animation_spec spec) {
  const gif_test::temp_file& file = animation_file(spec);
  long loads = 0;
  long allocs = 0;
  for (auto _ : state) {
#ifdef GIFANIM_BENCH_COUNT_ALLOCATIONS
    allocations = 0;
    counting = true;
#endif
    BITMAP* bmp = load_gif(file.path(), nullptr);
#ifdef GIFANIM_BENCH_COUNT_ALLOCATIONS
    counting = false;
    allocs += allocations;
#endif
    state.PauseTiming();
    if (!bmp || gif_frame_count(bmp) != spec.frames) {
      state.SkipWithError("the animation did not load whole");
      destroy_gif(bmp);
      break;
    }
    destroy_gif(bmp);
    ++loads;
    state.ResumeTiming();
  }
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(spec.pixels() * loads), benchmark::Counter::kIsRate);
  if (loads > 0) {
#ifdef GIFANIM_BENCH_COUNT_ALLOCATIONS
    state.counters["allocs/frame"] = static_cast<double>(allocs) / static_cast<double>(loads * spec.frames);
#endif
    std::FILE* f = std::fopen(file.path(), "rb");
    if (f) {
      std::fseek(f, 0, SEEK_END);
      state.SetBytesProcessed(std::ftell(f) * loads);
      std::fclose(f);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Memory bitmaps, blit and save_bmp work under the "none" system driver,
  // without a display; the loader then starts no timer.
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
  set_color_depth(16);

  for (const animation_spec& spec : load_cases) {
    // Rates are per second of the process's CPU time: the decoder's thread
    // and, for large frames, the thread that converts the snapshots beside
    // it; CPU time does not count the waits for a core that other work on
    // the machine causes. A warm-up load goes first: the first frames of a
    // process cost more while the kernel finds their pages.
    benchmark::RegisterBenchmark(("BM_load_gif/" + spec.name()).c_str(), bm_load_gif, spec)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->MinWarmUpTime(0.5)
        ->MinTime(1.0);
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
