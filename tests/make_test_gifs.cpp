// make_test_gifs: writes the GIF files of the install, player and valgrind
// tests.
//
//   make_test_gifs DIR
//
// DIR/counter.gif      32x24, three frames with the delays 10, 25 and 50
//                      (hundredths of a second).
// DIR/still.gif        16x8, a single image.
// DIR/view_a.gif       64x48, two frames of 100/100 s each: frame 0 red above
//                      green, frame 1 blue left of yellow.
// DIR/view_b.gif       40x30, two frames of 100/100 s each: frame 0 cyan with
//                      a white box, frame 1 white with a cyan box; in both,
//                      the six leftmost columns are transparent (index 0,
//                      the transparent index of every frame).
// DIR/truncated.gif    counter.gif cut off inside the data of its third
//                      image: still three frames.
// DIR/large_frames.gif 1024x1100, two frames with the delays 5 and 6, of
//                      2.2 MB each at 16 bits: large enough for the loader's
//                      huge-page placement of snapshot pixels.
// DIR/huge_screen.gif  a 65535x65535 logical screen, far beyond what a
//                      canvas may have, with two 1x1 images: the load fails
//                      at once, before anything of that size exists.
//
// The player's colours have components of 0 or 255 only, so they come out
// the same at every colour depth. The player test (gifview_test.py) draws
// the same pictures; the two must change together.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "gif_writer.h"

namespace {

using gif_test::gif_writer;
using gif_test::image;
using gif_test::rgb;

enum colour : std::uint8_t { red = 1, green, blue, yellow, cyan, white };
const std::vector<rgb> palette = {
    {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 255, 255},
};

// Bytes cut from the end of counter.gif for truncated.gif.
constexpr std::ptrdiff_t truncated_bytes = 8;

// A w x h picture of `inside` within the rectangle [x0, x1) x [y0, y1) and
// `outside` elsewhere.
std::vector<std::uint8_t> picture(int w, int h, int x0, int y0, int x1, int y1,
                                  std::uint8_t inside, std::uint8_t outside) {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      pixels.push_back(x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : outside);
    }
  }
  return pixels;
}

// The picture with columns [x0, x1) set to `index`.
std::vector<std::uint8_t> with_columns(std::vector<std::uint8_t> pixels, int w, int x0, int x1,
                                       std::uint8_t index) {
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const int x = static_cast<int>(i % static_cast<std::size_t>(w));
    if (x >= x0 && x < x1) pixels[i] = index;
  }
  return pixels;
}

// An animation that loops for ever, one full-screen image per frame, each
// with the transparent index `transparent` (-1: none).
gif_test::bytes animation(int w, int h, const std::vector<std::vector<std::uint8_t>>& frames,
                          const std::vector<std::uint16_t>& delays, int transparent = -1) {
  gif_writer writer;
  writer.screen(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h))
      .global_colours(palette)
      .netscape_loop(0);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    writer.gce(delays[i], transparent).add(image(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), frames[i]));
  }
  return writer.build();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_test_gifs DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  try {
    const gif_test::bytes counter = animation(32, 24,
                                              {picture(32, 24, 0, 0, 8, 24, red, white),
                                               picture(32, 24, 0, 0, 16, 24, green, white),
                                               picture(32, 24, 0, 0, 24, 24, blue, white)},
                                              {10, 25, 50});
    gif_test::write_file(dir + "/counter.gif", counter);
    // The Trailer, the Block Terminator and the last data bytes go.
    gif_test::write_file(dir + "/truncated.gif",
                         gif_test::bytes(counter.begin(), counter.end() - truncated_bytes));
    gif_test::write_file(dir + "/still.gif",
                         gif_writer()
                             .screen(16, 8)
                             .global_colours(palette)
                             .add(image(16, 8, picture(16, 8, 4, 2, 12, 6, yellow, blue)))
                             .build());
    gif_test::write_file(dir + "/view_a.gif",
                         animation(64, 48,
                                   {picture(64, 48, 0, 0, 64, 24, red, green),
                                    picture(64, 48, 0, 0, 32, 48, blue, yellow)},
                                   {100, 100}));
    gif_test::write_file(dir + "/view_b.gif",
                         animation(40, 30,
                                   {with_columns(picture(40, 30, 10, 10, 30, 20, white, cyan), 40, 0, 6, 0),
                                    with_columns(picture(40, 30, 10, 10, 30, 20, cyan, white), 40, 0, 6, 0)},
                                   {100, 100}, 0));
    gif_test::write_file(dir + "/large_frames.gif",
                         gif_writer()
                             .screen(1024, 1100)
                             .global_colours(palette)
                             .gce(5)
                             .add(image(1024, 1100, std::vector<std::uint8_t>(1024 * 1100, red)))
                             .gce(6)
                             .add(image(0, 0, 512, 512, std::vector<std::uint8_t>(512 * 512, green)))
                             .build());
    gif_test::write_file(dir + "/huge_screen.gif",
                         gif_writer()
                             .screen(65535, 65535)
                             .global_colours(palette)
                             .add(image(1, 1, "1"))
                             .add(image(1, 1, "0"))
                             .build());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_test_gifs: %s\n", e.what());
    return 1;
  }
  return 0;
}
