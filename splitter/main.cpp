// gifsplit: splits an animated GIF into one BMP file per frame and an INFO
// file with the frame count and each frame's delay.
//
//   gifsplit clip.gif bmp [t]
//
// writes clip.gif0.bmp, clip.gif1.bmp, ... and clip.gifINFO.txt beside the
// GIF. With a third argument that starts with a lower-case "t", every pixel
// of a frame that has the colour of that frame's top-left pixel becomes
// magic pink. All messages go to standard output.
#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "frame_saver.h"
#include "gifanim.h"
#include "output_file.h"

namespace {

using gifsplit::say;

// A message of an early exit: no line end; it reaches the console when the
// program ends.
void say_without_line_end(const std::string& text) { std::fputs(text.c_str(), stdout); }

// Starts Allegro. Without a display the autodetected drivers all fail;
// the "none" system driver then still gives memory bitmaps and save_bmp,
// which is all this command needs.
void start_allegro() {
  if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) {
    install_allegro(SYSTEM_NONE, &errno, atexit);
  }
}

// Starts Allegro, and with it the command's handling of signals, of the
// file size limit and of a lack of memory. SIGINT, SIGTERM, SIGHUP and
// SIGQUIT are held back until the command's handlers have replaced the ones
// that Allegro installs as it starts, which print on standard error, and
// hang or crash when the signal comes while Allegro is still starting: one
// that comes meanwhile is delivered at the end, and ends the run silently.
// The threads that Allegro starts meanwhile keep them held back for good,
// so that they are always handled on the command's own threads.
void start() {
  const gifsplit::ending_signals_held held;
  gifsplit::end_quietly_on_uncaught_exceptions();
  gifsplit::fail_writes_past_file_size_limit();
  start_allegro();
  gifsplit::remove_temp_file_on_signals();
}

// Writes the INFO file, GIF name + "INFO.txt": the frame count, then each
// frame's delay, a line each; each delay is also shown on the console. The
// file is written whole under a temporary name that then takes the INFO
// file's, as frame files are: a link at that name is replaced, not written
// through, and a FIFO is replaced, not waited on.
void write_info_file(BITMAP* animation, int frame_count, const std::string& gif_name) {
  const std::string info_name = gif_name + "INFO.txt";
  gifsplit::whole_file info;
  if (!info.open(info_name)) {
    say("Non-fatal error: Could not open " + gif_name + "INFO.txt for writing frame duration data.");
    return;
  }
  std::string text = std::to_string(frame_count) + "\n";
  std::vector<int> delays(static_cast<std::size_t>(frame_count));
  gif_frame_delays(animation, delays.data());
  for (int i = 0; i < frame_count; ++i) {
    say("Length of frame " + std::to_string(i) + ": " + std::to_string(delays[i]));
    text += std::to_string(delays[i]) + "\n";
  }
  if (!info.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) || !info.commit())
    say("Non-fatal error: Could not write " + info_name + ".");
}

}  // namespace

/* replace_color:
 *  Sets every pixel of bmp whose value is `from` to `to`, wherever it lies.
 */
void replace_color(BITMAP* bmp, int from, int to) {
  const int depth = bitmap_color_depth(bmp);
  if (is_memory_bitmap(bmp) && (depth == 15 || depth == 16) && _drawing_mode == DRAW_MODE_SOLID) {
    // The frames' own case, a row at a time through the line table, with
    // the result of the getpixel/putpixel loop below: getpixel reads every
    // pixel of the bitmap, and putpixel in solid mode stores the low 16
    // bits of `to` wherever the clip rectangle lets it. Pixels do not
    // depend on each other, so the order of the visit does not matter.
    if (from < 0 || from > 0xFFFF) return;  // no pixel has that value
    int x1 = 0, y1 = 0, x2 = bmp->w, y2 = bmp->h;
    if (bmp->clip) {
      x1 = std::max(bmp->cl, 0);
      y1 = std::max(bmp->ct, 0);
      x2 = std::min(bmp->cr, bmp->w);
      y2 = std::min(bmp->cb, bmp->h);
    }
    const auto old_value = static_cast<std::uint16_t>(from);
    const auto new_value = static_cast<std::uint16_t>(to);
    for (int y = y1; y < y2; ++y) {
      auto* row = reinterpret_cast<std::uint16_t*>(bmp->line[y]);
      // Every pixel stored back, changed or not: the compiler makes this
      // a vector loop, which a conditional store would prevent.
      for (int x = x1; x < x2; ++x) row[x] = row[x] == old_value ? new_value : row[x];
    }
    return;
  }
  for (int x = 0; x < bmp->w; ++x) {
    for (int y = 0; y < bmp->h; ++y) {
      if (getpixel(bmp, x, y) == from) putpixel(bmp, x, y, to);
    }
  }
}

int main(int argc, char* argv[]) {
  if (argc <= 2) {
    say_without_line_end("Please pass in a gif file name and desired new file extension");
    return 1;
  }

  start();
  set_color_depth(16);

  bool transparency = false;
  if (argc > 3 && argv[3][0] == 't') {
    say("Transp command detected: Replacing the 0,0 pixel color with magic pink");
    transparency = true;
  }

  const std::string gif_name = argv[1];
  const std::string extension = argv[2];

  say("loading gif");
  BITMAP* animation = load_gif(argv[1], nullptr);
  if (!animation) {
    say_without_line_end("Could not load gif: " + gif_name);
    return 1;
  }

  gif_update();  // manual mode: the frames stay put while they are written

  const int frame_count = gif_frame_count(animation);
  if (frame_count < 0) {
    say_without_line_end("Gif contains no frames (?\?) or there was some error in loading.");
    destroy_gif(animation);
    return 1;
  }
  say("Gif contains " + std::to_string(frame_count) + " frames.");

  write_info_file(animation, frame_count, gif_name);

  say("Writing frames as seperate images");
  const int magic_pink = makecol(255, 0, 255);
  {
    // This thread copies, recolours and converts each frame while the
    // saver writes the one before; the saver also prints the loop's lines,
    // so that they come in frame order.
    gifsplit::bmp_writer writer;
    gifsplit::frame_saver saver;
    for (int i = 0; i < frame_count; ++i) {
      gifsplit::frame_saver::job job = saver.take();
      BITMAP* frame = gif_copy_frame(animation, i);
      if (!frame) {
        job.name.clear();
        job.line = "Frame " + std::to_string(i) + " not found; skipping...";
        saver.give(std::move(job));
        continue;
      }
      if (transparency) replace_color(frame, getpixel(frame, 0, 0), magic_pink);
      job.name = gif_name + std::to_string(i) + "." + extension;
      job.made = writer.file_bytes(frame, job.bytes);
      destroy_gif(frame);
      saver.give(std::move(job));
    }
    saver.finish();
  }

  destroy_gif(animation);
  return 0;
}
END_OF_MAIN()
