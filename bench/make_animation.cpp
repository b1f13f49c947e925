// make_animation: writes one of the benchmark animations to a file, for
// bench/run's measurement of the gifsplit command.
//
//   make_animation 1280x720x200 out.gif     (sprites over a background)
//   make_animation 480x270x100_interlaced out.gif
// Kinds: no suffix, _interlaced, _solid, _noise (see bench_animation.h).
#include <cstdio>
#include <exception>

#include "bench_animation.h"

int main(int argc, char* argv[]) {
  gifanim_bench::animation_spec spec{};
  if (argc != 3 || !gifanim_bench::parse_spec(argv[1], spec)) {
    std::fputs("usage: make_animation WxHxN[_interlaced|_solid|_noise] OUT.gif\n", stderr);
    return 2;
  }
  try {
    gif_test::write_file(argv[2], gifanim_bench::make_animation(spec));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_animation: %s\n", e.what());
    return 1;
  }
  return 0;
}
