// animation_standin.h: an ALLEGRO_GIF_ANIMATION of bitmaps the test
// gives, for the tests of al_save_gif_animation() until the add-on's own
// animations are linked with them. Only the public accessors that the
// saver uses are given.
#ifndef GIFANIM_TESTS_ALLEGRO5_ANIMATION_STANDIN_H
#define GIFANIM_TESTS_ALLEGRO5_ANIMATION_STANDIN_H

#include <memory>
#include <vector>

#include "gifanim5.h"

struct ALLEGRO_GIF_ANIMATION {
  int width = 0, height = 0, loop_count = -1;
  std::vector<ALLEGRO_BITMAP*> frames;  // the test's
  std::vector<int> delays;
};

#endif
