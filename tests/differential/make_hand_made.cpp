// make_hand_made: the hand-made GIFs of the differential test: each
// disposal method, each layout of colour tables, transparency that comes,
// goes and changes, canvas that no image covers, images cut at the screen,
// interlacing and data cut short. Written with the tests' fixture writer.
//
//   make_hand_made DIR
//
// writes DIR/hand_<name>.gif for every case.
//
//   make_hand_made --hostile DIR
//
// writes the tests' hostile GIFs instead (hostile_gifs.h), as
// DIR/hostile_<name>.gif, for runs of gifsplit over them.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "gif_writer.h"
#include "hostile_gifs.h"

namespace {

using gif_test::bytes;
using gif_test::gif_writer;
using gif_test::image;
using gif_test::rgb;

std::vector<rgb> palette(int n, int offset = 0) {
  std::vector<rgb> all = gif_test::distinct_palette(offset + n);
  return std::vector<rgb>(all.begin() + offset, all.end());
}

// A picture of w x h with indices below `colours`, from a seed.
std::vector<std::uint8_t> pixels(int w, int h, int colours, unsigned seed) {
  return gif_test::pattern_pixels(w, h, colours, seed, gif_test::pattern::shapes);
}

image with_local(image img, std::vector<rgb> colours) {
  img.local_colours = std::move(colours);
  return img;
}

struct named {
  std::string name;
  bytes gif;
};

std::vector<named> cases() {
  std::vector<named> out;
  const auto base = [] {
    gif_writer g;
    g.screen(12, 8).global_colours(palette(8));
    return g;
  };
  // Each disposal method on the middle one of three images, with and
  // without a transparent index.
  for (int method = 0; method < 8; ++method) {
    for (int t : {-1, 5}) {
      gif_writer g = base();
      g.gce(10, t, 0).add(image(0, 0, 12, 8, pixels(12, 8, 8, 1)));
      g.gce(10, t, method).add(image(2, 1, 6, 5, pixels(6, 5, 8, 2)));
      g.gce(10, t, 0).add(image(5, 3, 6, 4, pixels(6, 4, 8, 3)));
      out.push_back({"disposal" + std::to_string(method) + (t < 0 ? "_opaque" : "_transparent"), g.build()});
    }
  }
  {
    gif_writer g = base();
    g.gce(10, -1, 3).add(image(1, 1, 8, 5, pixels(8, 5, 8, 4))).gce(10, -1, 3).add(image(4, 2, 8, 6, pixels(8, 6, 8, 5)));
    g.gce(10, -1, 2).add(image(0, 0, 5, 5, pixels(5, 5, 8, 6))).gce(10).add(image(6, 0, 3, 3, pixels(3, 3, 8, 7)));
    out.push_back({"disposal3_first_and_chained", g.build()});
  }
  {
    gif_writer g = base();
    g.gce(10, -1, 2).add(image(0, 0, 12, 8, pixels(12, 8, 8, 8))).add(image(3, 3, 4, 4, pixels(4, 4, 8, 9)));
    g.gce(10, 3, 1).add(image(1, 1, 10, 6, pixels(10, 6, 8, 10)));
    out.push_back({"control_block_for_the_next_image_only", g.build()});
  }
  // Tables: a local table on the first image only, as ffmpeg writes them;
  // one on every image; a short one with indices beyond it; no global
  // table; tables of different sizes.
  {
    gif_writer g;
    g.screen(12, 8).global_colours(palette(16));
    g.add(with_local(image(0, 0, 12, 8, pixels(12, 8, 16, 11)), palette(16, 16)));
    g.gce(10, 15, 1).add(image(2, 2, 8, 4, pixels(8, 4, 16, 12)));
    g.gce(10, 15, 1).add(image(0, 4, 12, 4, pixels(12, 4, 16, 13)));
    out.push_back({"local_table_on_the_first_image", g.build()});
  }
  {
    gif_writer g;
    g.screen(12, 8).global_colours(palette(4));
    for (int i = 0; i < 4; ++i) {
      g.gce(10, i == 2 ? 1 : -1, i == 1 ? 2 : 1)
          .add(with_local(image(static_cast<std::uint16_t>(i * 2), static_cast<std::uint16_t>(i), 6, 5, pixels(6, 5, 8, 20 + i)),
                          palette(8, 8 * i)));
    }
    out.push_back({"local_table_on_every_image", g.build()});
  }
  {
    gif_writer g;
    g.screen(8, 4).global_colours(palette(8));
    g.add(image(0, 0, 8, 4, pixels(8, 4, 8, 30)));
    g.add(with_local(image(0, 0, 8, 2, pixels(8, 2, 8, 31)), palette(2, 20)));  // indices 2 to 7 beyond it
    g.add(image(0, 2, 8, 2, pixels(8, 2, 8, 32)));
    out.push_back({"short_local_table", g.build()});
  }
  {
    gif_writer g;
    g.screen(8, 4).global_colours(palette(2));
    g.add(image(0, 0, 8, 4, pixels(8, 4, 8, 33)));  // indices 2 to 7 beyond the global table
    out.push_back({"short_global_table", g.build()});
  }
  {
    gif_writer g;
    g.screen(8, 4);
    g.add(with_local(image(0, 0, 8, 4, pixels(8, 4, 8, 34)), palette(8, 3)));
    g.gce(10, 2).add(with_local(image(2, 1, 4, 2, pixels(4, 2, 4, 35)), palette(4, 12)));
    out.push_back({"no_global_table", g.build()});
  }
  // Transparency: changing index, coming and going, on colour 0.
  {
    gif_writer g = base();
    g.gce(10, 1).add(image(0, 0, 12, 8, pixels(12, 8, 8, 40)));
    g.gce(10, 0).add(image(0, 0, 12, 8, pixels(12, 8, 8, 41)));
    g.gce(10, -1).add(image(3, 2, 5, 4, pixels(5, 4, 8, 42)));
    g.gce(10, 4).add(image(0, 0, 12, 8, pixels(12, 8, 8, 43)));
    out.push_back({"transparent_index_changes", g.build()});
  }
  {
    gif_writer g = base();
    g.add(image(0, 0, 12, 8, pixels(12, 8, 8, 44)));
    g.gce(10, 0, 2).add(image(2, 2, 6, 4, pixels(6, 4, 8, 45)));
    g.add(image(6, 0, 6, 3, pixels(6, 3, 8, 46)));
    out.push_back({"transparency_comes_and_goes", g.build()});
  }
  // Canvas no image covers, in files without transparency.
  {
    gif_writer g = base();
    g.add(image(2, 2, 6, 4, pixels(6, 4, 8, 50))).gce(10, -1, 2).add(image(0, 0, 4, 4, pixels(4, 4, 8, 51)));
    g.add(image(8, 4, 4, 4, pixels(4, 4, 8, 52)));
    out.push_back({"uncovered_canvas_without_transparency", g.build()});
  }
  // Images cut at the screen's edges and images of no area (none first:
  // browsers grow the screen to a first image larger than it).
  {
    gif_writer g = base();
    g.add(image(0, 0, 12, 8, pixels(12, 8, 8, 60)));
    g.gce(10, -1, 2).add(image(8, 5, 8, 6, pixels(8, 6, 8, 61)));
    g.gce(10, -1, 3).add(image(10, 0, 6, 3, pixels(6, 3, 8, 62)));
    g.add(image(0, 0, 3, 3, pixels(3, 3, 8, 63)));
    out.push_back({"images_cut_at_the_screen", g.build()});
  }
  // Interlaced images, one cut short; data cut short.
  {
    gif_writer g = base();
    image a(0, 0, 12, 8, pixels(12, 8, 8, 70));
    a.interlaced = true;
    image b(1, 1, 9, 7, pixels(9, 7, 8, 71));
    b.interlaced = true;
    g.add(a).gce(10, 2, 1).add(b);
    out.push_back({"interlaced", g.build()});
  }
  {
    gif_writer g = base();
    g.add(image(0, 0, 12, 8, pixels(12, 8, 8, 72)));
    image cut(0, 0, 12, 8, pixels(12, 8, 8, 73));
    cut.pixels.resize(12 * 3 + 5);  // the data ends inside row 3
    g.gce(10, -1, 1).add(cut);
    g.add(image(8, 6, 4, 2, pixels(4, 2, 8, 74)));
    out.push_back({"data_cut_short", g.build()});
  }
  {
    gif_writer g;
    g.screen(200, 120).global_colours(palette(64));
    for (int i = 0; i < 6; ++i) {
      g.gce(10, i % 3 == 2 ? 7 : -1, i % 4)
          .add(image(static_cast<std::uint16_t>(i * 17), static_cast<std::uint16_t>(i * 9), 120, 80,
                     gif_test::pattern_pixels(120, 80, 64, 80 + i, gif_test::pattern::noise)));
    }
    out.push_back({"larger_mixed", g.build()});
  }
  return out;
}

std::vector<named> hostile() {
  using namespace gif_test;
  return {
      {"huge_screen", screen_of(65535, 65535)},
      {"many_small_images", many_small_images(16, 300)},
      {"transparency_toggles_0", transparency_toggles(0)},
      {"transparency_toggles_5", transparency_toggles(5)},
      {"wide_image_on_tiny_screen", wide_image_on_tiny_screen()},
      {"maximal_expansion_off_the_canvas", maximal_expansion_off_the_canvas()},
      {"maximal_expansion_on_the_canvas", maximal_expansion_on_the_canvas()},
  };
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool hostile_gifs = argc == 3 && std::string(argv[1]) == "--hostile";
  if (argc != 2 && !hostile_gifs) {
    std::fputs("usage: make_hand_made [--hostile] DIR\n", stderr);
    return 2;
  }
  try {
    const std::string dir = argv[argc - 1];
    for (const named& c : hostile_gifs ? hostile() : cases()) {
      const std::string path = dir + (hostile_gifs ? "/hostile_" : "/hand_") + c.name + ".gif";
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (!f) {
        std::perror(path.c_str());
        return 1;
      }
      const bool ok = std::fwrite(c.gif.data(), 1, c.gif.size(), f) == c.gif.size();
      if (std::fclose(f) != 0 || !ok) {
        std::perror(path.c_str());
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_hand_made: %s\n", e.what());
    return 1;
  }
  return 0;
}
