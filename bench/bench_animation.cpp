// bench_animation.cpp: the benchmark animations (see bench_animation.h).
#include "bench_animation.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace gifanim_bench {
namespace {

using gif_test::pattern;
using gif_test::pattern_pixels;
using pixels = std::vector<std::uint8_t>;

// Index 255 is the transparent index of every image; pictures use 0..254.
constexpr int transparent = 255;
// Each painted colour is taken modulo this count, so no picture pixel can equal the transparent
// index 255.
constexpr int picture_colours = 255;
constexpr std::uint16_t frame_delay = 4;  // hundredths of a second
constexpr int sprite_count = 5;

// The suffix that name() appends and parse_spec() matches. Sprites has none, so a bare "WxHxN"
// parses as sprites.
const char* kind_suffix(scene kind) {
  switch (kind) {
    case scene::sprites:
      return "";
    case scene::interlaced:
      return "_interlaced";
    case scene::solid:
      return "_solid";
    case scene::noise:
      return "_noise";
  }
  // Reached only for a value outside the four named kinds.
  return "";
}

// A small deterministic hash, for dithering and noise.
std::uint32_t mix(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

// Position along one axis of a sprite that moves `speed` pixels a frame and
// bounces between 0 and `room`.
int bounce(int start, int speed, int frame, int room) {
  // A sprite at least as large as the screen on this axis stays at 0.
  if (room <= 0) return 0;
  // The position runs along a path of length 2*room and folds back past room. Example: start 3,
  // speed 2, frame 5, room 10 gives p = 13, which is past 10, so 20 - 13 = 7: the sprite has
  // bounced off the far edge. A negative speed gives a negative remainder, which the next line
  // brings into 0..2*room.
  long p = (static_cast<long>(start) + static_cast<long>(speed) * frame) % (2L * room);
  if (p < 0) p += 2L * room;
  return static_cast<int>(p <= room ? p : 2L * room - p);
}

// The texture is w*h indices, row by row. (x0, y0) is the start and (vx, vy) the pixels moved per
// frame.
struct sprite {
  int w, h;
  pixels texture;
  int x0, y0, vx, vy;
};

class scene_painter {
 public:
  explicit scene_painter(const animation_spec& spec) : spec_(spec) {
    const int w = spec.width, h = spec.height;
    // Solid and noise frames come from the frame number alone, so only these kinds build a
    // background and sprites.
    if (spec.kind == scene::sprites || spec.kind == scene::interlaced) {
      background_ = pattern_pixels(w, h, picture_colours, 7, pattern::shapes);
      for (int i = 0; i < sprite_count; ++i) {
        sprite s;
        // A fifth of the width and a quarter of the height, at least 2. A 64 x 64 screen gives 12
        // x 16 sprites.
        s.w = std::max(2, w / 5);
        s.h = std::max(2, h / 4);
        s.texture = pattern_pixels(s.w, s.h, picture_colours, 100 + static_cast<unsigned>(i), pattern::shapes);
        // Dithered, as images brought down to 256 colours are: a quarter of
        // the pixels take a neighbouring colour.
        for (std::size_t p = 0; p < s.texture.size(); ++p) {
          std::uint32_t r = mix(static_cast<std::uint32_t>(p * 31 + static_cast<std::size_t>(i)));
          // The pixel moves 1 to 3 colours on, modulo picture_colours, so it stays below the
          // transparent index.
          if ((r & 3) == 0) s.texture[p] = static_cast<std::uint8_t>((s.texture[p] + 1 + (r >> 8) % 3) % picture_colours);
        }
        std::uint32_t r = mix(static_cast<std::uint32_t>(1000 + i));
        // A start beyond the sprite's room is folded back by bounce().
        s.x0 = static_cast<int>(r % static_cast<std::uint32_t>(w));
        s.y0 = static_cast<int>((r >> 12) % static_cast<std::uint32_t>(h));
        // Speeds range from 1 to width/160. At 1280 wide that is 1..8; below 320 wide it is always
        // 1. Only vx may start negative.
        const int max_speed = std::max(1, w / 160);
        s.vx = 1 + static_cast<int>((r >> 20) % static_cast<std::uint32_t>(max_speed));
        s.vy = 1 + static_cast<int>((r >> 26) % static_cast<std::uint32_t>(max_speed));
        if (r & 1) s.vx = -s.vx;
        sprites_.push_back(std::move(s));
      }
    }
  }

  void paint(int frame, pixels& out) const {
    const int w = spec_.width, h = spec_.height;
    out.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    switch (spec_.kind) {
      case scene::solid:
        std::fill(out.begin(), out.end(), static_cast<std::uint8_t>((frame * 37 + 11) % picture_colours));
        return;
      case scene::noise:
        for (std::size_t p = 0; p < out.size(); ++p) {
          out[p] = static_cast<std::uint8_t>(mix(static_cast<std::uint32_t>(p) ^ (static_cast<std::uint32_t>(frame) * 0x9E3779B9U)) %
                                             picture_colours);
        }
        return;
      case scene::sprites:
      case scene::interlaced:
        break;
    }
    // The background is copied afresh each frame, and the sprites are drawn in order, so later
    // ones cover earlier ones.
    out = background_;
    for (const sprite& s : sprites_) {
      const int sx = bounce(s.x0, s.vx, frame, w - s.w);
      const int sy = bounce(s.y0, s.vy, frame, h - s.h);
      // The clipping matters only when a sprite is wider or taller than the screen, since bounce()
      // otherwise keeps it inside.
      for (int y = 0; y < s.h && sy + y < h; ++y) {
        std::copy_n(s.texture.begin() + static_cast<std::ptrdiff_t>(y) * s.w, std::min(s.w, w - sx),
                    out.begin() + static_cast<std::ptrdiff_t>(sy + y) * w + sx);
      }
    }
  }

 private:
  animation_spec spec_;
  pixels background_;
  std::vector<sprite> sprites_;
};

}  // namespace

std::string animation_spec::name() const {
  return std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(frames) + kind_suffix(kind);
}

bool parse_spec(const std::string& text, animation_spec& spec) {
  for (scene kind : {scene::sprites, scene::interlaced, scene::solid, scene::noise}) {
    int w = 0, h = 0, n = 0, used = 0;
    // %n records how many characters the three numbers took, so the rest can be compared whole.
    // "480x270x100_interlaced" leaves "_interlaced", which only the second kind matches. Any other
    // trailing text matches no kind.
    if (std::sscanf(text.c_str(), "%dx%dx%d%n", &w, &h, &n, &used) != 3) return false;
    if (text.substr(static_cast<std::size_t>(used)) != kind_suffix(kind)) continue;
    // The limits match the 16-bit screen fields that make_animation() casts to. The frame count
    // has no upper limit.
    if (w < 1 || h < 1 || n < 1 || w > 65535 || h > 65535) return false;
    spec = {w, h, n, kind};
    return true;
  }
  return false;
}

gif_test::bytes make_animation(const animation_spec& spec) {
  const int w = spec.width, h = spec.height;
  gif_test::gif_writer out;
  // In the NETSCAPE2.0 extension, a loop count of 0 loops forever.
  out.screen(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h))
      .global_colours(gif_test::distinct_palette(256))
      .netscape_loop(0);

  scene_painter painter(spec);
  pixels previous, current;
  for (int f = 0; f < spec.frames; ++f) {
    painter.paint(f, current);
    // The bounding box of what changed; the whole screen for the first frame.
    int x1 = 0, y1 = 0, x2 = w, y2 = h;
    if (f > 0) {
      x1 = w, y1 = h, x2 = 0, y2 = 0;
      for (int y = 0; y < h; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) {
          if (current[row + static_cast<std::size_t>(x)] != previous[row + static_cast<std::size_t>(x)]) {
            x1 = std::min(x1, x);
            x2 = std::max(x2, x + 1);
            y1 = std::min(y1, y);
            y2 = std::max(y2, y + 1);
          }
        }
      }
      // With an image of one pixel at the origin, the frame keeps its delay, and that pixel is
      // unchanged, so it comes out transparent.
      if (x1 >= x2) x1 = 0, y1 = 0, x2 = 1, y2 = 1;  // nothing changed: one transparent pixel
    }
    pixels box;
    box.reserve(static_cast<std::size_t>(x2 - x1) * static_cast<std::size_t>(y2 - y1));
    for (int y = y1; y < y2; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      for (int x = x1; x < x2; ++x) {
        const std::uint8_t v = current[row + static_cast<std::size_t>(x)];
        // Inside the box, pixels equal to the previous frame become transparent. The first frame
        // has no previous frame, so it is coded whole.
        box.push_back(f > 0 && v == previous[row + static_cast<std::size_t>(x)] ? transparent : v);
      }
    }
    gif_test::image img(static_cast<std::uint16_t>(x1), static_cast<std::uint16_t>(y1),
                        static_cast<std::uint16_t>(x2 - x1), static_cast<std::uint16_t>(y2 - y1), std::move(box));
    img.interlaced = spec.kind == scene::interlaced;
    // Indices reach 255, so the codes need 8 bits.
    img.min_code_size = 8;
    // Each frame gets delay 4, transparent index 255 and disposal 1, so each one builds on the
    // last.
    out.gce(frame_delay, transparent, 1).add(img);
    // previous now holds this frame. paint() reuses the old buffer as current.
    std::swap(previous, current);
  }
  return out.build();
}

}  // namespace gifanim_bench
