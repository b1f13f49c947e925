// load5_timer: the wall time of one load of a GIF through the Allegro 5
// add-on, in milliseconds, in a fresh process or after a warm-up load; the
// Allegro 5 side of bench/run's comparison with load_timer (the Allegro 4
// library at 32 bits), each run in a process of its own.
//
//   load5_timer KIND GIF BITMAPS LOADS
//
// KIND: "animation" (al_load_gif_animation: every frame a bitmap) or
// "bitmap" (al_load_bitmap: the first frame; any file Allegro 5 reads,
// so a PNG too once the image add-on is set up, which this program does
// before the GIF add-on so that ".gif" stays the add-on's). BITMAPS:
// "memory" (memory bitmaps, no display) or "video" (a display is made,
// and the bitmaps are its). LOADS 0: the time of the process's first load;
// LOADS N > 0: one warm-up load, then N loads, each destroyed before the
// next; the median of the N.
#include <allegro5/allegro.h>
#include <allegro5/allegro_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gifanim5.h"

namespace {

bool animation = false;

double timed_load(const char* file) {
  const auto start = std::chrono::steady_clock::now();
  ALLEGRO_GIF_ANIMATION* anim = nullptr;
  ALLEGRO_BITMAP* bmp = nullptr;
  if (animation) {
    anim = al_load_gif_animation(file);
  } else {
    bmp = al_load_bitmap(file);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!anim && !bmp) {
    std::fprintf(stderr, "load5_timer: %s does not load: %s\n", file, al_get_gif_error());
    std::exit(1);
  }
  al_destroy_gif_animation(anim);
  if (bmp) al_destroy_bitmap(bmp);
  return ms;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 5 || (std::strcmp(argv[1], "animation") != 0 && std::strcmp(argv[1], "bitmap") != 0) ||
      (std::strcmp(argv[3], "memory") != 0 && std::strcmp(argv[3], "video") != 0)) {
    std::fputs("usage: load5_timer animation|bitmap GIF memory|video LOADS\n", stderr);
    return 2;
  }
  animation = std::strcmp(argv[1], "animation") == 0;
  if (!al_init() || !al_init_image_addon() || !al_init_gifanim_addon()) {
    std::fputs("load5_timer: cannot start Allegro 5 and its add-ons\n", stderr);
    return 1;
  }
  ALLEGRO_DISPLAY* display = nullptr;
  if (std::strcmp(argv[3], "video") == 0) {
    display = al_create_display(320, 200);
    if (!display) {
      std::fputs("load5_timer: no display for video bitmaps\n", stderr);
      return 1;
    }
    al_set_new_bitmap_flags(ALLEGRO_VIDEO_BITMAP);
  } else {
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  }
  const int loads = std::atoi(argv[4]);
  if (loads <= 0) {
    std::printf("%.3f\n", timed_load(argv[2]));
  } else {
    timed_load(argv[2]);
    std::vector<double> times;
    for (int i = 0; i < loads; ++i) times.push_back(timed_load(argv[2]));
    std::sort(times.begin(), times.end());
    std::printf("%.3f\n", times[times.size() / 2]);
  }
  if (display) al_destroy_display(display);
  return 0;
}
