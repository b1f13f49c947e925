// a4_write_frames: writes frames with the Allegro 4 library's savers, for
// the test that compares the Allegro 5 add-on's GIFs with them byte for
// byte (a program of its own: the two Allegro versions do not share one).
//
//   a4_write_frames FRAMES OUT.gif
//
// FRAMES is the test's file: a line "still W H" or "animation W H LOOP N",
// then for each frame (one for a still) a line "FW FH DELAY" and FW x FH
// pixels of 4 bytes (red, green, blue, alpha). Each frame becomes a 32-bit
// bitmap of W x H: pixels of alpha below 128 and those the frame does not
// reach (it is padded) are magic pink, the mask colour, others their
// colour; a frame larger than W x H is cut to its top-left pixels. A still
// goes through save_gif_ex(), an animation through open_gif_writer(), both
// with GIF_SAVE_TRANSPARENT. Exit status 0 on success, 1 with a message on
// standard error otherwise.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gifanim.h"

namespace {

struct bitmap_destroyer {
  void operator()(BITMAP* b) const { destroy_bitmap(b); }
};
using bitmap_ptr = std::unique_ptr<BITMAP, bitmap_destroyer>;

int fail(const char* what) {
  std::fprintf(stderr, "a4_write_frames: %s: %s\n", what, gif_error());
  return 1;
}

// The next frame of `in` as a W x H bitmap; null at a malformed frame.
bitmap_ptr read_frame(std::ifstream& in, int w, int h, int& delay) {
  int fw = 0, fh = 0;
  if (!(in >> fw >> fh >> delay) || fw < 0 || fh < 0 || in.get() != '\n') return nullptr;
  std::vector<unsigned char> rgba(static_cast<std::size_t>(fw) * static_cast<std::size_t>(fh) * 4);
  if (!in.read(reinterpret_cast<char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()))) return nullptr;
  bitmap_ptr b(create_bitmap_ex(32, w, h));
  if (!b) return nullptr;
  clear_to_color(b.get(), bitmap_mask_color(b.get()));
  for (int y = 0; y < fh && y < h; ++y) {
    for (int x = 0; x < fw && x < w; ++x) {
      const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(fw) + static_cast<std::size_t>(x)) * 4];
      if (p[3] >= 128) putpixel(b.get(), x, y, makecol32(p[0], p[1], p[2]));
    }
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: a4_write_frames FRAMES OUT.gif\n");
    return 1;
  }
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return fail("install_allegro");
  std::ifstream in(argv[1], std::ios::binary);
  std::string kind;
  int w = 0, h = 0, loop = -1, count = 1, delay = 0;
  in >> kind >> w >> h;
  if (kind == "animation") in >> loop >> count;
  if (!in || in.get() != '\n' || (kind != "still" && kind != "animation")) return fail("malformed frames file");
  if (kind == "still") {
    bitmap_ptr b = read_frame(in, w, h, delay);
    if (!b) return fail("malformed frame");
    return save_gif_ex(argv[2], b.get(), nullptr, GIF_SAVE_TRANSPARENT) == 0 ? 0 : fail("save_gif_ex");
  }
  GIF_WRITER* writer = open_gif_writer(argv[2], w, h, loop, GIF_SAVE_TRANSPARENT);
  if (!writer) return fail("open_gif_writer");
  for (int i = 0; i < count; ++i) {
    bitmap_ptr b = read_frame(in, w, h, delay);
    if (!b || gif_writer_add_frame(writer, b.get(), nullptr, delay) != 0) {
      close_gif_writer(writer);
      return fail("a frame");
    }
  }
  return close_gif_writer(writer) == 0 ? 0 : fail("close_gif_writer");
}
