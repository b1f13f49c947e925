/* game.c: the install test's C program. It uses the installed header and
 * library as a game would and prints what it finds, for install_test.sh to
 * compare:
 *
 *   game ANIMATION.gif STILL.gif
 *
 * prints
 *   gifanim VERSION_STR MAJOR.MINOR.PATCH
 *   animation: N frames
 *   still: still image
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
   printf("animation: %d frames\n", gif_frame_count(animation));
   printf("still: %s\n", gif_frame_count(still) < 0 ? "still image" : "animation");

   destroy_gif(still);
   destroy_gif(animation);
   return 0;
}
END_OF_MAIN()
