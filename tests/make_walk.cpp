// make_walk: writes examples/walk.gif, the animation that the README's
// programs load.
//
//   make_walk [output.gif]          (default: walk.gif)
//
// A 32x48 figure, seen from the side, walking on the spot in 4 frames of
// 12/100 s each, looping for ever: a stride with the near leg in front,
// legs passing, a stride with the far leg in front, legs passing. Around the
// figure every pixel is transparent, so that draw_sprite() shows what lies
// behind it. Each frame is a whole image, drawn at 16x24 below and doubled,
// with disposal 2 (restore to background): nothing of one frame shows
// through the transparent pixels of the next.
//
// The build makes this program but does not run it; examples/walk.gif is its
// committed output:
//   cmake --build build --target make_walk && build/tests/make_walk examples/walk.gif
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "gif_writer.h"

namespace {

using gif_test::rgb;

constexpr int art_width = 16;
constexpr int art_height = 24;
constexpr int scale = 2;
constexpr std::uint16_t delay = 12;
constexpr int transparent = 0;
constexpr int restore_to_background = 2;

// 0 transparent, 1 outline, 2 skin, 3 hair, 4 shirt, 5 near trouser leg,
// 6 near shoe, 7 far trouser leg, 8 far shoe, 9 far sleeve.
const std::vector<rgb> palette = {
    {0, 0, 0},       {32, 24, 24},   {240, 192, 152}, {96, 56, 24},
    {56, 104, 200},  {64, 64, 88},   {40, 24, 16},    {44, 44, 64},
    {24, 16, 8},     {40, 76, 150},  {0, 0, 0},       {0, 0, 0},
    {0, 0, 0},       {0, 0, 0},      {0, 0, 0},       {0, 0, 0},
};

// The parts of the figure, one string per row, 16 columns each.
const std::vector<std::string> head = {
    "......1111......",
    ".....133331.....",
    "....13333331....",
    "....13322221....",
    "....13222212....",
    "....13222221....",
    ".....122221.....",
    "......1221......",
};

const std::vector<std::string> arms_down = {
    "......4444......",
    ".....444444.....",
    ".....444444.....",
    ".....444444.....",
    ".....444444.....",
    ".....442444.....",
    "......4444......",
};

const std::vector<std::string> near_arm_back = {
    "......4444......",
    ".....444444.....",
    "....44444499....",
    "...44.4444.99...",
    "..44..4444..99..",
    "..2...4444...2..",
    "......4444......",
};

const std::vector<std::string> near_arm_forward = {
    "......4444......",
    ".....444444.....",
    "....99444444....",
    "...99.4444.44...",
    "..99..4444..44..",
    "..2...4444...2..",
    "......4444......",
};

const std::vector<std::string> legs_passing = {
    "......5555......",
    "......5555......",
    "......5555......",
    "......5555......",
    "......5555......",
    "......5555......",
    "......5555......",
    "......5555......",
    "......666666....",
};

const std::vector<std::string> near_leg_forward = {
    "......5555......",
    ".....775555.....",
    ".....77..55.....",
    "....77....55....",
    "....77....55....",
    "...77......55...",
    "...77......55...",
    "..77........55..",
    ".888........666.",
};

const std::vector<std::string> near_leg_back = {
    "......5555......",
    ".....555577.....",
    ".....55..77.....",
    "....55....77....",
    "....55....77....",
    "...55......77...",
    "...55......77...",
    "..55........77..",
    ".666........888.",
};

// A frame: head, arms and legs stacked, every pixel doubled.
gif_test::image frame(const std::vector<std::string>& arms, const std::vector<std::string>& legs) {
  std::vector<std::string> rows = head;
  rows.insert(rows.end(), arms.begin(), arms.end());
  rows.insert(rows.end(), legs.begin(), legs.end());
  if (rows.size() != art_height) throw std::logic_error("a frame of the walk is not 24 rows high");
  std::vector<std::uint8_t> pixels;
  for (const std::string& row : rows) {
    if (row.size() != art_width) throw std::logic_error("a row of the walk is not 16 columns wide");
    for (int copy = 0; copy < scale; ++copy) {
      for (char c : row) {
        const std::uint8_t index = c == '.' ? transparent : static_cast<std::uint8_t>(c - '0');
        for (int i = 0; i < scale; ++i) pixels.push_back(index);
      }
    }
  }
  return gif_test::image(art_width * scale, art_height * scale, std::move(pixels));
}

}  // namespace

int main(int argc, char* argv[]) {
  const char* out = argc > 1 ? argv[1] : "walk.gif";
  try {
    gif_test::gif_writer gif;
    gif.screen(art_width * scale, art_height * scale).global_colours(palette).netscape_loop(0);
    gif.comment("gifanim example: a walking figure");
    const gif_test::image frames[] = {
        frame(near_arm_back, near_leg_forward),
        frame(arms_down, legs_passing),
        frame(near_arm_forward, near_leg_back),
        frame(arms_down, legs_passing),
    };
    for (const gif_test::image& f : frames) {
      gif.gce(delay, transparent, restore_to_background);
      gif.add(f);
    }
    gif_test::write_file(out, gif.build());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_walk: %s\n", e.what());
    return 1;
  }
  return 0;
}
