/* gifanim5.h: GIF images and animations for Allegro 5.
 *
 * An add-on in the manner of Allegro 5's own: every input is a file name,
 * an ALLEGRO_FILE or a block of memory; results are bool or a pointer
 * (NULL on failure, with al_get_gif_error() telling why); bitmaps are made
 * with the new-bitmap flags and format in force on the calling thread
 * (al_set_new_bitmap_flags(), al_set_new_bitmap_format()), memory or video
 * bitmaps alike.
 *
 * Pixels: a GIF's colours as they are (8 bits each); a pixel that no image
 * covers, or that an image leaves transparent, is transparent black
 * (alpha 0). Every frame is composed as web browsers show it: each image
 * through its own colour table and transparent index, disposed of after it
 * was shown by its own method.
 *
 * Threads: loads run on many threads at once. A reader, a writer or an
 * animation is used by one thread at a time (the one that has it); two of
 * them on two threads run side by side. al_init_gifanim_addon() and
 * al_shutdown_gifanim_addon() are called from one thread, as Allegro's
 * own add-on set-ups are.
 *
 * Usable from C and C++.
 */
#ifndef GIFANIM5_H
#define GIFANIM5_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <allegro5/allegro.h>

#if defined(_WIN32) && defined(GIFANIM5_BUILDING)
#  define GIFANIM5_API __declspec(dllexport)
#elif defined(__GNUC__)
#  define GIFANIM5_API __attribute__((visibility("default")))
#else
#  define GIFANIM5_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The add-on ---------------------------------------------------- */

/* al_init_gifanim_addon:
 *  Registers ".gif" with Allegro 5 (after al_init()): al_load_bitmap(),
 *  al_load_bitmap_f() and al_load_bitmap_flags() then give a GIF's first
 *  frame, composed; al_identify_bitmap() and al_identify_bitmap_f() know a
 *  GIF by its signature ("GIF87a", "GIF89a"); al_save_bitmap() and
 *  al_save_bitmap_f() write a GIF: lossless up to 256 colours, quantized
 *  above, pixels of alpha below 128 transparent. Returns false when Allegro
 *  has not been started or refuses a registration. Calling it again does
 *  nothing and returns true.
 */
GIFANIM5_API bool al_init_gifanim_addon(void);
GIFANIM5_API bool al_is_gifanim_addon_initialized(void);
/* al_shutdown_gifanim_addon:
 *  Takes ".gif" back from Allegro's loaders, savers and identifiers.
 */
GIFANIM5_API void al_shutdown_gifanim_addon(void);
/* al_get_gifanim_version:
 *  The add-on's version: major << 24 | minor << 16 | patch << 8.
 */
GIFANIM5_API uint32_t al_get_gifanim_version(void);
/* al_get_gif_error:
 *  Why the calling thread's last failed call of this add-on failed, in
 *  words; "" before any failure. Stays until the thread's next failure.
 */
GIFANIM5_API const char *al_get_gif_error(void);

/* ---- Animations ---------------------------------------------------- */

typedef struct ALLEGRO_GIF_ANIMATION ALLEGRO_GIF_ANIMATION;

/* al_load_gif_animation, al_load_gif_animation_f,
 * al_load_gif_animation_memory:
 *  Every frame of a GIF as a bitmap of the logical screen's size, with the
 *  delays and the loop count. The ALLEGRO_FILE is read from its present
 *  position and stays the caller's; the memory is read during the call
 *  only. NULL when the input is no GIF, holds no image, or memory runs out.
 */
GIFANIM5_API ALLEGRO_GIF_ANIMATION *al_load_gif_animation(const char *filename);
GIFANIM5_API ALLEGRO_GIF_ANIMATION *al_load_gif_animation_f(ALLEGRO_FILE *fp);
GIFANIM5_API ALLEGRO_GIF_ANIMATION *al_load_gif_animation_memory(const void *data, size_t size);
/* al_destroy_gif_animation:
 *  Frees the animation and its frames. NULL does nothing.
 */
GIFANIM5_API void al_destroy_gif_animation(ALLEGRO_GIF_ANIMATION *anim);

GIFANIM5_API int al_get_gif_animation_width(const ALLEGRO_GIF_ANIMATION *anim);
GIFANIM5_API int al_get_gif_animation_height(const ALLEGRO_GIF_ANIMATION *anim);
GIFANIM5_API int al_get_gif_frame_count(const ALLEGRO_GIF_ANIMATION *anim);
/* al_get_gif_frame:
 *  Frame `index` (0 to count - 1); the animation keeps it. NULL out of
 *  range.
 */
GIFANIM5_API ALLEGRO_BITMAP *al_get_gif_frame(const ALLEGRO_GIF_ANIMATION *anim, int index);
/* al_get_gif_frame_delay:
 *  Frame `index`'s delay as the file gives it, in hundredths of a second;
 *  -1 out of range.
 */
GIFANIM5_API int al_get_gif_frame_delay(const ALLEGRO_GIF_ANIMATION *anim, int index);
/* al_get_gif_frame_duration:
 *  How long frame `index` shows when the animation plays, in seconds: its
 *  delay, except that a delay of 0 or 1 plays as 0.1 s, as web browsers
 *  play it; 0 out of range.
 */
GIFANIM5_API double al_get_gif_frame_duration(const ALLEGRO_GIF_ANIMATION *anim, int index);
/* al_get_gif_loop_count:
 *  The loop count of the file's looping extension: 0 for ever, 1 to 65535
 *  as the file stores it, -1 when it has none.
 */
GIFANIM5_API int al_get_gif_loop_count(const ALLEGRO_GIF_ANIMATION *anim);

/* al_set_gif_animation_plays:
 *  How many times the animation plays: ALLEGRO_GIF_PLAYS_FROM_FILE (the
 *  default) as web browsers read the file's count (n plays n + 1 times, 0
 *  for ever, none once); 0 for ever; n > 0 n times. Other values change
 *  nothing.
 */
#define ALLEGRO_GIF_PLAYS_FROM_FILE (-1)
GIFANIM5_API void al_set_gif_animation_plays(ALLEGRO_GIF_ANIMATION *anim, int plays);
/* al_get_gif_animation_length:
 *  The time of one play, in seconds (the sum of the frame durations).
 */
GIFANIM5_API double al_get_gif_animation_length(const ALLEGRO_GIF_ANIMATION *anim);
/* al_get_gif_frame_index_at, al_get_gif_frame_at:
 *  The frame to show `seconds` after the animation started (for a game
 *  loop that keeps the start from al_get_time() or counts a timer's
 *  ticks): within its plays, the frame whose time holds that moment;
 *  after its last play, the last frame; before 0, frame 0.
 */
GIFANIM5_API int al_get_gif_frame_index_at(const ALLEGRO_GIF_ANIMATION *anim, double seconds);
GIFANIM5_API ALLEGRO_BITMAP *al_get_gif_frame_at(const ALLEGRO_GIF_ANIMATION *anim, double seconds);
/* al_is_gif_animation_finished:
 *  True when `seconds` after the start lies past the last play (never for
 *  an animation that plays for ever).
 */
GIFANIM5_API bool al_is_gif_animation_finished(const ALLEGRO_GIF_ANIMATION *anim, double seconds);

/* ---- Frame by frame ------------------------------------------------ */

typedef struct ALLEGRO_GIF_READER ALLEGRO_GIF_READER;

/* al_open_gif_reader, al_open_gif_reader_f, al_open_gif_reader_memory:
 *  Opens a GIF to be read one frame at a time, in the memory of about one
 *  frame, however long the animation is. The frame count, every delay and
 *  the loop count are known at once. The ALLEGRO_FILE is read from its
 *  present position, stays the caller's and must stay open until the
 *  reader is closed; the memory must stay until then too.
 */
GIFANIM5_API ALLEGRO_GIF_READER *al_open_gif_reader(const char *filename);
GIFANIM5_API ALLEGRO_GIF_READER *al_open_gif_reader_f(ALLEGRO_FILE *fp);
GIFANIM5_API ALLEGRO_GIF_READER *al_open_gif_reader_memory(const void *data, size_t size);
/* al_close_gif_reader:
 *  Frees the reader; closes the file of al_open_gif_reader(). NULL does
 *  nothing.
 */
GIFANIM5_API void al_close_gif_reader(ALLEGRO_GIF_READER *reader);

GIFANIM5_API int al_get_gif_reader_width(const ALLEGRO_GIF_READER *reader);
GIFANIM5_API int al_get_gif_reader_height(const ALLEGRO_GIF_READER *reader);
GIFANIM5_API int al_get_gif_reader_frame_count(const ALLEGRO_GIF_READER *reader);
/* Frame `index`'s delay in hundredths of a second, -1 out of range. */
GIFANIM5_API int al_get_gif_reader_frame_delay(const ALLEGRO_GIF_READER *reader, int index);
GIFANIM5_API int al_get_gif_reader_loop_count(const ALLEGRO_GIF_READER *reader);
/* al_read_gif_frame:
 *  Composes the next frame and copies it onto `into` at its top-left
 *  corner (cut to its size, converted to its format); `delay`, when not
 *  NULL, gets the frame's delay. False after the last frame and on a
 *  failure.
 */
GIFANIM5_API bool al_read_gif_frame(ALLEGRO_GIF_READER *reader, ALLEGRO_BITMAP *into, int *delay);
/* al_get_gif_reader_position:
 *  The index of the frame that the next al_read_gif_frame() reads.
 */
GIFANIM5_API int al_get_gif_reader_position(const ALLEGRO_GIF_READER *reader);
/* al_rewind_gif_reader:
 *  Back to the first frame. False when the input cannot be read again.
 */
GIFANIM5_API bool al_rewind_gif_reader(ALLEGRO_GIF_READER *reader);

/* ---- Writing ------------------------------------------------------- */

typedef struct ALLEGRO_GIF_WRITER ALLEGRO_GIF_WRITER;

/* al_open_gif_writer, al_open_gif_writer_f:
 *  Starts a GIF animation of w x h pixels (1 to 65535 each), to which
 *  al_add_gif_frame() adds frames, for example the back buffer after each
 *  frame of a game. loop_count goes into the looping extension: 0 for
 *  ever, 1 to 65535 as the file is to store it, -1 for none. A file is
 *  written whole or not at all: it appears when the writer closes. The
 *  ALLEGRO_FILE stays the caller's and must stay open until the writer is
 *  closed.
 */
GIFANIM5_API ALLEGRO_GIF_WRITER *al_open_gif_writer(const char *filename, int w, int h, int loop_count);
GIFANIM5_API ALLEGRO_GIF_WRITER *al_open_gif_writer_f(ALLEGRO_FILE *fp, int w, int h, int loop_count);
/* al_add_gif_frame:
 *  Adds `bitmap` (of any size: cut or padded with transparency to the
 *  writer's) as the next frame, shown for `delay` hundredths of a second
 *  (0 to 65535). Pixels of alpha below 128 are transparent. Lossless while
 *  a frame has at most 256 colours, quantized above. False when a write
 *  fails or memory runs out while the frame is encoded: the writer then
 *  fails every later call and its close. False also for a NULL bitmap, a
 *  delay out of range, a bitmap that cannot be locked for reading, or no
 *  memory to read it into: the writer is then left as it was, and the
 *  call may be made again.
 */
GIFANIM5_API bool al_add_gif_frame(ALLEGRO_GIF_WRITER *writer, ALLEGRO_BITMAP *bitmap, int delay);
/* al_close_gif_writer:
 *  Ends the GIF and frees the writer. True when every frame was written.
 */
GIFANIM5_API bool al_close_gif_writer(ALLEGRO_GIF_WRITER *writer);

/* al_save_gif_animation, al_save_gif_animation_f:
 *  Writes an animation's frames, delays and loop count as a GIF.
 */
GIFANIM5_API bool al_save_gif_animation(const char *filename, const ALLEGRO_GIF_ANIMATION *anim);
GIFANIM5_API bool al_save_gif_animation_f(ALLEGRO_FILE *fp, const ALLEGRO_GIF_ANIMATION *anim);

#ifdef __cplusplus
}
#endif

#endif
