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
 * Usable from C and C++. Nothing here prints or throws: every failure is
 * told by the result, and gif_error() says why a load, a reader, a save or
 * a writer failed.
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

/* gif_error:
 *  Why the calling thread's last failed call of a loader (load_gif() and
 *  its siblings, load_bitmap_gif()), of the frame-by-frame reader, of a
 *  saver (save_gif() and its siblings, save_gif_animation()) or of the
 *  animation writer failed, as a short English message in the manner of
 *  Allegro's allegro_error: for instance "Cannot open the file: No such
 *  file or directory", "Not a GIF file (it does not begin with "GIF")",
 *  "The GIF is cut short before its first image", "The frames would take
 *  more memory than gif_frame_memory_limit() allows", "Not enough memory",
 *  "A write failed: No space left on device".
 *  Each thread has a message of its own. A call that succeeds leaves it as
 *  it was, as allegro_error and errno are left: read it right after a call
 *  that reported a failure. "" on a thread that has had no failure. Never
 *  NULL; the text is the thread's own, valid while the thread runs, and
 *  changes with its next failure. The queries and controls of animated
 *  bitmaps (gif_frame_count() and the others), which say everything by
 *  their results, do not set it.
 */
GIFANIM_API const char *gif_error(void);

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
 *  Frames are composed as browsers show them: each image through its own
 *  colour table (its Local Color Table, else the Global one; indices beyond
 *  that table are black) and its own transparent index; a Graphic Control
 *  Extension applies to the next image only; after an image was shown its
 *  rectangle is disposed of by its own method (2: cleared to transparent;
 *  3, and 4 as browsers take it: back to what it held before the image).
 *  Canvas that no image has covered, or that was disposed of, is
 *  transparent, whether the file has a transparent index or not. The
 *  Background Color Index is not used.
 *  Frames of 15 to 32 bits hold colours, through 6-bit palette entries as
 *  Allegro's own loaders of 8-bit images make them (the file's (30,140,40)
 *  is (28,142,40) in a 32-bit frame), and magic pink, the mask colour,
 *  where they are transparent; an opaque colour whose 6-bit entry is
 *  magic pink cannot be told from it. pal, when not NULL, receives the
 *  file's colour tables as 6-bit components (the global table overlaid by
 *  every local table met; entries that no table reaches keep what pal
 *  held).
 *  8-bit frames hold indices of one palette for the whole GIF, which pal
 *  receives (entries that no colour needs are black); index 0, the mask
 *  colour, marks transparent pixels:
 *  - every image with the same colour table and the same transparent index
 *    T, or none: the file's own indices, the palette being that table;
 *    with T the file's colour 0 is moved to T (entry T holds it, entry 0
 *    is magic pink); without T index 0 is the file's colour 0, opaque, and
 *    canvas that no image covers shows it as well;
 *  - anything else (tables that differ from image to image, transparency
 *    that changes): entry 0 is magic pink, for transparent pixels only,
 *    and entries 1 to 255 the colours of all tables, each once, in the
 *    order the file gives them; colours past the 255th are drawn as the
 *    nearest of those.
 *  Loads may run on several threads at the same time (see GIF_READER).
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
 *  and the caller's. Afterwards, whether the GIF loaded or not, f stands
 *  right after the GIF's last byte: after its Trailer for a GIF that ends
 *  properly, where its data ended for one cut short or damaged, and after
 *  the whole GIF also when it was refused (by gif_frame_memory_limit(), or
 *  for a logical screen of no area or too many pixels); nothing after that
 *  has been taken from f, so that the caller can read on (another GIF, data
 *  of its own). An input that is no GIF leaves f a few bytes in.
 *  NULL (and nothing read) for a NULL packfile.
 *  A read of f that gives less than asked ends the GIF there, as its end
 *  would. A packfile that cannot be read twice (a chunk, a compressed file,
 *  a vtable stream) is read once: the GIF's bytes are kept in memory while
 *  it loads.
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
 *  more images, to be freed with destroy_gif()) and save_bitmap() writes
 *  them with save_gif(). Calling it again does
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
 *  frames would take more gives NULL. Every load counts the images first,
 *  before any frame or canvas is made, so such a GIF is refused at the cost
 *  of reading it once.
 *  The default is half of the physical memory (4 GiB where that cannot be
 *  found); setting 0 restores it. gif_frame_memory_limit() returns the
 *  limit in force. Both may be called from any thread; a load takes the
 *  limit once, when it starts. A GIF_READER holds one frame at a time and
 *  is not limited by it.
 */
GIFANIM_API void gif_set_frame_memory_limit(size_t bytes);
GIFANIM_API size_t gif_frame_memory_limit(void);

/* GIF_READER:
 *  One GIF read a frame at a time, in constant memory whatever the number
 *  of frames: a player for a long cutscene, a converter, a tool that looks
 *  at each frame once. A reader gives exactly the frames that load_gif()
 *  keeps for the same bytes (the same pixels at the same colour depth, the
 *  same delays, the same loop count), one after the other, into a bitmap
 *  of yours or one it lends you. Besides the canvas it keeps an index layer
 *  of the screen's size, and for a GIF that uses disposal method 3 a copy
 *  of the canvas's size, made with the canvas, for what an image's
 *  rectangle held before it.
 *
 *  Threads: readers on different threads run at the same time, and beside
 *  loads and the frame clock. One reader is used by one thread at a time.
 *
 *  Failures: every function tells a failure by its result. After a failed
 *  gif_reader_next_frame() (not its end), every later call on that reader
 *  fails too: NULL, -1 or 0 as each one says; only close_gif_reader() is
 *  then of use. A GIF_READER pointer that is not an open reader (one
 *  closed already, NULL) fails every call, and closing it does nothing.
 */
typedef struct GIF_READER GIF_READER;

/* open_gif_reader, open_gif_reader_pf, open_memory_gif_reader:
 *  Open a reader on a GIF file by name (datafile objects with Allegro's
 *  "file.dat#OBJECT" names too), on an open packfile from its present
 *  position, or on the size bytes at buffer, read in place: the buffer
 *  must stay as it is until the reader is closed.
 *  Opening reads the whole GIF once and counts it, without composing any
 *  frame: the frame count, every delay and the loop count are known from
 *  then on. Where the GIF cannot be read twice (a pipe, a datafile chunk, a
 *  compressed packfile, a pack_fopen_vtable() stream) that pass keeps the
 *  GIF's bytes in memory and the frames come from there.
 *  A packfile stays the caller's; it must not be used while the reader is
 *  open, and once the reader is closed it stands right after the GIF's last
 *  byte (after the Trailer of a well-formed GIF), nothing beyond taken.
 *  NULL when the input does not open, is no GIF, holds no image, has a
 *  logical screen of no area or of more than 2^28 pixels, when memory runs
 *  out, or before Allegro has been started. Close a reader with
 *  close_gif_reader().
 */
GIFANIM_API GIF_READER *open_gif_reader(AL_CONST char *filename);
GIFANIM_API GIF_READER *open_gif_reader_pf(PACKFILE *f);
GIFANIM_API GIF_READER *open_memory_gif_reader(AL_CONST void *buffer, int size);

/* close_gif_reader:
 *  Closes the reader: its file, its memory and the bitmap it lends are
 *  gone, and a packfile it read stands right after the GIF. NULL, or a
 *  reader closed already, does nothing.
 */
GIFANIM_API void close_gif_reader(GIF_READER *reader);

/* gif_reader_frame_count, gif_reader_frame_delays, gif_reader_loop_count:
 *  What opening counted, at no further cost: the number of frames (1 or
 *  more), each frame's delay in hundredths of a second (written into
 *  delays[0] to delays[count - 1]; returns 1), and the loop count as
 *  gif_loop_count() gives it (0 for ever, -1 for none).
 *  -1, 0 (nothing written) and -1 for a reader that failed or is not open.
 */
GIFANIM_API int gif_reader_frame_count(GIF_READER *reader);
GIFANIM_API int gif_reader_frame_delays(GIF_READER *reader, int *delays);
GIFANIM_API int gif_reader_loop_count(GIF_READER *reader);

/* gif_reader_width, gif_reader_height:
 *  The size of every frame (the GIF's logical screen); -1 for a reader
 *  that failed or is not open.
 */
GIFANIM_API int gif_reader_width(GIF_READER *reader);
GIFANIM_API int gif_reader_height(GIF_READER *reader);

/* gif_reader_frame_index:
 *  The index of the frame that the next gif_reader_next_frame() gives:
 *  0 after opening or rewinding, the frame count once every frame has been
 *  given. -1 for a reader that failed or is not open. After
 *  gif_reader_next_frame() returned NULL, an index below the frame count
 *  means that the GIF ended early (a file cut or changed since it was
 *  opened).
 */
GIFANIM_API int gif_reader_frame_index(GIF_READER *reader);

/* gif_reader_next_frame:
 *  Composes the next frame and writes it into bmp at its top-left corner,
 *  clipped to bmp's size: the frame as load_gif() makes it at bmp's depth
 *  (at 8 bits indices of the GIF's one palette, which pal receives; see
 *  load_gif()). The frame is composed at that depth; asked for another
 *  depth than the frame before, the reader composes the frames up to this
 *  one again, from the first. Memory bitmaps are written directly; video
 *  and system bitmaps through blit().
 *  With bmp NULL the frame goes into a memory bitmap that the reader lends:
 *  the frame's size, at the depth load_gif() would make it (normally the
 *  current colour depth). It is the reader's, yours to read and draw on
 *  until the next call on this reader; don't destroy it.
 *  When pal is not NULL it receives, at any depth of bmp, the palette of
 *  the GIF's 8-bit frames (6-bit), the same for every frame: what load_gif()
 *  gives at 8 bits. When delay is not NULL it receives the frame's delay in
 *  hundredths of a second.
 *  Returns the bitmap written: bmp, or the one lent. NULL after the last
 *  frame (gif_reader_rewind() starts again), and on a failure: no memory
 *  for the canvas or the lent bitmap, or a bmp of a depth Allegro has not
 *  (which fails only this call).
 *  Cost: decoding one image and drawing it on the canvas, plus copying the
 *  whole frame into bmp.
 */
GIFANIM_API BITMAP *gif_reader_next_frame(GIF_READER *reader, BITMAP *bmp, RGB *pal, int *delay);

/* gif_reader_rewind:
 *  Starts again at frame 0. Returns 0, or -1 for a reader that failed or
 *  is not open, or whose input can no longer be read.
 */
GIFANIM_API int gif_reader_rewind(GIF_READER *reader);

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
 *  has no such extension, and for anything that is no animated bitmap. A
 *  report for the program: the animation plays for ever whatever the count
 *  is, until gif_set_loops() (GIF_LOOPS_FROM_FILE plays by this count) says
 *  otherwise. Of several such extensions in a
 *  file, before or after its images, the first one that holds a count
 *  counts; one cut off by the end of the file, or whose data sub-block is
 *  shorter than 3 bytes, holds none.
 */
GIFANIM_API int gif_loop_count(BITMAP *bmp);

/* gif_finished:
 *  1 once the animation has stopped for good: after the plays that
 *  gif_set_loops() asked for (it then stays on its last frame), or on a
 *  frame with a delay of 32001 or more. Playing for ever (the default), also
 *  1 once it has wrapped from its last frame to frame 0 (it plays on).
 *  0 before. A pause changes nothing of it. 1 for anything that is no
 *  animated bitmap.
 */
GIFANIM_API int gif_finished(BITMAP *bmp);

/* gif_rewind:
 *  Shows frame 0 again and restarts the animation's timing: frame 0's
 *  delay starts now. The plays done so far count from 0 again (gif_finished
 *  is 0), so an animation that stopped after its plays plays them again;
 *  the number asked for with gif_set_loops() stays. A paused animation
 *  stays paused: it shows frame 0 and its delay starts with gif_resume().
 *  No effect on anything that is no animated bitmap.
 */
GIFANIM_API void gif_rewind(BITMAP *bmp);

/* gif_pause, gif_resume, gif_paused:
 *  gif_pause() holds an animated bitmap on the frame it shows; gif_resume()
 *  lets it go on, with what was left of that frame's delay when it was
 *  paused. Pausing a paused animation, or resuming one that plays, does
 *  nothing. gif_paused() is 1 between the two, else 0 (also for anything
 *  that is no animated bitmap). An animation stopped for good (see
 *  gif_finished()) stays stopped when it is resumed. In manual mode the
 *  delays count the timer's ticks as ever: a pause of any length costs the
 *  frame nothing.
 */
GIFANIM_API void gif_pause(BITMAP *bmp);
GIFANIM_API void gif_resume(BITMAP *bmp);
GIFANIM_API int gif_paused(BITMAP *bmp);

/* gif_seek:
 *  Shows frame `frame` (0 to gif_frame_count(bmp) - 1) and starts its delay
 *  now, however long it is (as gif_rewind() does for frame 0). The plays
 *  done so far stay: the animation plays on from there to its last frame,
 *  and stops there if that ends its plays. An animation that had stopped
 *  for good plays again from the frame. A paused one stays paused, its
 *  frame's whole delay waiting for gif_resume(). Returns 0, or -1 (and
 *  changes nothing) for a frame out of range and for anything that is no
 *  animated bitmap.
 */
GIFANIM_API int gif_seek(BITMAP *bmp, int frame);

/* gif_set_loops:
 *  How many times the animation plays: 0 for ever (the default); n > 0
 *  n times, after which it stays on its last frame, stopped, with
 *  gif_finished() 1; GIF_LOOPS_FROM_FILE as the file's looping extension
 *  says, read as web browsers read it: its count n is of the repetitions
 *  after the first play, so n plays n + 1 times, a count of 0 for ever,
 *  and a file without the extension plays once. The plays count from the
 *  load or the last gif_rewind(), those done already included: a count
 *  that they have reached stops the animation at the end of the play in
 *  progress. An animation that has stopped stays where it is, whatever the
 *  new count (gif_rewind() or gif_seek() plays it again). Other negative
 *  numbers, and anything that is no animated bitmap, change nothing.
 */
#define GIF_LOOPS_FROM_FILE (-1)
GIFANIM_API void gif_set_loops(BITMAP *bmp, int loops);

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

/* ------------------------------------------------------------ writing GIFs
 *
 * GIF89a files from bitmaps of any colour depth. A bitmap of at most 256
 * distinct colours is written losslessly: each pixel's colour as getr(),
 * getg() and getb() give it at the bitmap's depth (8-bit bitmaps through
 * their palette), 8 bits per component. Read back with load_gif() at the
 * same depth, an 8-, 15- or 16-bit bitmap gives the very same pixels. A
 * bitmap of more colours is reduced to 256 (255 and the transparent index
 * where one is needed) by Wu's quantizer, refined with k-means, each pixel
 * mapped to its nearest colour, or dithered with Floyd-Steinberg error
 * diffusion when GIF_SAVE_DITHER asks for it.
 *
 * Transparency is written only when asked for with GIF_SAVE_TRANSPARENT:
 * the mask colour (magic pink, makecol(255, 0, 255), in 15- to 32-bit
 * bitmaps; index 0 in 8-bit ones) becomes the transparent colour. Without
 * it, which is the default, magic pink is a colour like any other.
 *
 * A file given by name is written under a temporary name in the same
 * folder (".gifanim-PID-N.tmp", made anew, never over an existing file)
 * and takes its name only once it is complete: when anything fails, the
 * temporary file is removed and a file that had the name keeps its bytes.
 * An existing file that the process may not write is left alone (a
 * failure); a replaced file's permission bits go to the new one (set-user-
 * ID and set-group-ID only where the owner and group stay the same). A
 * symbolic link at the name is replaced by a new file, never written
 * through; a folder, device, FIFO or socket there is left alone (a
 * failure). Each save first removes, in the folder it writes to, the
 * ".gifanim-PID-N.tmp" files of the same user whose process PID no longer
 * exists (left by a process that was killed). Names are plain file names
 * (no "#" datafile objects).
 *
 * Memory that runs out anywhere in a save is a failure (non-zero, or
 * NULL), never the end of the process.
 *
 * The library changes no signal's handling. Under a file size limit
 * (setrlimit RLIMIT_FSIZE, "ulimit -f") a write past the limit raises
 * SIGXFSZ, whose default action ends the process: an application that
 * wants such a save to fail instead (the temporary file removed) ignores
 * SIGXFSZ itself, signal(SIGXFSZ, SIG_IGN), as gifsplit and gifjoin do.
 *
 * Frames are at most 65535 pixels in either direction, as GIF sizes are
 * 16-bit; larger bitmaps, a NULL bitmap and bitmaps of no area fail.
 */
#define GIF_SAVE_TRANSPARENT 1   /* the mask colour becomes transparent */
#define GIF_SAVE_DITHER      2   /* dither where colours are reduced */

/* save_gif:
 *  Writes bmp as a GIF file, as save_bmp() writes a BMP file: 8-bit
 *  bitmaps take their colours from pal, or from the current palette when
 *  pal is NULL; other depths use their own colours and ignore pal. Returns
 *  0 on success, non-zero on failure (a NULL name or bitmap, a bitmap of no
 *  area or larger than 65535 in either direction, a file that cannot be
 *  written in full, memory running out). Costs a pass over the bitmap and
 *  the LZW encoding; a bitmap of more than 256 colours also costs the
 *  quantizer (a histogram, and a nearest-colour search per distinct
 *  colour). No transparency: see save_gif_ex().
 *  After gifanim_init() or register_gif_file_type(), save_bitmap() calls
 *  it for names that end in ".gif".
 */
GIFANIM_API int save_gif(AL_CONST char *filename, BITMAP *bmp, AL_CONST RGB *pal);

/* save_gif_ex:
 *  As save_gif(), with flags: GIF_SAVE_TRANSPARENT, GIF_SAVE_DITHER, or
 *  both (0 gives save_gif()).
 */
GIFANIM_API int save_gif_ex(AL_CONST char *filename, BITMAP *bmp, AL_CONST RGB *pal, int flags);

/* save_gif_pf, save_gif_pf_ex:
 *  As save_gif() and save_gif_ex(), writing the GIF to an open packfile at
 *  its present position, as save_bmp_pf() does. The packfile stays open
 *  and the caller's. A write that fails midway leaves the bytes written so
 *  far in f; the result is then non-zero. Non-zero, with nothing written,
 *  for a NULL packfile or a bitmap that cannot be saved.
 */
GIFANIM_API int save_gif_pf(PACKFILE *f, BITMAP *bmp, AL_CONST RGB *pal);
GIFANIM_API int save_gif_pf_ex(PACKFILE *f, BITMAP *bmp, AL_CONST RGB *pal, int flags);

/* save_memory_gif:
 *  The GIF of bmp (as save_gif_ex() with `flags` would write it) in a new
 *  block of memory, which the caller frees with free(); its size in bytes
 *  goes to *size. NULL, with *size 0, on failure (size itself may be NULL
 *  only then: a block whose size is not returned is of no use).
 */
GIFANIM_API void *save_memory_gif(BITMAP *bmp, AL_CONST RGB *pal, int flags, int *size);

/* GIF_WRITER:
 *  An animated GIF being written, frame by frame, as a game draws them.
 *  Its memory does not grow with the number of frames: it keeps three
 *  frames at most (the last one written, the one waiting to be written,
 *  and the one being added), as pixel colours, and each frame is coded
 *  once the next one is known. While every colour so far fits one global
 *  colour table, the coded frames (up to 4 MiB of them) wait in memory for
 *  the header, which holds that table; the rest are written as they are
 *  coded. Between frames it writes only the rectangle that changed, codes
 *  unchanged pixels in it as transparent where that makes the file
 *  smaller, and writes a local colour table only for a frame that needs
 *  one. A writer is used from one thread at a time.
 */
typedef struct GIF_WRITER GIF_WRITER;

/* open_gif_writer:
 *  Starts an animated GIF of w x h pixels (1 to 65535 each) to be written
 *  to `filename`, under a temporary name until close_gif_writer() (see
 *  above). loop_count goes into the looping extension: 0 to play for ever,
 *  1 to 65535 as the file is to store it, -1 for no looping extension (most
 *  players then play it once). flags: GIF_SAVE_TRANSPARENT (the mask
 *  colour of every frame is transparent), GIF_SAVE_DITHER. Returns a new
 *  writer, owned by the caller until close_gif_writer(); NULL for a NULL
 *  name, a size or loop count out of range, a temporary file that cannot
 *  be made, or no memory. Nothing is written before the first frame.
 */
GIFANIM_API GIF_WRITER *open_gif_writer(AL_CONST char *filename, int w, int h, int loop_count, int flags);

/* open_gif_writer_pf:
 *  As open_gif_writer(), writing to the caller's open packfile from its
 *  present position. The packfile must stay open until close_gif_writer()
 *  and remains the caller's; it is never closed by the writer.
 */
GIFANIM_API GIF_WRITER *open_gif_writer_pf(PACKFILE *f, int w, int h, int loop_count, int flags);

/* gif_writer_add_frame:
 *  Adds the top-left w x h pixels of bmp (any colour depth, at least the
 *  writer's size; pal as in save_gif()) as the next frame, shown for
 *  `delay` hundredths of a second (0 to 65535). bmp stays the caller's and
 *  may be drawn on again as soon as the call returns. Writes the frame
 *  before this one. Returns 0 on success. -1 when bmp is NULL or too small
 *  or the delay is out of range (the writer is unchanged, and the call may
 *  be made again), and -1 when memory runs out or a write fails (the
 *  writer is then broken: every later call fails, and close_gif_writer()
 *  writes no file; a write of frames held in memory fails at the call
 *  that writes the header, or at close_gif_writer()). Costs a conversion
 *  and a comparison of the frame's pixels, and the encoding of the
 *  previous frame's changed rectangle.
 */
GIFANIM_API int gif_writer_add_frame(GIF_WRITER *writer, BITMAP *bmp, AL_CONST RGB *pal, int delay);

/* close_gif_writer:
 *  Writes the last frame and the end of the file and frees the writer. A
 *  writer opened by name then gives the file its name. Returns 0 on
 *  success; -1 when no frame was added, the writer is broken or a write
 *  fails: no file is then left under the name (and no temporary file).
 *  NULL does nothing and returns -1.
 */
GIFANIM_API int close_gif_writer(GIF_WRITER *writer);

/* save_gif_animation:
 *  Writes what load_gif() gave back out as a GIF file: an animated
 *  bitmap's frames with their delays and its loop count, or a plain
 *  bitmap as a still image, with the mask colour (the loader's
 *  transparent pixels) as transparency. pal: the palette of 8-bit frames,
 *  or NULL for the current one. Opaque pixels stay opaque: at 8 bits
 *  index 0 is transparent only when entry 0 of the palette is magic pink,
 *  as the loader makes it wherever index 0 stands for transparent pixels;
 *  frames of a GIF without transparency (entry 0 the file's colour 0) are
 *  written without it. At 15 to 32 bits every magic pink pixel is written
 *  transparent: an opaque magic pink (or a colour whose 6-bit entry is
 *  magic pink) cannot be told from transparency there. Returns 0 on
 *  success, non-zero on failure, as save_gif().
 */
GIFANIM_API int save_gif_animation(AL_CONST char *filename, BITMAP *bmp, AL_CONST RGB *pal);

/* save_gif_animation_pf:
 *  As save_gif_animation(), writing to an open packfile at its present
 *  position, as save_gif_pf() does.
 */
GIFANIM_API int save_gif_animation_pf(PACKFILE *f, BITMAP *bmp, AL_CONST RGB *pal);

#ifdef __cplusplus
}
#endif

#endif /* GIFANIM_H */
