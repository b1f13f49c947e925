/* game.c: the install test's C program. It uses the installed header and
 * library as a game would and prints what it finds, for install_test.sh to
 * compare:
 *
 *   game ANIMATION.gif STILL.gif
 *
 * prints
 *   gifanim VERSION_STR MAJOR.MINOR.PATCH
 *   animation: N frames, showing frame F, loop count L
 *   still: still image, showing frame -1, loop count -1
 *
 * Built twice: against the shared library with pkg-config, and against the
 * static one from a C-only CMake project (CMakeLists.txt here).
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <gifanim.h>

int main(int argc, char *argv[])
{
   BITMAP *animation, *still;

   if (argc != 3) {
      fprintf(stderr, "usage: %s ANIMATION.gif STILL.gif\n", argv[0]);
      return 2;
   }
   printf("gifanim %s %d.%d.%d\n", GIFANIM_VERSION_STR,
          GIFANIM_VERSION_MAJOR, GIFANIM_VERSION_MINOR, GIFANIM_VERSION_PATCH);

   /* Headless, Allegro's "none" system driver still gives memory bitmaps. */
   if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0 &&
       install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
      fprintf(stderr, "cannot start Allegro: %s\n", allegro_error);
      return 1;
   }
   set_color_depth(32);

   animation = load_gif(argv[1], NULL);
   still = load_gif(argv[2], NULL);
   if (!animation || !still) {
      fprintf(stderr, "a GIF did not load\n");
      return 1;
   }
   /* Manual mode, then back to frame 0: the frame shown stays put until the
    * next gif_update(), however slowly this runs. */
   gif_update();
   gif_rewind(animation);
   printf("animation: %d frames, showing frame %d, loop count %d\n", gif_frame_count(animation),
          gif_current_frame(animation), gif_loop_count(animation));
   printf("still: %s, showing frame %d, loop count %d\n",
          gif_frame_count(still) < 0 ? "still image" : "animation",
          gif_current_frame(still), gif_loop_count(still));

   destroy_gif(still);
   destroy_gif(animation);
   return 0;
}
END_OF_MAIN()
