/* gifanim.h: GIF images and animations as Allegro BITMAPs.
 *
 * A GIF file with one image loads as a plain bitmap, which the caller frees
 * with destroy_bitmap() or destroy_gif(). A file with two or more images
 * loads as an animated bitmap: a BITMAP that always shows the animation's
 * current frame and moves on by itself on a 100 Hz frame clock (or, after
 * the first gif_update(), only when gif_update() is called). An animated
 * bitmap is released only with destroy_gif().
 *
 * The frame clock runs on Allegro's timer. allegro_exit() (or
 * remove_timer()) stops it, and the animations stand still on their
 * frames. Once Allegro runs again with a timer (allegro_init(), then
 * install_timer()), the next load or the next gif_update() starts the clock
 * again, and the animations go on from where they stood. Meanwhile every
 * function here may still be called: see gif_copy_frame() and destroy_gif().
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

#include <stddef.h>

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

/* load_gif_pf:
 *  As load_gif(), reading one GIF from an open packfile from its present
 *  position: a file from pack_fopen(), a chunk from pack_fopen_chunk(), a
 *  datafile object, a pack_fopen_vtable() stream. The packfile stays open
 *  and the caller's: when the GIF ends properly with its Trailer, f stands
 *  right after it, and nothing after the Trailer has been taken from f, so
 *  that the caller can read on (another GIF, data of its own).
 *  NULL (and nothing read) for a NULL packfile.
 *  A load that stops inside a damaged GIF leaves f somewhere in it. A read
 *  of f that gives less than asked ends the GIF there, as its end would.
 */
GIFANIM_API BITMAP *load_gif_pf(PACKFILE *f, RGB *pal);

/* load_memory_gif:
 *  As load_gif(), from the size bytes at buffer: a GIF compiled into the
 *  program or read by other means. The bytes are read in place, never past
 *  buffer + size, and the buffer stays the caller's (it may be freed once
 *  the call returns). NULL for a NULL buffer or a size of 0 or less.
 */
GIFANIM_API BITMAP *load_memory_gif(AL_CONST void *buffer, int size, RGB *pal);

/* load_bitmap_gif:
 *  Calls register_gif_file_type() and returns load_bitmap(filename, pal).
 */
GIFANIM_API BITMAP *load_bitmap_gif(AL_CONST char *filename, RGB *pal);

/* register_gif_file_type:
 *  Registers the "gif" extension with Allegro, so that load_bitmap() loads
 *  GIF files with load_gif() (memory bitmaps; an animated bitmap for two or
 *  more images, to be freed with destroy_gif()). Calling it again does
 *  nothing. Returns 0: Allegro reports no failure of this registration.
 */
GIFANIM_API int register_gif_file_type(void);

/* DAT_GIF:
 *  The datafile object type of a GIF file, "GIF " (in the dat tool:
 *  dat game.dat -a -t GIF walk.gif).
 */
#define DAT_GIF DAT_ID('G','I','F',' ')

/* register_gif_datafile_object:
 *  Registers DAT_GIF objects with Allegro's datafile loader. load_datafile()
 *  then loads each such object as load_memory_gif() loads the object's
 *  bytes, with no palette (the frames at the colour depth of that moment),
 *  and unload_datafile() frees it with destroy_gif().
 *  An object whose bytes give no GIF (no image, not a GIF, too many frames
 *  for gif_frame_memory_limit()) loads as a bitmap of no size, w and h 0,
 *  which draws nothing: Allegro 4.4's load_datafile() frees memory twice
 *  when an object fails to load, so no object of this type fails.
 *  Calling it again does nothing. Returns 0, or -1 when Allegro's table of
 *  object types has no room left (it holds 32 types, its own among them).
 */
GIFANIM_API int register_gif_datafile_object(void);

/* gifanim_init:
 *  register_gif_file_type() and register_gif_datafile_object(): 0 when
 *  both succeed, else -1. Nothing else needs starting: the frame clock
 *  starts with the first load.
 */
GIFANIM_API int gifanim_init(void);

/* gif_set_frame_memory_limit, gif_frame_memory_limit:
 *  The memory that the frames of one load may take, in bytes (the
 *  frames' pixels: width x height x bytes per pixel each). A GIF whose
 *  frames would take more gives NULL. Where the GIF can be read twice (a
 *  file by name, a block of memory, a plain file from pack_fopen() that
 *  nothing has been read from yet) its images are counted before any
 *  frame is made, so such a GIF is refused at the cost of reading it; from
 *  any other packfile (a chunk, a compressed file, a vtable stream), once
 *  its frames reach the limit.
 *  The default is half of the physical memory (4 GiB where that cannot be
 *  found); setting 0 restores it. gif_frame_memory_limit() returns the
 *  limit in force. Both may be called from any thread; a load takes the
 *  limit once, when it starts.
 */
GIFANIM_API void gif_set_frame_memory_limit(size_t bytes);
GIFANIM_API size_t gif_frame_memory_limit(void);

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
 *  animated bitmap, the index is out of range or memory runs out; also NULL
 *  after allegro_exit(), until Allegro is started again.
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
 *  After allegro_exit(), when Allegro can destroy no bitmap, an animated
 *  bitmap is released at once but its frames are destroyed only once
 *  Allegro is started again (with the next destroy_gif() or load), and any
 *  other bitmap is left as it is.
 */
GIFANIM_API void destroy_gif(BITMAP *bmp);

#ifdef __cplusplus
}
#endif

#endif /* GIFANIM_H */
