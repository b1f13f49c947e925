// gifjoin: joins the frame files and the INFO file that gifsplit writes
// back into an animated GIF.
//
//   gifjoin clip.gif bmp [-o out.gif] [-f] [-l COUNT]
//
// reads clip.gifINFO.txt and the frames clip.gif0.bmp, clip.gif1.bmp, ...
// and writes clip.gif (or out.gif), with magic pink pixels transparent. It
// says nothing when it succeeds; an error is one line on standard error,
// and the exit status 1 (2 when memory runs out).
#include <allegro.h>
#include <sys/stat.h>
#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bmp_reader.h"
#include "gifanim.h"
#include "info_file.h"
#include "input_file.h"
#include "output_gif.h"
#include "shown_text.h"
#include "temp_registry.h"

namespace {

using gifjoin::failure;

// The largest INFO file read: room for millions of frames.
constexpr std::size_t max_info_bytes = std::size_t{16} << 20;
// The largest frame file read: the pixels of the largest BMP that the
// reader takes, at 32 bits, and room for headers and a palette. (At 1 bit
// a pixel, rows of 1 pixel take 4 bytes each as well.)
constexpr std::size_t max_frame_bytes = static_cast<std::size_t>(gifjoin::max_bmp_pixels) * 4 + (std::size_t{1} << 16);

const char usage[] =
    "Usage: gifjoin FILE.gif EXTENSION [-o OUT.gif] [-f] [-l COUNT]\n"
    "Joins the frames that gifsplit wrote (FILE.gif0.EXTENSION, FILE.gif1.EXTENSION,\n"
    "...) and their delays (FILE.gifINFO.txt) back into an animated GIF, FILE.gif.\n"
    "Magic pink pixels (255, 0, 255) become transparent.\n"
    "\n"
    "  -o, --output OUT.gif  write OUT.gif instead of FILE.gif\n"
    "  -f, --force           replace the output file if it exists\n"
    "  -l, --loop COUNT      the loop count to store: 0 (the default) plays for\n"
    "                        ever, 1 to 65535 as stored, \"none\" stores none\n"
    "      --help            show this help and exit\n"
    "      --version         show the version and exit\n";

struct options {
  std::string gif;
  std::string extension;
  std::string output;
  bool force = false;
  int loop_count = 0;
  bool help = false;
  bool version = false;
};

int parse_loop_count(const std::string& text) {
  if (text == "none") return -1;
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(text) > 65535) {
    throw failure("\"" + text + "\" is no loop count (0 to 65535, or none)");
  }
  return std::stoi(text);
}

options parse_arguments(int argc, char* argv[]) {
  options o;
  std::vector<std::string> names;
  bool only_names = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const std::string& option) {
      if (i + 1 >= argc) throw failure(option + " needs a value (see gifjoin --help)");
      return std::string(argv[++i]);
    };
    if (only_names || a.empty() || a[0] != '-' || a == "-") {
      names.push_back(a);
    } else if (a == "--") {
      only_names = true;
    } else if (a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "-f" || a == "--force") {
      o.force = true;
    } else if (a == "-o" || a == "--output") {
      o.output = value(a);
      if (o.output.empty()) throw failure("an empty name is no output file (" + a + " \"\")");
    } else if (a.rfind("--output=", 0) == 0) {
      o.output = a.substr(9);
      if (o.output.empty()) throw failure("an empty name is no output file (--output=)");
    } else if (a == "-l" || a == "--loop") {
      o.loop_count = parse_loop_count(value(a));
    } else if (a.rfind("--loop=", 0) == 0) {
      o.loop_count = parse_loop_count(a.substr(7));
    } else {
      throw failure("unknown option " + a + " (see gifjoin --help)");
    }
  }
  if (o.help || o.version) return o;
  if (names.size() != 2) throw failure("expected FILE.gif and EXTENSION (see gifjoin --help)");
  o.gif = names[0];
  o.extension = names[1];
  if (o.gif.empty()) throw failure("an empty name is no FILE.gif (see gifjoin --help)");
  if (o.output.empty()) o.output = o.gif;
  return o;
}

struct gif_destroyer {
  void operator()(BITMAP* b) const noexcept { destroy_gif(b); }
};
using frame_ptr = std::unique_ptr<BITMAP, gif_destroyer>;

// Frame `index` from the file `name`, at 32 bits per pixel, which keeps
// every colour of a 24-bit file exact. gifsplit writes BMP data whatever
// the extension says, so BMP data is read as such, by gifjoin's own reader;
// any other file goes to load_bitmap() by its extension (LBM, PCX, TGA, and
// GIF), except one named as a BMP file.
frame_ptr read_frame(const std::string& name, const std::string& extension, int index) {
  const std::string which = "frame " + std::to_string(index) + " (" + name + ")";
  const std::vector<std::uint8_t> bytes = gifjoin::read_input_file(name, which, max_frame_bytes);
  if ((bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') || ::strcasecmp(extension.c_str(), "bmp") == 0) {
    try {
      return frame_ptr(gifjoin::read_bmp(bytes.data(), bytes.size()).release());
    } catch (const gifjoin::bmp_error& e) {
      throw failure("cannot read " + which + ": " + e.what());
    }
  }
  PALETTE pal;
  frame_ptr frame(load_bitmap(name.c_str(), pal));
  if (!frame) throw failure("cannot read " + which + ": no image that gifjoin reads, or a damaged one");
  return frame;
}

void run(const options& o) {
  struct stat existing {};
  if (!o.force && ::lstat(o.output.c_str(), &existing) == 0) throw failure(o.output + " exists (-f replaces it)");

  const std::string info_name = o.gif + "INFO.txt";
  const std::vector<std::uint8_t> info = gifjoin::read_input_file(info_name, info_name, max_info_bytes);
  const std::vector<int> delays = gifjoin::parse_info(std::string(info.begin(), info.end()), info_name);

  auto frame_name = [&](int i) { return o.gif + std::to_string(i) + "." + o.extension; };
  frame_ptr first = read_frame(frame_name(0), o.extension, 0);
  const int w = first->w, h = first->h;
  if (w <= 0 || h <= 0) {
    throw failure("frame 0 (" + frame_name(0) + ") is " + std::to_string(w) + "x" + std::to_string(h) +
                  ", a picture of no area, which a GIF cannot hold");
  }
  if (w > 65535 || h > 65535) {
    throw failure("frame 0 (" + frame_name(0) + ") is " + std::to_string(w) + "x" + std::to_string(h) +
                  ", larger than a GIF can be (65535x65535)");
  }

  gifjoin::output_gif output(o.output);
  // The size and loop count are valid: the writer fails only when memory
  // runs out.
  GIF_WRITER* writer = open_gif_writer_pf(output.packfile(), w, h, o.loop_count, GIF_SAVE_TRANSPARENT);
  if (!writer) throw std::bad_alloc();
  struct writer_closer {
    GIF_WRITER*& w;
    ~writer_closer() {
      if (w) close_gif_writer(w);
    }
  } closer{writer};

  // A frame or the end that the writer refuses: a write failed, or else
  // memory ran out (the frames are valid).
  auto write_failed = [&]() {
    const int error = output.write_error();
    if (error == 0) throw std::bad_alloc();
    throw failure("cannot write " + o.output + ": " + std::strerror(error));
  };
  for (std::size_t i = 0; i < delays.size(); ++i) {
    const int index = static_cast<int>(i);
    frame_ptr frame = index == 0 ? std::move(first) : read_frame(frame_name(index), o.extension, index);
    if (frame->w != w || frame->h != h) {
      throw failure("frame " + std::to_string(index) + " (" + frame_name(index) + ") is " + std::to_string(frame->w) +
                    "x" + std::to_string(frame->h) + ", frame 0 is " + std::to_string(w) + "x" + std::to_string(h));
    }
    if (gif_writer_add_frame(writer, frame.get(), nullptr, delays[i]) != 0) write_failed();
  }
  const int closed = close_gif_writer(writer);
  writer = nullptr;
  if (closed != 0) write_failed();
  output.commit(o.force);
}

}  // namespace

int main(int argc, char* argv[]) {
  try {
    const options o = parse_arguments(argc, argv);
    if (o.help) {
      std::fputs(usage, stdout);
      return 0;
    }
    if (o.version) {
      std::puts("gifjoin (gifanim) " GIFANIM_VERSION_STR);
      return 0;
    }
    // A file size limit fails a write, as a full disk does; memory that
    // runs out where no exception can be caught ends the run with the
    // out-of-memory status, the temporary file removed.
    base::ignore_file_size_limit_signal();
    base::end_quietly_on_uncaught_exceptions();
    // Memory bitmaps only: no display is needed or opened.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) throw failure("cannot start Allegro");
    base::remove_temp_files_on_signals();
    set_color_depth(32);
    set_color_conversion(COLORCONV_TOTAL);
    register_gif_file_type();
    run(o);
    return 0;
  } catch (const failure& f) {
    std::fprintf(stderr, "gifjoin: %s\n", f.what());
  } catch (const std::bad_alloc&) {
    std::fputs("gifjoin: out of memory\n", stderr);
    return base::out_of_memory_status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gifjoin: %s\n", gifjoin::shown(e.what()).c_str());
  }
  return 1;
}
END_OF_MAIN()
