// save_bmp_floor: writes one 16-bit W x H memory bitmap N times with
// save_bmp, as DIR/floor0.bmp, DIR/floor1.bmp, ... and does nothing else.
// Its run time is the least that any command needs which writes N frames
// of that size with save_bmp; bench/run sets gifsplit against it.
//
//   save_bmp_floor N W H DIR
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char* argv[]) {
  if (argc != 5) {
    std::fputs("usage: save_bmp_floor N W H DIR\n", stderr);
    return 2;
  }
  const int n = std::atoi(argv[1]);
  const int w = std::atoi(argv[2]);
  const int h = std::atoi(argv[3]);
  const std::string dir = argv[4];
  if (n < 1 || w < 1 || h < 1) return 2;

  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
  set_color_depth(16);
  BITMAP* frame = create_bitmap_ex(16, w, h);
  if (!frame) return 1;
  // A gradient, so the file holds more than one colour.
  for (int y = 0; y < h; ++y) {
    unsigned short* row = reinterpret_cast<unsigned short*>(frame->line[y]);
    for (int x = 0; x < w; ++x) row[x] = static_cast<unsigned short>(x * 31 + y * 17);
  }
  int failed = 0;
  for (int i = 0; i < n; ++i) {
    const std::string name = dir + "/floor" + std::to_string(i) + ".bmp";
    if (save_bmp(name.c_str(), frame, nullptr) != 0) ++failed;
  }
  destroy_bitmap(frame);
  if (failed) std::fprintf(stderr, "save_bmp_floor: %d saves failed\n", failed);
  return failed ? 1 : 0;
}
END_OF_MAIN()
