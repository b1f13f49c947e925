// bench_animation.h: the animations the benchmarks and the command run are
// measured on, made with the tests' GIF writer.
//
// Frames are written the way real encoders write an animation: the first
// image covers the whole screen, and every later image codes only the
// bounding box of the pixels that changed since the previous frame, with the
// unchanged pixels inside that box as the transparent index (disposal 1, so
// the frames build on each other).
#ifndef GIFANIM_BENCH_ANIMATION_H
#define GIFANIM_BENCH_ANIMATION_H

#include <cstdint>
#include <string>

#include "gif_writer.h"

namespace gifanim_bench {

enum class scene {
  sprites,     // textured sprites moving over a cartoon background, 256 colours
  interlaced,  // the same, every image interlaced
  solid,       // every frame one colour, the whole screen: the longest LZW strings
  noise,       // every frame random pixels, the whole screen: the shortest strings
};

struct animation_spec {
  int width;
  int height;
  int frames;
  scene kind;

  // "1280x720x200" for sprites, "480x270x100_interlaced" for the others.
  std::string name() const;
  std::int64_t pixels() const { return std::int64_t{width} * height * frames; }
};

// Parses a name as name() makes it; false when it is not one.
bool parse_spec(const std::string& text, animation_spec& spec);

// The GIF file of the animation; the same bytes on every run.
gif_test::bytes make_animation(const animation_spec& spec);

}  // namespace gifanim_bench

#endif
