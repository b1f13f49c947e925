// thread_loads: loads on two threads at once against the same loads on
// one thread. Each turn times 2 x LOADS loads of GIF on one thread, then
// LOADS loads on each of two threads started together (every load
// destroyed before the next), and prints the two wall times in seconds and
// their ratio, two threads / one thread:
//
//   one_thread two_threads ratio
//
//   thread_loads GIF LOADS TURNS
#include <allegro.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "gifanim.h"

namespace {

std::atomic<int> failures{0};

void load_many(const char* file, int loads) {
  for (int i = 0; i < loads; ++i) {
    BITMAP* bmp = load_gif(file, nullptr);
    if (!bmp) ++failures;
    destroy_gif(bmp);
  }
}

template <typename F>
double seconds(F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fputs("usage: thread_loads GIF LOADS TURNS\n", stderr);
    return 2;
  }
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
  set_color_depth(16);
  const char* file = argv[1];
  const int loads = std::atoi(argv[2]);
  const int turns = std::atoi(argv[3]);
  load_many(file, 1);  // warm-up
  for (int t = 0; t < turns; ++t) {
    const double one = seconds([&] { load_many(file, 2 * loads); });
    const double two = seconds([&] {
      std::thread a(load_many, file, loads), b(load_many, file, loads);
      a.join();
      b.join();
    });
    std::printf("%.4f %.4f %.4f\n", one, two, two / one);
  }
  if (failures.load() != 0) {
    std::fprintf(stderr, "thread_loads: %d loads failed\n", failures.load());
    return 1;
  }
  return 0;
}
END_OF_MAIN()
