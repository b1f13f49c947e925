// load_timer: the wall time of load_gif() on one GIF, in milliseconds, at
// a colour depth, in a fresh process or after a warm-up load. Written
// against the public header alone, so that bench/run builds it against an
// earlier version of the library too and times the two in turns.
//
//   load_timer GIF DEPTH LOADS
//
// LOADS 0: the time of the process's first load (a fresh process: its
// memory comes from the kernel afresh). LOADS N > 0: one warm-up load, then
// N loads, each destroyed before the next; the median of the N.
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gifanim.h"

namespace {

double timed_load(const char* file) {
  const auto start = std::chrono::steady_clock::now();
  BITMAP* bmp = load_gif(file, nullptr);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!bmp) {
    std::fprintf(stderr, "load_timer: %s does not load\n", file);
    std::exit(1);
  }
  destroy_gif(bmp);
  return ms;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fputs("usage: load_timer GIF DEPTH LOADS\n", stderr);
    return 2;
  }
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
  set_color_depth(std::atoi(argv[2]));
  const int loads = std::atoi(argv[3]);
  if (loads <= 0) {
    std::printf("%.3f\n", timed_load(argv[1]));
    return 0;
  }
  timed_load(argv[1]);
  std::vector<double> times;
  for (int i = 0; i < loads; ++i) times.push_back(timed_load(argv[1]));
  std::sort(times.begin(), times.end());
  std::printf("%.3f\n", times[times.size() / 2]);
  return 0;
}
END_OF_MAIN()
