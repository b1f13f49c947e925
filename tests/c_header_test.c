/* c_header_test.c: the public header compiled as C.
 *
 * Takes the address of every public function (so each must be declared
 * with C linkage and exported by the shared library) and checks the calls
 * that are safe before Allegro starts: each answers for a null bitmap (and
 * a null reader or writer), a reader does not open before Allegro starts,
 * the frame memory limit can be set and read, and gif_error() says why.
 * The version macros must agree with each other and with the version the
 * build gave the package (GIFANIM_PROJECT_VERSION, set by the build).
 */
#include <stdio.h>
#include <string.h>

#include "gifanim.h"

/* Assigns each public function to a pointer of its expected type, so a declaration whose signature
   differs draws a compiler diagnostic, and a name missing from the library fails at link time.
   Each check then runs through the CHECK macro, which counts passes and failures and prints the
   text of each failing condition. The calls fall into groups: the results for null bitmaps,
   writers and readers; a memory reader opened while Allegro is not installed; the version macros;
   and the frame memory limit. The process exit status reports whether any check failed. */
typedef BITMAP *(*loader_fn)(AL_CONST char *, RGB *);

int main(void)
{
   /* The four loaders share one signature, so one array of loader_fn holds them all and the loop
      below checks each entry. */
   loader_fn loaders[] = { load_gif, load_gif_video, load_gif_system, load_bitmap_gif };
   int (*frame_count)(BITMAP *) = gif_frame_count;
   int (*frame_delays)(BITMAP *, int *) = gif_frame_delays;
   BITMAP *(*copy_frame)(BITMAP *, int) = gif_copy_frame;
   int (*finished)(BITMAP *) = gif_finished;
   int (*current_frame)(BITMAP *) = gif_current_frame;
   int (*loop_count)(BITMAP *) = gif_loop_count;
   void (*rewind_fn)(BITMAP *) = gif_rewind;
   void (*pause)(BITMAP *) = gif_pause;
   void (*resume)(BITMAP *) = gif_resume;
   int (*paused)(BITMAP *) = gif_paused;
   int (*seek)(BITMAP *, int) = gif_seek;
   void (*set_loops)(BITMAP *, int) = gif_set_loops;
   const char *(*error)(void) = gif_error;
   void (*update)(void) = gif_update;
   void (*destroy)(BITMAP *) = destroy_gif;
   BITMAP *(*load_pf)(PACKFILE *, RGB *) = load_gif_pf;
   BITMAP *(*load_memory)(AL_CONST void *, int, RGB *) = load_memory_gif;
   int (*register_type)(void) = register_gif_file_type;
   int (*register_object)(void) = register_gif_datafile_object;
   int (*init)(void) = gifanim_init;
   void (*set_limit)(size_t) = gif_set_frame_memory_limit;
   size_t (*limit)(void) = gif_frame_memory_limit;
   int (*save)(AL_CONST char *, BITMAP *, AL_CONST RGB *) = save_gif;
   int (*save_ex)(AL_CONST char *, BITMAP *, AL_CONST RGB *, int) = save_gif_ex;
   int (*save_pf)(PACKFILE *, BITMAP *, AL_CONST RGB *) = save_gif_pf;
   int (*save_pf_ex)(PACKFILE *, BITMAP *, AL_CONST RGB *, int) = save_gif_pf_ex;
   void *(*save_memory)(BITMAP *, AL_CONST RGB *, int, int *) = save_memory_gif;
   GIF_WRITER *(*open_writer)(AL_CONST char *, int, int, int, int) = open_gif_writer;
   GIF_WRITER *(*open_writer_pf)(PACKFILE *, int, int, int, int) = open_gif_writer_pf;
   int (*add_frame)(GIF_WRITER *, BITMAP *, AL_CONST RGB *, int) = gif_writer_add_frame;
   int (*close_writer)(GIF_WRITER *) = close_gif_writer;
   int (*save_animation)(AL_CONST char *, BITMAP *, AL_CONST RGB *) = save_gif_animation;
   int (*save_animation_pf)(PACKFILE *, BITMAP *, AL_CONST RGB *) = save_gif_animation_pf;
   GIF_READER *(*open_reader)(AL_CONST char *) = open_gif_reader;
   GIF_READER *(*open_reader_pf)(PACKFILE *) = open_gif_reader_pf;
   GIF_READER *(*open_memory_reader)(AL_CONST void *, int) = open_memory_gif_reader;
   void (*close_reader)(GIF_READER *) = close_gif_reader;
   int (*reader_frame_count)(GIF_READER *) = gif_reader_frame_count;
   int (*reader_frame_delays)(GIF_READER *, int *) = gif_reader_frame_delays;
   int (*reader_loop_count)(GIF_READER *) = gif_reader_loop_count;
   int (*reader_width)(GIF_READER *) = gif_reader_width;
   int (*reader_height)(GIF_READER *) = gif_reader_height;
   int (*reader_frame_index)(GIF_READER *) = gif_reader_frame_index;
   BITMAP *(*reader_next_frame)(GIF_READER *, BITMAP *, RGB *, int *) = gif_reader_next_frame;
   int (*reader_rewind)(GIF_READER *) = gif_reader_rewind;
   static const unsigned char tiny_gif[] = "GIF89a\1\0\1\0\0\0\0,\0\0\0\0\1\0\1\0\0\2\2D\1\0;";
   const int flags = GIF_SAVE_TRANSPARENT | GIF_SAVE_DITHER;
   const int kinds[] = { GIF_MEMORY_BITMAP, GIF_VIDEO_BITMAP, GIF_SYSTEM_BITMAP };
   /* Both slots start at -7 so the checks below can tell that a call given a null bitmap or reader
      wrote nothing into the array. */
   int delays[2] = { -7, -7 };
   int passed = 0, failed = 0;
   unsigned i;

/* The do/while(0) wrapper makes CHECK a single statement, so it can stand as the unbraced body of
   the for loop below; #cond turns the condition into the printed text. */
#define CHECK(cond) \
   do { if (cond) passed++; else { failed++; printf("failed: %s\n", #cond); } } while (0)

   for (i = 0; i < sizeof loaders / sizeof loaders[0]; i++)
      CHECK(loaders[i] != NULL);
   CHECK(frame_count && frame_delays && copy_frame && finished && current_frame && loop_count &&
         rewind_fn && update && destroy);
   CHECK(pause && resume && paused && seek && set_loops);
   CHECK(error != NULL && strcmp(error(), "") == 0);  /* no failure yet */
   CHECK(GIF_LOOPS_FROM_FILE < 0);  /* no count of plays */
   /* The three bitmap kinds must keep exactly the values 0, 1 and 2. */
   CHECK(kinds[0] == 0 && kinds[1] == 1 && kinds[2] == 2);
   CHECK(load_pf && load_memory && register_type && register_object && init);
   CHECK(DAT_GIF == DAT_ID('G', 'I', 'F', ' '));
   CHECK(save && save_ex && save_pf && save_pf_ex && save_memory && open_writer && open_writer_pf &&
         add_frame && close_writer && save_animation && save_animation_pf);
   CHECK(flags == 3);
   CHECK(open_reader && open_reader_pf && open_memory_reader && close_reader && reader_frame_count &&
         reader_frame_delays && reader_loop_count && reader_width && reader_height && reader_frame_index &&
         reader_next_frame && reader_rewind);

   {
      /* Initialising a static char array from the macro compiles only when GIFANIM_VERSION_STR
         expands to a string literal. */
      static const char version[] = GIFANIM_VERSION_STR;  /* a string literal */
      char parts[40];
      /* Three ints with two dots fit easily in 40 chars; the string built from the numeric macros
         must match the string macro exactly. */
      sprintf(parts, "%d.%d.%d", GIFANIM_VERSION_MAJOR, GIFANIM_VERSION_MINOR,
              GIFANIM_VERSION_PATCH);
      CHECK(strcmp(version, parts) == 0);
      CHECK(strcmp(version, GIFANIM_PROJECT_VERSION) == 0);
#if !(GIFANIM_VERSION_MAJOR >= 1)  /* usable in #if */
      CHECK(0);
#endif
   }

   CHECK(frame_count(NULL) == -1);
   CHECK(frame_delays(NULL, delays) == 0 && delays[0] == -7 && delays[1] == -7);
   CHECK(copy_frame(NULL, 0) == NULL);
   CHECK(finished(NULL) == 1);
   CHECK(current_frame(NULL) == -1);
   CHECK(loop_count(NULL) == -1);
   /* These calls return nothing, so there is no result to check; the program only needs to get
      through each of them with a null argument. */
   rewind_fn(NULL);
   pause(NULL);
   resume(NULL);
   CHECK(paused(NULL) == 0);
   CHECK(seek(NULL, 0) != 0);
   set_loops(NULL, GIF_LOOPS_FROM_FILE);
   destroy(NULL);
   {
      /* size starts at 5 so the check on save_memory can see that the call set it to 0 on failure. */
      int size = 5;
      CHECK(save("x.gif", NULL, NULL) != 0);
      CHECK(save_pf(NULL, NULL, NULL) != 0);
      CHECK(save_memory(NULL, NULL, 0, &size) == NULL && size == 0);
      CHECK(open_writer(NULL, 1, 1, 0, 0) == NULL);
      CHECK(add_frame(NULL, NULL, NULL, 0) == -1);
      CHECK(close_writer(NULL) == -1);
      CHECK(save_animation("x.gif", NULL, NULL) != 0);
   }
   {
      /* Subtracting 1 from sizeof leaves out the literal's terminating NUL. Allegro is never
         installed in this program, so the open must fail, and gif_error() must then mention
         Allegro. */
      CHECK(open_memory_reader(tiny_gif, (int)sizeof tiny_gif - 1) == NULL);  /* Allegro not started */
      CHECK(strstr(error(), "Allegro") != NULL);
      CHECK(open_reader_pf(NULL) == NULL);
      CHECK(reader_frame_count(NULL) == -1 && reader_frame_delays(NULL, delays) == 0 && delays[0] == -7);
      CHECK(reader_loop_count(NULL) == -1 && reader_width(NULL) == -1 && reader_height(NULL) == -1);
      CHECK(reader_frame_index(NULL) == -1 && reader_next_frame(NULL, NULL, NULL, NULL) == NULL);
      CHECK(reader_rewind(NULL) == -1);
      close_reader(NULL);
   }

   /* The frame memory limit: the default is half of the physical memory;
      0 restores it. */
   {
      /* The default is read before any change, so the check after set_limit(0) can confirm that 0
         brings back that same value rather than storing 0. */
      size_t fallback = limit();
      CHECK(fallback > 0);
      set_limit(12345);
      CHECK(limit() == 12345);
      set_limit(0);
      CHECK(limit() == fallback);
   }

   printf("%d passed, %d failed\n", passed, failed);
   /* The return value is 1 when any check failed and 0 otherwise, so a test runner can judge the
      program by its exit status alone. */
   return failed != 0;
}
