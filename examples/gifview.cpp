// gifview: shows one GIF, or two side by side, in a window. Animations run
// by themselves on the library's frame clock: the program only draws each
// animated bitmap, which always shows its current frame.
//
//   gifview [--quit-after SECONDS] [--stream] FILE.gif [SECOND.gif]
//   gifview --help
//
// Esc or the window's close button quits; with --quit-after the program
// also quits by itself after that many seconds. --help prints the usage
// and exits, before Allegro is started, so it works without a display.
//
// With --stream the GIFs are not loaded whole: each plays through a
// GIF_READER, which composes one frame at a time into the one bitmap it
// lends, so that a cutscene of thousands of frames plays in the memory of
// a frame. The program then times the frames itself, from their delays,
// and starts again at frame 0 after the last.
//
// Layout: the first GIF at the window's top-left corner, the second one
// gap_width pixels to its right, both along the top edge. The window is
// just large enough. Behind the GIFs lies a backdrop, a checkerboard of
// black and white squares of backdrop_square pixels, as a game's scenery
// would: each GIF is drawn over it with draw_sprite(), which leaves out the
// GIF's transparent pixels (magic pink), so the backdrop shows through them
// and wherever no GIF is.
#include <gifanim.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int gap_width = 8;
constexpr int backdrop_square = 8;

// Owns a loaded GIF: destroy_gif() releases an animation with its frames,
// and a plain bitmap as destroy_bitmap() would.
struct gif_deleter {
  void operator()(BITMAP* bmp) const { destroy_gif(bmp); }
};
using gif_ptr = std::unique_ptr<BITMAP, gif_deleter>;

struct bitmap_deleter {
  void operator()(BITMAP* bmp) const { destroy_bitmap(bmp); }
};
using bitmap_ptr = std::unique_ptr<BITMAP, bitmap_deleter>;

struct reader_closer {
  void operator()(GIF_READER* r) const { close_gif_reader(r); }
};
using reader_ptr = std::unique_ptr<GIF_READER, reader_closer>;

using clock_type = std::chrono::steady_clock;

struct shown_gif {
  gif_ptr bitmap;        // a loaded GIF; or, streaming:
  reader_ptr reader;     // its reader,
  BITMAP* frame = nullptr;  // the frame the reader lends now,
  clock_type::time_point due;  // and when the next one is due
  int x = 0;
  int w = 0;
  int h = 0;
};

struct options {
  std::vector<std::string> files;
  double quit_after = 0;  // seconds; 0: only Esc or the close button quit
  bool stream = false;
  bool help = false;
};

// Set from Allegro's window thread when the close button is pressed.
std::atomic<bool> close_requested{false};
void on_close_button() { close_requested = true; }

constexpr const char* usage_line = "usage: gifview [--quit-after SECONDS] [--stream] FILE.gif [SECOND.gif]\n";

void usage() { std::fputs(usage_line, stderr); }

// What --help prints, on standard output.
void help() {
  std::fputs(usage_line, stdout);
  std::fputs(
      "       gifview --help\n"
      "\n"
      "Shows one GIF, or two side by side, in a window over a checkerboard\n"
      "backdrop; animations play by themselves. Esc or the window's close\n"
      "button quits.\n"
      "\n"
      "  --quit-after SECONDS  quit by itself after that many seconds\n"
      "  --stream              play each GIF frame by frame through a reader,\n"
      "                        in the memory of one frame, instead of loading\n"
      "                        it whole\n"
      "  --help                print this text and exit\n",
      stdout);
}

bool parse_options(int argc, char* argv[], options& opts) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quit-after") {
      if (++i == argc) return false;
      char* end = nullptr;
      opts.quit_after = std::strtod(argv[i], &end);
      if (end == argv[i] || *end != '\0' || !(opts.quit_after > 0)) return false;
    } else if (arg == "--stream") {
      opts.stream = true;
    } else if (arg == "--help" || arg == "-h") {
      opts.help = true;
      return true;
    } else {
      opts.files.push_back(arg);
    }
  }
  return !opts.files.empty() && opts.files.size() <= 2;
}

// Takes the next frame of a streamed GIF, or frame 0 again after the last,
// and sets when the one after it is due. False when the reader fails.
bool next_frame(shown_gif& gif, clock_type::time_point now) {
  int delay = 0;
  BITMAP* frame = gif_reader_next_frame(gif.reader.get(), nullptr, nullptr, &delay);
  if (!frame && gif_reader_rewind(gif.reader.get()) == 0) {
    frame = gif_reader_next_frame(gif.reader.get(), nullptr, nullptr, &delay);
  }
  if (!frame) return false;
  gif.frame = frame;
  gif.due = now + std::chrono::milliseconds(10 * delay);
  return true;
}

// Opens every file, loaded whole or as a reader, laid out from left to
// right with gap_width pixels between neighbours; false (with a message)
// when one does not open.
bool load_all(const std::vector<std::string>& files, bool stream, std::vector<shown_gif>& gifs) {
  int x = 0;
  for (const std::string& file : files) {
    shown_gif shown;
    if (stream) {
      shown.reader.reset(open_gif_reader(file.c_str()));
      if (shown.reader) {
        shown.w = gif_reader_width(shown.reader.get());
        shown.h = gif_reader_height(shown.reader.get());
      }
      if (shown.reader && !next_frame(shown, clock_type::now())) shown.reader.reset();
      if (!shown.reader) {
        std::fprintf(stderr, "gifview: cannot read %s: %s\n", file.c_str(), gif_error());
        return false;
      }
    } else {
      shown.bitmap.reset(load_gif(file.c_str(), nullptr));
      if (!shown.bitmap) {
        std::fprintf(stderr, "gifview: cannot load %s: %s\n", file.c_str(), gif_error());
        return false;
      }
      shown.w = shown.bitmap->w;
      shown.h = shown.bitmap->h;
    }
    shown.x = x;
    x += shown.w + gap_width;
    gifs.push_back(std::move(shown));
  }
  return true;
}

// A window of w x h, at the preferred colour depth if the system gives it,
// else at the first other depth it gives; that depth stays selected.
bool open_window(int preferred_depth, int w, int h) {
  for (int depth : {preferred_depth, 32, 24, 16, 15}) {
    set_color_depth(depth);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, w, h, 0, 0) == 0) return true;
  }
  return false;
}

// The backdrop, at the colour depth in force: a checkerboard whose top-left
// square is black.
bitmap_ptr make_backdrop(int w, int h) {
  bitmap_ptr backdrop(create_bitmap(w, h));
  if (!backdrop) return nullptr;
  const int black = makecol(0, 0, 0);
  const int white = makecol(255, 255, 255);
  for (int y = 0; y < h; y += backdrop_square) {
    for (int x = 0; x < w; x += backdrop_square) {
      const bool odd = (x / backdrop_square + y / backdrop_square) % 2 != 0;
      rectfill(backdrop.get(), x, y, x + backdrop_square - 1, y + backdrop_square - 1,
               odd ? white : black);
    }
  }
  return backdrop;
}

}  // namespace

int main(int argc, char* argv[]) {
  options opts;
  if (!parse_options(argc, argv, opts)) {
    usage();
    return 2;
  }
  if (opts.help) {
    help();
    return 0;
  }

  // A viewer needs a window, so there is no fallback to Allegro's "none"
  // system driver here: without a display there is nothing to show.
  if (install_allegro(SYSTEM_AUTODETECT, &errno, std::atexit) != 0) {
    std::fprintf(stderr, "gifview: cannot start Allegro (no display?): %s\n", allegro_error);
    return 1;
  }
  install_timer();
  install_keyboard();

  // Frames are converted at load time to the pixel format in force, and
  // set_gfx_mode() may change that format (the order of the colour
  // components, even at the same depth). So the GIFs are loaded once to
  // size the window, and again, for showing, once the window is open.
  int depth = desktop_color_depth();
  if (depth == 0) depth = 32;
  set_color_depth(depth);
  std::vector<shown_gif> gifs;
  if (!load_all(opts.files, opts.stream, gifs)) return 1;
  int width = 0;
  int height = 0;
  for (const shown_gif& gif : gifs) {
    width = gif.x + gif.w;
    if (gif.h > height) height = gif.h;
  }
  gifs.clear();

  if (!open_window(depth, width, height)) {
    std::fprintf(stderr, "gifview: cannot open a %dx%d window: %s\n", width, height, allegro_error);
    return 1;
  }
  if (!load_all(opts.files, opts.stream, gifs)) return 1;
  std::string title = "gifview: " + opts.files[0];
  if (opts.files.size() > 1) title += " | " + opts.files[1];
  set_window_title(title.c_str());
  set_close_button_callback(on_close_button);

  // Each picture is put together in a memory buffer (backdrop, then the
  // GIFs over it) and copied to the screen whole, so the screen never shows
  // a backdrop without its GIFs.
  bitmap_ptr backdrop = make_backdrop(SCREEN_W, SCREEN_H);
  bitmap_ptr buffer(create_bitmap(SCREEN_W, SCREEN_H));
  if (!backdrop || !buffer) {
    std::fprintf(stderr, "gifview: out of memory\n");
    return 1;
  }

  // The game loop: draw every GIF as it is now. The animated bitmaps move
  // on by themselves in the library's automatic mode, which stays on as
  // long as gif_update() is never called; streamed GIFs move on here, each
  // when its frame has been shown for its delay.
  const auto start = clock_type::now();
  const auto quit_time = start + std::chrono::duration_cast<clock_type::duration>(
                                     std::chrono::duration<double>(opts.quit_after));
  while (!key[KEY_ESC] && !close_requested) {
    const auto now = clock_type::now();
    if (opts.quit_after > 0 && now >= quit_time) break;
    for (shown_gif& gif : gifs) {
      if (gif.reader && now >= gif.due && !next_frame(gif, now)) {
        std::fprintf(stderr, "gifview: cannot read on\n");
        return 1;
      }
    }
    blit(backdrop.get(), buffer.get(), 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    for (const shown_gif& gif : gifs) {
      draw_sprite(buffer.get(), gif.reader ? gif.frame : gif.bitmap.get(), gif.x, 0);
    }
    blit(buffer.get(), screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    rest(10);
  }
  return 0;
}
END_OF_MAIN()
