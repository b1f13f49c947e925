// make_sample: writes examples/sample.gif, the animation that the README's
// demo splits.
//
//   make_sample [output.gif]          (default: sample.gif)
//
// A 64x48 scene (sky, sun, a cloud, grass and soil) with a red ball that
// bounces from left to right in 10 frames. The first image covers the whole
// screen; each later image covers only the rectangle that changed since the
// frame before, with unchanged pixels set to the transparent index, as
// optimising GIF encoders write animations. Every frame is shown for 8/100 s,
// the last one for 40/100 s before the loop starts again.
//
// The build makes this program but does not run it; examples/sample.gif is
// its committed output. Run it again only when the scene changes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "gif_writer.h"

namespace {

using gif_test::rgb;

constexpr int width = 64;
constexpr int height = 48;
constexpr int frame_count = 10;
constexpr int ground_row = 36;  // first row of grass
constexpr int ball_radius = 4;
constexpr std::uint8_t transparent = 15;
constexpr double pi = 3.14159265358979323846;

enum colour : std::uint8_t {
  sky_high,
  sky_mid,
  sky_low,
  cloud,
  grass,
  grass_dark,
  soil,
  ball,
  ball_light,
  ball_dark,
  shadow,
  sun,
};

const std::vector<rgb> palette = {
    {96, 160, 224},   // sky_high
    {128, 184, 240},  // sky_mid
    {168, 208, 248},  // sky_low
    {248, 248, 248},  // cloud
    {72, 160, 64},    // grass
    {48, 120, 48},    // grass_dark
    {136, 96, 56},    // soil
    {224, 48, 40},    // ball
    {255, 176, 160},  // ball_light
    {160, 24, 24},    // ball_dark
    {40, 96, 40},     // shadow
    {255, 224, 64},   // sun
    {0, 0, 0},        {0, 0, 0}, {0, 0, 0},
    {0, 0, 0},  // 15: the transparent index; its colour never shows
};

using picture = std::vector<std::uint8_t>;

bool inside_circle(int x, int y, double cx, double cy, double r) {
  const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
  return dx * dx + dy * dy <= r * r;
}

picture background() {
  picture p(width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t c;
      if (y < 12) {
        c = sky_high;
      } else if (y < 24) {
        c = sky_mid;
      } else if (y < ground_row) {
        c = sky_low;
      } else if (y < ground_row + 4) {
        c = ((x + y) % 5 == 0) ? grass_dark : grass;
      } else {
        c = ((x * 7 + y * 3) % 11 == 0) ? grass_dark : soil;
      }
      if (inside_circle(x, y, 53, 9, 5.5)) c = sun;
      if (inside_circle(x, y, 14, 9, 4) || inside_circle(x, y, 19, 7, 5) ||
          inside_circle(x, y, 24, 10, 3.5))
        c = cloud;
      p[y * width + x] = c;
    }
  }
  return p;
}

// The scene of frame i: the ball travels from x = 8 to x = 56 in two bounces.
picture scene(int i) {
  picture p = background();
  const double t = static_cast<double>(i) / (frame_count - 1);
  const double cx = 8 + 48 * t;
  const double lift = std::fabs(std::sin(t * 2 * pi));  // 0 at each bounce
  const double cy = ground_row - ball_radius - 18 * lift;
  // The shadow on the grass narrows as the ball rises.
  const double shadow_half = ball_radius + 1 - 3 * lift;
  for (int x = 0; x < width; ++x) {
    if (std::fabs(x + 0.5 - cx) <= shadow_half) p[ground_row * width + x] = shadow;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!inside_circle(x, y, cx, cy, ball_radius)) continue;
      std::uint8_t c = ball;
      if (inside_circle(x, y, cx - 1.5, cy - 1.5, 1.6)) c = ball_light;
      else if (!inside_circle(x, y, cx - 0.7, cy - 0.7, ball_radius - 0.6)) c = ball_dark;
      p[y * width + x] = c;
    }
  }
  return p;
}

// The image that turns frame `before` into frame `after`: the bounding box
// of the changed pixels, unchanged ones transparent.
gif_test::image difference(const picture& before, const picture& after) {
  int left = width, top = height, right = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (before[y * width + x] == after[y * width + x]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) left = top = right = bottom = 0;  // nothing moved: one pixel
  std::vector<std::uint8_t> pixels;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const std::uint8_t now = after[y * width + x];
      pixels.push_back(now == before[y * width + x] ? transparent : now);
    }
  }
  const auto u16 = [](int v) { return static_cast<std::uint16_t>(v); };
  return gif_test::image(u16(left), u16(top), u16(right - left + 1), u16(bottom - top + 1),
                         std::move(pixels));
}

}  // namespace

int main(int argc, char* argv[]) {
  const char* out = argc > 1 ? argv[1] : "sample.gif";
  try {
    gif_test::gif_writer gif;
    gif.screen(width, height).global_colours(palette).netscape_loop(0);
    gif.comment("gifanim sample: a bouncing ball");
    picture shown;
    for (int i = 0; i < frame_count; ++i) {
      const picture now = scene(i);
      const std::uint16_t delay = i == frame_count - 1 ? 40 : 8;
      gif.gce(delay, transparent, /*disposal: leave in place*/ 1);
      gif.add(i == 0 ? gif_test::image(width, height, now) : difference(shown, now));
      shown = now;
    }
    gif_test::write_file(out, gif.build());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
