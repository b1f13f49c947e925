/* gifview5.c: shows one GIF, or two side by side, in an Allegro 5 window,
 * using the gifanim5 add-on from C.
 *
 *   gifview5 [--quit-after SECONDS] [--stream] FILE.gif [SECOND.gif]
 *   gifview5 --help
 *
 * Each GIF is loaded whole with al_load_gif_animation(); the game loop
 * keeps the time it started at (al_get_time()) and draws, 60 times a
 * second on a timer's ticks, the frame that al_get_gif_frame_at() gives
 * for the time that has passed since.
 *
 * With --stream the GIFs are not loaded whole: each plays through an
 * ALLEGRO_GIF_READER, which composes one frame at a time into one bitmap,
 * so that a cutscene of thousands of frames plays in the memory of a
 * frame. The loop then times the frames itself, from their delays, and
 * starts again at frame 0 after the last.
 *
 * Keys: Esc or Q (or the window's close button) quits, Space pauses and
 * goes on. With --quit-after the program also quits by itself after that
 * many seconds. --help prints the usage and exits before Allegro is
 * started, so it works without a display.
 *
 * Layout: the first GIF at the window's top-left corner, the second
 * GAP_WIDTH pixels to its right, both along the top edge; the window is
 * just large enough. Behind the GIFs lies a backdrop, a checkerboard of
 * black and white squares of BACKDROP_SQUARE pixels, as a game's scenery
 * would: the GIFs' transparent pixels (alpha 0) let it show through.
 *
 * Build against an installed add-on with pkg-config (see Makefile):
 *   cc gifview5.c $(pkg-config --cflags --libs gifanim5) -o gifview5
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <allegro5/allegro.h>
#include <gifanim5.h>

#define GAP_WIDTH 8
#define BACKDROP_SQUARE 8
#define MAX_GIFS 2
#define REDRAWS_PER_SECOND 60.0

/* One GIF on show: an animation loaded whole, or a reader with the bitmap
 * it composes into. */
typedef struct SHOWN_GIF {
   ALLEGRO_GIF_ANIMATION *anim;
   ALLEGRO_GIF_READER *reader;
   ALLEGRO_BITMAP *frame;   /* the reader's frame now on show */
   double due;              /* play time at which the reader's next frame is due */
   int x, w, h;
} SHOWN_GIF;

typedef struct OPTIONS {
   const char *files[MAX_GIFS];
   int file_count;
   double quit_after;   /* seconds; 0: only the keys or the close button quit */
   bool stream;
   bool help;
} OPTIONS;

static const char usage_line[] =
   "usage: gifview5 [--quit-after SECONDS] [--stream] FILE.gif [SECOND.gif]\n";

/* What --help prints, on standard output. */
static void help(void)
{
   fputs(usage_line, stdout);
   fputs("       gifview5 --help\n"
         "\n"
         "Shows one GIF, or two side by side, in an Allegro 5 window over a\n"
         "checkerboard backdrop; animations play as their delays say. Esc or Q\n"
         "(or the window's close button) quits, Space pauses and goes on.\n"
         "\n"
         "  --quit-after SECONDS  quit by itself after that many seconds\n"
         "  --stream              play each GIF frame by frame through a reader,\n"
         "                        in the memory of one frame, instead of loading\n"
         "                        it whole\n"
         "  --help                print this text and exit\n",
         stdout);
}

/* False on arguments that make no sense; --help anywhere wins. */
static bool parse_options(int argc, char *argv[], OPTIONS *opts)
{
   int i;
   memset(opts, 0, sizeof *opts);
   for (i = 1; i < argc; i++) {
      if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
         opts->help = true;
         return true;
      }
   }
   for (i = 1; i < argc; i++) {
      if (strcmp(argv[i], "--quit-after") == 0) {
         char *end;
         if (++i == argc)
            return false;
         opts->quit_after = strtod(argv[i], &end);
         if (end == argv[i] || *end != '\0' || !(opts->quit_after > 0))
            return false;
      }
      else if (strcmp(argv[i], "--stream") == 0) {
         opts->stream = true;
      }
      else if (opts->file_count < MAX_GIFS) {
         opts->files[opts->file_count++] = argv[i];
      }
      else {
         return false;
      }
   }
   return opts->file_count > 0;
}

/* Reads the next frame of a streamed GIF into its bitmap, or frame 0 again
 * after the last, and sets when the one after it is due (play time `now`).
 * A delay of 0 or 1 shows for a tenth of a second, as web browsers show it.
 * False when the reader fails. */
static bool next_frame(SHOWN_GIF *gif, double now)
{
   int delay = 0;
   if (!al_read_gif_frame(gif->reader, gif->frame, &delay)) {
      if (!al_rewind_gif_reader(gif->reader) ||
          !al_read_gif_frame(gif->reader, gif->frame, &delay))
         return false;
   }
   gif->due = now + (delay <= 1 ? 0.1 : delay / 100.0);
   return true;
}

static void close_gif(SHOWN_GIF *gif)
{
   al_destroy_gif_animation(gif->anim);
   al_close_gif_reader(gif->reader);
   if (gif->frame)
      al_destroy_bitmap(gif->frame);
   memset(gif, 0, sizeof *gif);
}

/* Opens a file, loaded whole or as a reader with a bitmap of its size
 * (made with the new-bitmap flags in force: once the display is there,
 * video bitmaps). False, with a message, when it does not open. */
static bool open_gif(const char *file, bool stream, SHOWN_GIF *gif)
{
   memset(gif, 0, sizeof *gif);
   if (!stream) {
      gif->anim = al_load_gif_animation(file);
      if (!gif->anim) {
         fprintf(stderr, "gifview5: cannot load %s: %s\n", file, al_get_gif_error());
         return false;
      }
      gif->w = al_get_gif_animation_width(gif->anim);
      gif->h = al_get_gif_animation_height(gif->anim);
      return true;
   }
   gif->reader = al_open_gif_reader(file);
   if (!gif->reader) {
      fprintf(stderr, "gifview5: cannot read %s: %s\n", file, al_get_gif_error());
      return false;
   }
   gif->w = al_get_gif_reader_width(gif->reader);
   gif->h = al_get_gif_reader_height(gif->reader);
   gif->frame = al_create_bitmap(gif->w, gif->h);
   if (!gif->frame) {
      fprintf(stderr, "gifview5: no bitmap of %dx%d for %s\n", gif->w, gif->h, file);
      close_gif(gif);
      return false;
   }
   if (!next_frame(gif, 0)) {
      fprintf(stderr, "gifview5: cannot read %s: %s\n", file, al_get_gif_error());
      close_gif(gif);
      return false;
   }
   return true;
}

/* The backdrop: a checkerboard whose top-left square is black, a bitmap of
 * the display's kind written pixel by pixel under a lock. NULL when there
 * is no room. */
static ALLEGRO_BITMAP *make_backdrop(int w, int h)
{
   ALLEGRO_BITMAP *backdrop = al_create_bitmap(w, h);
   ALLEGRO_STATE state;
   int x, y;
   const ALLEGRO_COLOR black = al_map_rgb(0, 0, 0);
   const ALLEGRO_COLOR white = al_map_rgb(255, 255, 255);

   if (!backdrop)
      return NULL;
   if (!al_lock_bitmap(backdrop, ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_WRITEONLY)) {
      al_destroy_bitmap(backdrop);
      return NULL;
   }
   al_store_state(&state, ALLEGRO_STATE_TARGET_BITMAP);
   al_set_target_bitmap(backdrop);
   for (y = 0; y < h; y++)
      for (x = 0; x < w; x++)
         al_put_pixel(x, y, (x / BACKDROP_SQUARE + y / BACKDROP_SQUARE) % 2 ? white : black);
   al_restore_state(&state);
   al_unlock_bitmap(backdrop);
   return backdrop;
}

/* The whole program once Allegro runs; the caller frees what it made. */
typedef struct VIEWER {
   SHOWN_GIF gifs[MAX_GIFS];
   int gif_count;
   ALLEGRO_DISPLAY *display;
   ALLEGRO_TIMER *timer;
   ALLEGRO_EVENT_QUEUE *queue;
   ALLEGRO_BITMAP *backdrop;
} VIEWER;

static void close_viewer(VIEWER *v)
{
   int i;
   for (i = 0; i < v->gif_count; i++)
      close_gif(&v->gifs[i]);
   if (v->backdrop)
      al_destroy_bitmap(v->backdrop);
   if (v->queue)
      al_destroy_event_queue(v->queue);
   if (v->timer)
      al_destroy_timer(v->timer);
   if (v->display)
      al_destroy_display(v->display);
}

static void draw(const VIEWER *v, double play_time)
{
   int i;
   al_draw_bitmap(v->backdrop, 0, 0, 0);
   for (i = 0; i < v->gif_count; i++) {
      const SHOWN_GIF *gif = &v->gifs[i];
      ALLEGRO_BITMAP *frame = gif->anim ? al_get_gif_frame_at(gif->anim, play_time) : gif->frame;
      al_draw_bitmap(frame, gif->x, 0, 0);
   }
   al_flip_display();
}

/* Opens the window and the GIFs, then plays until told to stop. */
static int run(const OPTIONS *opts, VIEWER *v)
{
   char title[1024];
   int i, width = 0, height = 0;
   double start, paused_at = 0, quit_time;
   bool paused = false, redraw = true;

   /* The GIFs' sizes first, from readers (which compose nothing yet):
    * they give the window's. */
   for (i = 0; i < opts->file_count; i++) {
      ALLEGRO_GIF_READER *probe = al_open_gif_reader(opts->files[i]);
      if (!probe) {
         fprintf(stderr, "gifview5: cannot read %s: %s\n", opts->files[i], al_get_gif_error());
         return 1;
      }
      if (i > 0)
         width += GAP_WIDTH;
      v->gifs[i].x = width;
      width += al_get_gif_reader_width(probe);
      if (al_get_gif_reader_height(probe) > height)
         height = al_get_gif_reader_height(probe);
      al_close_gif_reader(probe);
   }

   if (opts->file_count > 1)
      snprintf(title, sizeof title, "gifview5: %s | %s", opts->files[0], opts->files[1]);
   else
      snprintf(title, sizeof title, "gifview5: %s", opts->files[0]);
   al_set_new_window_title(title);
   al_set_new_display_flags(ALLEGRO_WINDOWED);
   v->display = al_create_display(width, height);
   if (!v->display) {
      fprintf(stderr, "gifview5: cannot open a %dx%d window (no display?)\n", width, height);
      return 1;
   }

   /* Now the bitmaps: video bitmaps of the display (the default flags). */
   for (i = 0; i < opts->file_count; i++) {
      int x = v->gifs[i].x;
      if (!open_gif(opts->files[i], opts->stream, &v->gifs[i]))
         return 1;
      v->gif_count = i + 1;
      v->gifs[i].x = x;
   }
   v->backdrop = make_backdrop(width, height);
   v->timer = al_create_timer(1.0 / REDRAWS_PER_SECOND);
   v->queue = al_create_event_queue();
   if (!v->backdrop || !v->timer || !v->queue) {
      fprintf(stderr, "gifview5: out of memory\n");
      return 1;
   }
   al_register_event_source(v->queue, al_get_display_event_source(v->display));
   al_register_event_source(v->queue, al_get_timer_event_source(v->timer));
   if (al_install_keyboard())
      al_register_event_source(v->queue, al_get_keyboard_event_source());

   /* The game loop: the play time is the time since the start, less the
    * time spent paused; on each tick the frames due at that time are drawn.
    * The quit time runs on the wall clock, paused or not. */
   start = al_get_time();
   quit_time = start + opts->quit_after;
   al_start_timer(v->timer);
   for (;;) {
      ALLEGRO_EVENT event;
      double now, play_time;
      al_wait_for_event(v->queue, &event);
      now = al_get_time();
      if (event.type == ALLEGRO_EVENT_DISPLAY_CLOSE)
         break;
      if (event.type == ALLEGRO_EVENT_KEY_DOWN) {
         if (event.keyboard.keycode == ALLEGRO_KEY_ESCAPE || event.keyboard.keycode == ALLEGRO_KEY_Q)
            break;
         if (event.keyboard.keycode == ALLEGRO_KEY_SPACE) {
            if (paused)
               start += now - paused_at;
            else
               paused_at = now;
            paused = !paused;
         }
      }
      if (event.type == ALLEGRO_EVENT_TIMER)
         redraw = true;
      if (opts->quit_after > 0 && now >= quit_time)
         break;
      if (!redraw || !al_is_event_queue_empty(v->queue))
         continue;
      redraw = false;
      play_time = (paused ? paused_at : now) - start;
      for (i = 0; i < v->gif_count; i++) {
         SHOWN_GIF *gif = &v->gifs[i];
         if (gif->reader && play_time >= gif->due && !next_frame(gif, play_time)) {
            fprintf(stderr, "gifview5: cannot read on: %s\n", al_get_gif_error());
            return 1;
         }
      }
      draw(v, play_time);
   }
   return 0;
}

int main(int argc, char *argv[])
{
   OPTIONS opts;
   VIEWER viewer;
   int status;

   if (!parse_options(argc, argv, &opts)) {
      fputs(usage_line, stderr);
      return 2;
   }
   if (opts.help) {
      help();
      return 0;
   }
   if (!al_init() || !al_init_gifanim_addon()) {
      fprintf(stderr, "gifview5: cannot start Allegro 5 and the GIF add-on\n");
      return 1;
   }
   memset(&viewer, 0, sizeof viewer);
   status = run(&opts, &viewer);
   close_viewer(&viewer);
   return status;
}
