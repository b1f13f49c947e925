// animation_standin.cpp: the accessors of the stand-in animation (see
// animation_standin.h).
#include "animation_standin.h"

// A null animation reads as 0 wide and 0 high, as does its frame count below.
int al_get_gif_animation_width(const ALLEGRO_GIF_ANIMATION* anim) { return anim ? anim->width : 0; }
int al_get_gif_animation_height(const ALLEGRO_GIF_ANIMATION* anim) { return anim ? anim->height : 0; }
int al_get_gif_frame_count(const ALLEGRO_GIF_ANIMATION* anim) { return anim ? static_cast<int>(anim->frames.size()) : 0; }
// A null animation reports -1, the same value a default-built one holds.
int al_get_gif_loop_count(const ALLEGRO_GIF_ANIMATION* anim) { return anim ? anim->loop_count : -1; }
ALLEGRO_BITMAP* al_get_gif_frame(const ALLEGRO_GIF_ANIMATION* anim, int index) {
  // The range check runs before the cast to size_t, so a negative index never wraps into a huge
  // one; out of range gives nullptr.
  return anim && index >= 0 && index < al_get_gif_frame_count(anim) ? anim->frames[static_cast<std::size_t>(index)] : nullptr;
}
int al_get_gif_frame_delay(const ALLEGRO_GIF_ANIMATION* anim, int index) {
  // Bounded by the frame count as above; an index outside 0 to count-1 gives -1.
  return anim && index >= 0 && index < al_get_gif_frame_count(anim) ? anim->delays[static_cast<std::size_t>(index)] : -1;
}
