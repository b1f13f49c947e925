// frames.cpp: prints the size, the frame count and the frame delays of a
// GIF, using the gifanim library from C++; the same output as frames.c.
//
//   frames_cpp FILE.gif
//
// Build against an installed library with CMake (see CMakeLists.txt):
//   find_package(gifanim REQUIRED)
//   target_link_libraries(frames_cpp PRIVATE gifanim::gifanim)
#include <gifanim.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Owns a loaded GIF: destroy_gif() releases an animation with its frames,
// and a plain bitmap as destroy_bitmap() would.
struct gif_deleter {
  void operator()(BITMAP* bmp) const { destroy_gif(bmp); }
};
using gif_ptr = std::unique_ptr<BITMAP, gif_deleter>;

// Without a display the autodetected system drivers fail; Allegro's "none"
// driver still gives memory bitmaps, which is all a load needs.
bool start_allegro() {
  return install_allegro(SYSTEM_AUTODETECT, &errno, std::atexit) == 0 ||
         install_allegro(SYSTEM_NONE, &errno, std::atexit) == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.gif\n", argv[0]);
    return 2;
  }
  if (!start_allegro()) {
    std::fprintf(stderr, "cannot start Allegro: %s\n", allegro_error);
    return 1;
  }
  set_color_depth(32);  // frames are converted to this depth as they load

  const gif_ptr gif(load_gif(argv[1], nullptr));
  if (!gif) {
    std::fprintf(stderr, "%s: not a GIF that loads\n", argv[1]);
    return 1;
  }

  const int count = gif_frame_count(gif.get());
  if (count < 0) {
    std::printf("%s: %dx%d, still image\n", argv[1], gif->w, gif->h);
    return 0;
  }
  std::vector<int> delays(static_cast<std::size_t>(count));
  gif_frame_delays(gif.get(), delays.data());
  std::printf("%s: %dx%d, %d frames\n", argv[1], gif->w, gif->h, count);
  std::printf("delays:");
  for (int delay : delays) std::printf(" %d", delay);
  std::printf("\n");
  return 0;
}
END_OF_MAIN()
