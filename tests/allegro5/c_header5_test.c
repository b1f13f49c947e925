/* c_header5_test.c: the add-on's public header compiled as C.
 *
 * Takes the address of every public function of the add-on's reading half
 * (so each must be declared with C linkage and exported by the shared
 * library) and checks the calls that are safe before Allegro starts: the
 * add-on does not initialise, nothing loads or opens, each query answers
 * for NULL, and al_get_gif_error() says why.
 */
#include <stdio.h>
#include <string.h>

#include "gifanim5.h"

int main(void)
{
   void *functions[] = {
      (void *)al_init_gifanim_addon, (void *)al_is_gifanim_addon_initialized,
      (void *)al_shutdown_gifanim_addon, (void *)al_get_gifanim_version, (void *)al_get_gif_error,
      (void *)al_load_gif_animation, (void *)al_load_gif_animation_f, (void *)al_load_gif_animation_memory,
      (void *)al_destroy_gif_animation, (void *)al_get_gif_animation_width, (void *)al_get_gif_animation_height,
      (void *)al_get_gif_frame_count, (void *)al_get_gif_frame, (void *)al_get_gif_frame_delay,
      (void *)al_get_gif_frame_duration, (void *)al_get_gif_loop_count, (void *)al_set_gif_animation_plays,
      (void *)al_get_gif_animation_length, (void *)al_get_gif_frame_index_at, (void *)al_get_gif_frame_at,
      (void *)al_is_gif_animation_finished, (void *)al_open_gif_reader, (void *)al_open_gif_reader_f,
      (void *)al_open_gif_reader_memory, (void *)al_close_gif_reader, (void *)al_get_gif_reader_width,
      (void *)al_get_gif_reader_height, (void *)al_get_gif_reader_frame_count,
      (void *)al_get_gif_reader_frame_delay, (void *)al_get_gif_reader_loop_count, (void *)al_read_gif_frame,
      (void *)al_get_gif_reader_position, (void *)al_rewind_gif_reader,
   };
   size_t i;
   int failures = 0;
   const char *not_started = "Allegro has not been started (al_init)";

   for (i = 0; i < sizeof functions / sizeof functions[0]; ++i) {
      if (!functions[i]) { printf("FAIL: function %u has no address\n", (unsigned)i); ++failures; }
   }
   if (strcmp(al_get_gif_error(), "") != 0) { puts("FAIL: an error before any failure"); ++failures; }
   if (al_init_gifanim_addon() || al_is_gifanim_addon_initialized()) {
      puts("FAIL: the add-on initialised before al_init()"); ++failures;
   }
   if (strcmp(al_get_gif_error(), not_started) != 0) { printf("FAIL: error '%s'\n", al_get_gif_error()); ++failures; }
   if (al_load_gif_animation_memory("GIF89a", 6) || al_open_gif_reader_memory("GIF89a", 6)) {
      puts("FAIL: loaded before al_init()"); ++failures;
   }
   if (strcmp(al_get_gif_error(), not_started) != 0) { printf("FAIL: error '%s'\n", al_get_gif_error()); ++failures; }
   if (al_get_gif_frame_count(NULL) != 0 || al_get_gif_frame(NULL, 0) || al_get_gif_reader_frame_count(NULL) != -1) {
      puts("FAIL: a query of NULL"); ++failures;
   }
   al_destroy_gif_animation(NULL);
   al_close_gif_reader(NULL);
   al_shutdown_gifanim_addon();
   if ((al_get_gifanim_version() & 0xFFu) != 0) { puts("FAIL: version's low byte"); ++failures; }
   return failures ? 1 : 0;
}
