/* game5.c: the install test's program for the Allegro 5 add-on. It uses the
 * installed gifanim5 header and library as a game would, headless (memory
 * bitmaps, no display), and prints what it finds for install_test.sh to
 * compare:
 *
 *   game5 SAMPLE.gif
 *
 * where SAMPLE.gif is examples/sample.gif (a 64x48 scene, 10 frames);
 * prints
 *   gifanim5 MAJOR.MINOR.PATCH
 *   load_bitmap: 64 x 48, pixels as drawn
 *   animation: 10 frames, delays 8 8 8 8 8 8 8 8 8 40, loop count 0
 *
 * al_load_bitmap() goes through the loader that al_init_gifanim_addon()
 * registers; its corners, the sun and a sky pixel must have the scene's
 * colours, opaque. Any failure prints why and exits 1.
 *
 * Built with pkg-config against the shared library, and as a C project
 * through the CMake package (CMakeLists.txt here).
 */
#include <stdio.h>

#include <allegro5/allegro.h>
#include <gifanim5.h>

/* A pixel of examples/sample.gif's first frame and the colour it has. */
typedef struct EXPECTED_PIXEL {
   int x, y;
   unsigned char r, g, b;
} EXPECTED_PIXEL;

static const EXPECTED_PIXEL expected[] = {
   {0, 0, 96, 160, 224},     /* the high sky */
   {0, 30, 168, 208, 248},   /* the low sky */
   {53, 9, 255, 224, 64},    /* the sun's centre */
   {63, 47, 136, 96, 56},    /* soil */
};

static int check_pixels(ALLEGRO_BITMAP *bmp)
{
   size_t i;
   for (i = 0; i < sizeof expected / sizeof expected[0]; i++) {
      unsigned char r, g, b, a;
      al_unmap_rgba(al_get_pixel(bmp, expected[i].x, expected[i].y), &r, &g, &b, &a);
      if (r != expected[i].r || g != expected[i].g || b != expected[i].b || a != 255) {
         printf("pixel (%d, %d) is %d,%d,%d,%d, not %d,%d,%d,255\n", expected[i].x, expected[i].y,
                r, g, b, a, expected[i].r, expected[i].g, expected[i].b);
         return 0;
      }
   }
   return 1;
}

int main(int argc, char *argv[])
{
   ALLEGRO_BITMAP *bmp;
   ALLEGRO_GIF_ANIMATION *anim;
   uint32_t version;
   int i, count, ok;

   if (argc != 2) {
      fprintf(stderr, "usage: %s SAMPLE.gif\n", argv[0]);
      return 2;
   }
   if (!al_init() || !al_init_gifanim_addon()) {
      printf("cannot start Allegro 5 and the add-on\n");
      return 1;
   }
   version = al_get_gifanim_version();
   printf("gifanim5 %u.%u.%u\n", (unsigned)(version >> 24), (unsigned)(version >> 16 & 255),
          (unsigned)(version >> 8 & 255));

   /* Memory bitmaps: a game without a display yet, or a tool. */
   al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
   bmp = al_load_bitmap(argv[1]);
   if (!bmp) {
      printf("al_load_bitmap: %s does not load: %s\n", argv[1], al_get_gif_error());
      return 1;
   }
   printf("load_bitmap: %d x %d", al_get_bitmap_width(bmp), al_get_bitmap_height(bmp));
   ok = check_pixels(bmp);
   printf("%s\n", ok ? ", pixels as drawn" : "");
   al_destroy_bitmap(bmp);
   if (!ok)
      return 1;

   anim = al_load_gif_animation(argv[1]);
   if (!anim) {
      printf("al_load_gif_animation: %s does not load: %s\n", argv[1], al_get_gif_error());
      return 1;
   }
   count = al_get_gif_frame_count(anim);
   printf("animation: %d frames, delays", count);
   for (i = 0; i < count; i++)
      printf(" %d", al_get_gif_frame_delay(anim, i));
   printf(", loop count %d\n", al_get_gif_loop_count(anim));
   al_destroy_gif_animation(anim);
   al_shutdown_gifanim_addon();
   return 0;
}
