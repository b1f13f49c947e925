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
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "frame_saver.h"
#include "free_space.h"
#include "gifanim.h"
#include "output_file.h"
#include "temp_registry.h"
#include "whole_file.h"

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
  const base::ending_signals_held held;
  base::end_quietly_on_uncaught_exceptions();
  base::ignore_file_size_limit_signal();
  start_allegro();
  base::remove_temp_files_on_signals();
}

// Writes the INFO file, GIF name + "INFO.txt": the frame count, then each
// frame's delay, a line each; each delay is also shown on the console. The
// file is written whole under a temporary name that then takes the INFO
// file's, as frame files are (base/whole_file.h): a link at that name is
// replaced, not written through; a folder, FIFO or device there is left
// alone, with the non-fatal message.
void write_info_file(const std::vector<int>& delays, const std::string& gif_name) {
  const std::string info_name = gif_name + "INFO.txt";
  base::whole_file info(gifsplit::temp_kind);
  if (!info.open(info_name)) {
    say("Non-fatal error: Could not open " + gif_name + "INFO.txt for writing frame duration data.");
    return;
  }
  std::string text = std::to_string(delays.size()) + "\n";
  for (std::size_t i = 0; i < delays.size(); ++i) {
    say("Length of frame " + std::to_string(i) + ": " + std::to_string(delays[i]));
    text += std::to_string(delays[i]) + "\n";
  }
  if (!info.write(text.data(), text.size()) || !info.commit())
    say("Non-fatal error: Could not write " + info_name + ".");
}

// The exit status of a split refused for want of room.
constexpr int no_room_status = 3;

// Whether the folder of the frame files has room for `count` frame files
// of a w x h screen; where its free space cannot be known, it is taken to
// have. Files that the frames would replace are not counted as room.
bool room_for_frames(const std::string& first_frame, int count, int w, int h, std::string& message) {
  const std::size_t slash = first_frame.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : first_frame.substr(0, slash + 1);
  std::uint64_t free = 0;
  if (!gifsplit::free_bytes(folder, free)) return true;
  const std::uint64_t need =
      gifsplit::total_bytes(static_cast<std::uint64_t>(count), gifsplit::bmp_writer::file_size(w, h));
  if (need <= free) return true;
  message = "Not enough free space for the frame files: they need " + gifsplit::size_text(need) + ", and " +
            gifsplit::size_text(free) + " are free.";
  return false;
}

// The colour depth of the frames, whose colours the frame files show.
constexpr int frame_depth = 16;

}  // namespace

/* replace_color:
 *  Sets every pixel of a 15- or 16-bit memory frame whose value is `from`
 *  to `to`, wherever it lies.
 */
void replace_color(BITMAP* frame, int from, int to) {
  const auto old_value = static_cast<std::uint16_t>(from);
  const auto new_value = static_cast<std::uint16_t>(to);
  for (int y = 0; y < frame->h; ++y) {
    auto* row = reinterpret_cast<std::uint16_t*>(frame->line[y]);
    for (int x = 0; x < frame->w; ++x) {
      if (row[x] == old_value) row[x] = new_value;
    }
  }
}

int main(int argc, char* argv[]) {
  if (argc <= 2) {
    say_without_line_end("Please pass in a gif file name and desired new file extension");
    return 1;
  }

  start();
  set_color_depth(frame_depth);

  bool transparency = false;
  if (argc > 3 && argv[3][0] == 't') {
    say("Transp command detected: Replacing the 0,0 pixel color with magic pink");
    transparency = true;
  }

  const std::string gif_name = argv[1];
  const std::string extension = argv[2];

  // Opening the GIF counts its frames and delays; the frames come one at a
  // time after that, so that memory does not grow with their number. A
  // GIF that cannot be read twice (a pipe) is kept in memory meanwhile.
  say("loading gif");
  struct reader_closer {
    void operator()(GIF_READER* r) const { close_gif_reader(r); }
  };
  const std::unique_ptr<GIF_READER, reader_closer> reader(open_gif_reader(argv[1]));
  if (!reader) {
    say_without_line_end("Could not load gif: " + gif_name);
    return 1;
  }

  const int frame_count = gif_reader_frame_count(reader.get());
  if (frame_count < 2) {
    say_without_line_end("Gif contains no frames (?\?) or there was some error in loading.");
    return 1;
  }
  say("Gif contains " + std::to_string(frame_count) + " frames.");

  // A split whose files cannot all fit is refused before anything is
  // written: each frame file holds the whole screen.
  std::string no_room;
  if (!room_for_frames(gif_name + "0." + extension, frame_count, gif_reader_width(reader.get()),
                       gif_reader_height(reader.get()), no_room)) {
    say_without_line_end(no_room);
    return no_room_status;
  }

  std::vector<int> delays(static_cast<std::size_t>(frame_count));
  gif_reader_frame_delays(reader.get(), delays.data());
  write_info_file(delays, gif_name);

  say("Writing frames as seperate images");
  const int magic_pink = makecol(255, 0, 255);
  {
    // Each frame comes composed at the frames' depth (with the option, the
    // top-left pixel's colour made magic pink), and its file's bytes are
    // made from it. This thread does that while the saver writes the frame
    // before; the saver also prints the loop's lines, so that they come in
    // frame order.
    struct destroyer {
      void operator()(BITMAP* b) const { destroy_bitmap(b); }
    };
    const std::unique_ptr<BITMAP, destroyer> frame(
        create_bitmap_ex(frame_depth, gif_reader_width(reader.get()), gif_reader_height(reader.get())));
    gifsplit::bmp_writer writer;
    gifsplit::frame_saver saver;
    for (int i = 0; i < frame_count; ++i) {
      gifsplit::frame_saver::job& job = saver.take();
      if (!frame || !gif_reader_next_frame(reader.get(), frame.get(), nullptr, nullptr)) {
        job.name.clear();
        job.line = "Frame " + std::to_string(i) + " not found; skipping...";
        saver.give();
        continue;
      }
      if (transparency) replace_color(frame.get(), getpixel(frame.get(), 0, 0), magic_pink);
      job.name = gif_name + std::to_string(i) + "." + extension;
      job.made = writer.file_bytes(frame.get(), job.bytes);
      saver.give();
    }
    saver.finish();
  }
  return 0;
}
END_OF_MAIN()
