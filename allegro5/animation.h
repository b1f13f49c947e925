// animation.h: what an ALLEGRO_GIF_ANIMATION holds (private; for the
// animation's functions, the animation saver and tests).
//
// Every frame as a bitmap of the logical screen's size, made under the
// new-bitmap flags and format of the thread that loaded it; the file's
// delays and loop count; and the timing that answers which frame shows
// when (play_timing.h). The frames go with the animation.
#ifndef GIFANIM5_ANIMATION_H
#define GIFANIM5_ANIMATION_H

#include <cstdint>
#include <vector>

#include "bitmap_ptr.h"
#include "gifanim5.h"
#include "play_timing.h"

struct ALLEGRO_GIF_ANIMATION {
  // Takes the frames; the timing plays the file's loop count. Throws
  // std::bad_alloc.
  ALLEGRO_GIF_ANIMATION(int width, int height, std::vector<gifanim::bitmap_ptr> frame_bitmaps,
                        std::vector<std::uint16_t> frame_delays, int loops)
      : w(width),
        h(height),
        frames(std::move(frame_bitmaps)),
        delays(std::move(frame_delays)),
        loop_count(loops),
        timing(delays) {
    timing.set_plays(gifanim::plays_from_loop_count(loop_count));
  }

  int w;
  int h;
  std::vector<gifanim::bitmap_ptr> frames;
  std::vector<std::uint16_t> delays;  // hundredths of a second, as the file gives them
  int loop_count;                     // 0 for ever, 1 to 65535, -1 none
  gifanim::play_timing timing;
};

#endif
