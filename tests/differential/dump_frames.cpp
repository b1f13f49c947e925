// dump_frames: every frame of each GIF as the library composes it, for the
// differential test against other decoders (compare.py).
//
//   dump_frames OUT_DIR GIF...
//
// For each GIF writes OUT_DIR/<n>.frames (n: the GIF's place in the list,
// from 0): "GIFANIM-FRAMES" and a line "W H COUNT", then COUNT frames of
// W x H pixels, 4 bytes each (red, green, blue, alpha), from the frame
// reader at 32 bits. Alpha is 0 where the frame holds the mask colour
// (transparent), else 255. A GIF that does not open gives a file with COUNT
// 0; a frame that cannot be composed ends the file's frames there.
//
//   dump_frames --scale
//
// prints Allegro's 6-to-8-bit table, the 64 values that a 6-bit component
// becomes in a 32-bit frame, one line.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gifanim.h"

namespace {

struct reader_closer {
  void operator()(GIF_READER* r) const { close_gif_reader(r); }
};
struct bitmap_destroyer {
  void operator()(BITMAP* b) const { destroy_bitmap(b); }
};

bool dump(const char* gif, const std::string& out_name) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(out_name.c_str(), "wb"), std::fclose);
  if (!out) return false;
  const std::unique_ptr<GIF_READER, reader_closer> reader(open_gif_reader(gif));
  if (!reader) {
    std::fprintf(out.get(), "GIFANIM-FRAMES\n0 0 0\n");
    return true;
  }
  const int w = gif_reader_width(reader.get());
  const int h = gif_reader_height(reader.get());
  const int count = gif_reader_frame_count(reader.get());
  const std::unique_ptr<BITMAP, bitmap_destroyer> frame(create_bitmap_ex(32, w, h));
  if (!frame) return false;
  std::vector<unsigned char> pixels;
  int made = 0;
  while (made < count && gif_reader_next_frame(reader.get(), frame.get(), nullptr, nullptr)) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int c = getpixel(frame.get(), x, y);
        const bool transparent = c == bitmap_mask_color(frame.get());
        pixels.push_back(static_cast<unsigned char>(getr32(c)));
        pixels.push_back(static_cast<unsigned char>(getg32(c)));
        pixels.push_back(static_cast<unsigned char>(getb32(c)));
        pixels.push_back(transparent ? 0 : 255);
      }
    }
    ++made;
  }
  std::fprintf(out.get(), "GIFANIM-FRAMES\n%d %d %d\n", w, h, made);
  return std::fwrite(pixels.data(), 1, pixels.size(), out.get()) == pixels.size();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return 1;
  if (argc == 2 && std::string(argv[1]) == "--scale") {
    for (int i = 0; i < 64; ++i) std::printf("%d%c", _rgb_scale_6[i], i == 63 ? '\n' : ' ');
    return 0;
  }
  if (argc < 2) {
    std::fputs("usage: dump_frames OUT_DIR GIF... | dump_frames --scale\n", stderr);
    return 2;
  }
  set_color_depth(32);
  for (int i = 2; i < argc; ++i) {
    if (!dump(argv[i], std::string(argv[1]) + "/" + std::to_string(i - 2) + ".frames")) {
      std::fprintf(stderr, "dump_frames: cannot write the frames of %s\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
