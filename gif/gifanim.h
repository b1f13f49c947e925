/* gifanim.h: GIF images and animations as Allegro BITMAPs.
 *
 * A GIF file with one image loads as a plain bitmap, which the caller frees
 * with destroy_bitmap() or destroy_gif(). A file with two or more images
 * loads as an animated bitmap: a BITMAP that always shows the animation's
 * current frame and moves on by itself on a 100 Hz frame clock (or, after
 * the first gif_update(), only when gif_update() is called). An animated
 * bitmap is released only with destroy_gif().
 *
 * Usable from C and C++. Nothing here prints, throws or keeps an error
 * state: every failure is told by the result.
 */
#ifndef GIFANIM_H
#define GIFANIM_H

/* The library's version. These three numbers are the project's one record
 * of its version: the build reads them from here for the shared library's
 * file name, the pkg-config file, the CMake package and the Debian packages.
 * GIFANIM_VERSION_STR is "MAJOR.MINOR.PATCH", made from them. */
#define GIFANIM_VERSION_MAJOR 1
#define GIFANIM_VERSION_MINOR 0
#define GIFANIM_VERSION_PATCH 0

#define GIFANIM_VERSION_STRINGIFY_(x) #x
#define GIFANIM_VERSION_STRINGIFY(x) GIFANIM_VERSION_STRINGIFY_(x)
#define GIFANIM_VERSION_STR \
   GIFANIM_VERSION_STRINGIFY(GIFANIM_VERSION_MAJOR) "." \
   GIFANIM_VERSION_STRINGIFY(GIFANIM_VERSION_MINOR) "." \
   GIFANIM_VERSION_STRINGIFY(GIFANIM_VERSION_PATCH)

#include <allegro.h>

#if defined(_WIN32)
#  define GIFANIM_API
#elif defined(__GNUC__)
#  define GIFANIM_API __attribute__((visibility("default")))
#else
#  define GIFANIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The kind of bitmap that a load makes for its frames. */
#define GIF_MEMORY_BITMAP 0
#define GIF_VIDEO_BITMAP  1
#define GIF_SYSTEM_BITMAP 2

/* load_gif:
 *  Loads a GIF 87a/89a file as memory bitmaps at the depth that Allegro's
 *  colour conversion gives a loaded 8-bit image (normally the current colour
 *  depth). One image: a new plain bitmap owned by the caller. Two or more:
 *  an animated bitmap, owned by the library until destroy_gif(). NULL if the
 *  file does not open, is no GIF, holds no image, or memory runs out; also
 *  NULL before Allegro has been started.
 *  When pal is not NULL it receives the file's colour tables as 6-bit
 *  components (the global table overlaid by every local table met).
 */
GIFANIM_API BITMAP *load_gif(AL_CONST char *filename, RGB *pal);

/* load_gif_video, load_gif_system:
 *  As load_gif(), with video or system bitmaps for the frames. They need a
 *  graphics mode; without one they return NULL.
 */
GIFANIM_API BITMAP *load_gif_video(AL_CONST char *filename, RGB *pal);
GIFANIM_API BITMAP *load_gif_system(AL_CONST char *filename, RGB *pal);

/* load_bitmap_gif:
 *  Registers the "gif" extension with Allegro's load_bitmap() (once) and
 *  returns load_bitmap(filename, pal).
 */
GIFANIM_API BITMAP *load_bitmap_gif(AL_CONST char *filename, RGB *pal);

/* gif_frame_count:
 *  The number of frames of an animated bitmap; -1 for anything else
 *  (a plain bitmap, a frame copy, NULL).
 */
GIFANIM_API int gif_frame_count(BITMAP *bmp);

/* gif_frame_delays:
 *  Writes each frame's delay, in hundredths of a second, into delays[0] to
 *  delays[gif_frame_count(bmp) - 1] and returns 1. Returns 0 and writes
 *  nothing when bmp is no animated bitmap.
 */
GIFANIM_API int gif_frame_delays(BITMAP *bmp, int *delays);

/* gif_copy_frame:
 *  A new memory bitmap holding a copy of frame `index`, owned by the caller
 *  (free it with destroy_gif() or destroy_bitmap()). NULL when bmp is no
 *  animated bitmap, the index is out of range or memory runs out.
 */
GIFANIM_API BITMAP *gif_copy_frame(BITMAP *bmp, int index);

/* gif_current_frame:
 *  The index of the frame that an animated bitmap shows now, 0 to
 *  gif_frame_count(bmp) - 1; -1 for anything that is no animated bitmap.
 *  In automatic mode the frame may change at any moment after the call.
 */
GIFANIM_API int gif_current_frame(BITMAP *bmp);

/* gif_loop_count:
 *  The loop count that the GIF file asked for in its looping application
 *  extension ("NETSCAPE2.0", or "ANIMEXTS1.0"): 0 for "loop for ever",
 *  otherwise the number as the file stores it (1 to 65535). -1 when the file
 *  has no such extension, and for anything that is no animated bitmap. Only
 *  a report for the program: the animation itself plays on as described at
 *  gif_finished() whatever the count is. Of several such extensions in a
 *  file, before or after its images, the first one that holds a count
 *  counts; one cut off by the end of the file, or whose data sub-block is
 *  shorter than 3 bytes, holds none.
 */
GIFANIM_API int gif_loop_count(BITMAP *bmp);

/* gif_finished:
 *  1 once the animation has wrapped from its last frame to frame 0, or has
 *  stopped on a frame with a delay of 32001 or more; 0 before. 1 for
 *  anything that is no animated bitmap.
 */
GIFANIM_API int gif_finished(BITMAP *bmp);

/* gif_rewind:
 *  Shows frame 0 again and restarts the animation's timing. No effect on
 *  anything that is no animated bitmap.
 */
GIFANIM_API void gif_rewind(BITMAP *bmp);

/* gif_update:
 *  Switches the frame clock to manual mode (animations then move only when
 *  gif_update() is called) and moves every due animation on.
 */
GIFANIM_API void gif_update(void);

/* destroy_gif:
 *  Releases an animated bitmap with all its frames, or destroys any other
 *  bitmap with destroy_bitmap(). NULL does nothing.
 */
GIFANIM_API void destroy_gif(BITMAP *bmp);

#ifdef __cplusplus
}
#endif

#endif /* GIFANIM_H */
