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
 *   memory: N frames; packfile: N frames, then end of file; load_bitmap: W x H
 *
 * The last line loads the animation again from a block of memory and from
 * an open packfile (which must stand at its end afterwards: the GIF fills
 * the file), and the still image through load_bitmap() after gifanim_init().
 *
 * Built twice: against the shared library with pkg-config, and against the
 * static one from a C-only CMake project (CMakeLists.txt here).
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <gifanim.h>

/* The whole file in a block of malloc'ed memory; NULL if it cannot be read. */
static void *read_file(const char *name, long *size)
{
   FILE *f = fopen(name, "rb");
   void *data = NULL;

   if (!f)
      return NULL;
   if (fseek(f, 0, SEEK_END) == 0 && (*size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
      data = malloc(*size);
      if (data && fread(data, 1, *size, f) != (size_t)*size) {
         free(data);
         data = NULL;
      }
   }
   fclose(f);
   return data;
}

/* The animation from memory and from an open packfile, the still image
 * through load_bitmap(); 0 when all three load. */
static int load_other_ways(const char *animation_name, const char *still_name)
{
   BITMAP *from_memory, *from_packfile, *through_load_bitmap;
   PACKFILE *f;
   void *data;
   long size = 0;
   int at_end;

   data = read_file(animation_name, &size);
   if (!data)
      return 1;
   from_memory = load_memory_gif(data, (int)size, NULL);
   free(data);

   f = pack_fopen(animation_name, F_READ);
   if (!f) {
      destroy_gif(from_memory);
      return 1;
   }
   from_packfile = load_gif_pf(f, NULL);
   at_end = pack_getc(f) == EOF;
   pack_fclose(f);   /* load_gif_pf() leaves the packfile to its caller */

   through_load_bitmap = gifanim_init() == 0 ? load_bitmap(still_name, NULL) : NULL;
   if (from_memory && from_packfile && through_load_bitmap)
      printf("memory: %d frames; packfile: %d frames, then %s; load_bitmap: %d x %d\n",
             gif_frame_count(from_memory), gif_frame_count(from_packfile),
             at_end ? "end of file" : "more bytes", through_load_bitmap->w, through_load_bitmap->h);
   destroy_gif(through_load_bitmap);
   destroy_gif(from_packfile);
   destroy_gif(from_memory);
   return from_memory && from_packfile && through_load_bitmap ? 0 : 1;
}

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

   if (load_other_ways(argv[1], argv[2]) != 0) {
      fprintf(stderr, "a GIF did not load from memory, a packfile or load_bitmap()\n");
      return 1;
   }
   return 0;
}
END_OF_MAIN()
