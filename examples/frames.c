/* frames.c: prints the size, the frame count and the frame delays of a GIF,
 * using the gifanim library from C.
 *
 *   frames FILE.gif
 *
 * prints, for an animation,
 *   FILE.gif: 64x48, 3 frames
 *   delays: 10 10 50
 * and for a GIF with a single image
 *   FILE.gif: 64x48, still image
 *
 * Build against an installed library with pkg-config (see Makefile):
 *   cc frames.c $(pkg-config --cflags --libs gifanim) -o frames
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <gifanim.h>

int main(int argc, char *argv[])
{
   BITMAP *gif;
   int count;

   if (argc != 2) {
      fprintf(stderr, "usage: %s FILE.gif\n", argv[0]);
      return 2;
   }

   /* Without a display the autodetected system drivers fail; Allegro's
    * "none" driver still gives memory bitmaps, which is all a load needs. */
   if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0 &&
       install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
      fprintf(stderr, "cannot start Allegro: %s\n", allegro_error);
      return 1;
   }
   /* Frames are converted to this depth as they load. */
   set_color_depth(32);

   gif = load_gif(argv[1], NULL);
   if (!gif) {
      fprintf(stderr, "%s: not a GIF that loads\n", argv[1]);
      return 1;
   }

   count = gif_frame_count(gif);
   if (count < 0) {
      printf("%s: %dx%d, still image\n", argv[1], gif->w, gif->h);
   }
   else {
      int *delays = malloc(sizeof(int) * (size_t)count);
      int i;
      if (!delays || !gif_frame_delays(gif, delays)) {
         fprintf(stderr, "out of memory\n");
         free(delays);
         destroy_gif(gif);
         return 1;
      }
      printf("%s: %dx%d, %d frames\n", argv[1], gif->w, gif->h, count);
      printf("delays:");
      for (i = 0; i < count; i++)
         printf(" %d", delays[i]);
      printf("\n");
      free(delays);
   }

   /* destroy_gif() frees an animation and a plain bitmap alike. */
   destroy_gif(gif);
   return 0;
}
END_OF_MAIN()
