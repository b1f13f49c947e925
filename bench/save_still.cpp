// save_still: one picture file (anything load_bitmap() reads) saved as a
// GIF with save_gif_ex(), for bench/run's comparison of the quantizer with
// ffmpeg's and ImageMagick's.
//
//   save_still IN.bmp OUT.gif [dither]
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gifanim.h"

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fputs("usage: save_still IN.bmp OUT.gif [dither]\n", stderr);
    return 2;
  }
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return 1;
  set_color_depth(32);
  set_color_conversion(COLORCONV_TOTAL);
  BITMAP* picture = load_bitmap(argv[1], nullptr);
  if (!picture) {
    std::fprintf(stderr, "save_still: cannot read %s\n", argv[1]);
    return 1;
  }
  const int flags = argc > 3 && std::strcmp(argv[3], "dither") == 0 ? GIF_SAVE_DITHER : 0;
  const int failed = save_gif_ex(argv[2], picture, nullptr, flags);
  destroy_bitmap(picture);
  if (failed) std::fprintf(stderr, "save_still: cannot write %s\n", argv[2]);
  return failed ? 1 : 0;
}
