// bomb_refusal: how fast and in how little memory a decompression bomb is
// refused, with the default frame memory limit (half of the physical
// memory).
//
//   bomb_refusal
//
// The bomb: a GIF of about 1.9 KB whose logical screen is 16384 x 16384 and
// which holds 100 images of 1 x 1: at 16 bits its frames would take 50 GiB.
// It is loaded by name (load_gif) and from memory (load_memory_gif), where
// the loader counts the images before it makes the canvas or any frame.
// Prints, for each, the result and the CPU and wall time of the call, then
// the process's peak resident memory; targets: under a second and under
// 100 MB.
#include <allegro.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "gif_writer.h"
#include "gifanim.h"
#include "loaded_gif.h"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `load` once and prints what it gave and what it took.
template <typename Load>
void measure(const char* name, Load load) {
  const double cpu = cpu_seconds();
  const auto wall = std::chrono::steady_clock::now();
  gif_test::gif_ptr result(load());
  const double cpu_taken = cpu_seconds() - cpu;
  const double wall_taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  std::printf("%-16s %-8s cpu %8.3f ms   wall %8.3f ms\n", name, result ? "LOADED" : "refused", cpu_taken * 1e3,
              wall_taken * 1e3);
}

}  // namespace

int main() {
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return 1;
  set_color_depth(16);

  gif_test::gif_writer w;
  w.screen(16384, 16384).global_colours(gif_test::distinct_palette(128));
  for (int i = 0; i < 100; ++i) w.add(gif_test::image(1, 1, "1"));
  const gif_test::bytes bomb = w.build();
  gif_test::temp_file file(bomb);

  std::printf("bomb: %zu bytes, screen 16384 x 16384, 100 images of 1 x 1; frames at 16 bits: %.1f GiB; "
              "frame memory limit: %.1f GiB\n",
              bomb.size(), 100.0 * 16384 * 16384 * 2 / (1u << 30),
              static_cast<double>(gif_frame_memory_limit()) / (1u << 30));
  measure("load_gif", [&] { return load_gif(file.path(), nullptr); });
  measure("load_memory_gif", [&] { return load_memory_gif(bomb.data(), static_cast<int>(bomb.size()), nullptr); });

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory of the process: %.1f MiB (targets: refused in under 1 s, under 100 MB)\n",
              static_cast<double>(usage.ru_maxrss) / 1024);
  return 0;
}
