// writer_bench: the animation writer's speed on 32-bit frames, as a game
// records them.
//
//   writer_bench 640x480x200 [REPETITIONS]
//
// Two kinds of frames, all made before the clock starts:
//   sprites    the benchmark animation (bench_animation.h) loaded at 32
//              bits: sprites moving over a background, 255 colours;
//   truecolour smooth gradients with moving shaded discs: thousands of
//              colours a frame, so key frames are quantized and later
//              frames mapped to their palette.
// For each, the frames go through open_gif_writer_pf(), one
// gif_writer_add_frame() each and close_gif_writer(), into a packfile that
// only counts the bytes; the CPU time of the thread (the writer uses one)
// gives frames per second. Prints the minimum, median and maximum over the
// repetitions, and the file size.
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench_animation.h"
#include "gifanim.h"
#include "loaded_gif.h"

namespace {

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A packfile that takes every byte and keeps only their count.
long counted = 0;
long count_bytes(const void*, long n, void*) {
  counted += n;
  return n;
}
int count_byte(int c, void*) {
  ++counted;
  return c & 0xFF;
}
int nothing(void*) { return 0; }
int no_byte(void*) { return EOF; }
int no_unget(int, void*) { return EOF; }
long no_read(void*, long, void*) { return 0; }
int no_seek(void*, int) { return -1; }
int at_end(void*) { return 1; }
const PACKFILE_VTABLE counter = {nothing, no_byte, no_unget, no_read, count_byte, count_bytes, no_seek, at_end, nothing};

std::vector<gif_test::gif_ptr> sprite_frames(const gifanim_bench::animation_spec& spec) {
  std::vector<gif_test::gif_ptr> frames;
  const gif_test::bytes file = gifanim_bench::make_animation(spec);
  gif_test::gif_ptr gif(load_memory_gif(file.data(), static_cast<int>(file.size()), nullptr));
  for (int i = 0; gif && i < gif_frame_count(gif.get()); ++i) frames.emplace_back(gif_copy_frame(gif.get(), i));
  return frames;
}

std::vector<gif_test::gif_ptr> truecolour_frames(const gifanim_bench::animation_spec& spec) {
  std::vector<gif_test::gif_ptr> frames;
  const int w = spec.width, h = spec.height;
  for (int f = 0; f < spec.frames; ++f) {
    gif_test::gif_ptr b(create_bitmap_ex(32, w, h));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        putpixel(b.get(), x, y, makecol32(x * 255 / w, y * 255 / h, static_cast<int>(128 + 100 * std::sin((x + y) / 40.0))));
      }
    }
    for (int d = 0; d < 4; ++d) {
      const int r = h / 6;
      const int cx = (w / 5 + d * w / 4 + f * (3 + d)) % w, cy = h / 3 + static_cast<int>(h / 4 * std::sin(f / 15.0 + d));
      for (int y = std::max(0, cy - r); y < std::min(h, cy + r); ++y) {
        for (int x = std::max(0, cx - r); x < std::min(w, cx + r); ++x) {
          const int dx = x - cx, dy = y - cy;
          if (dx * dx + dy * dy > r * r) continue;
          const int shade = 255 - (dx * dx + dy * dy) * 200 / (r * r);
          putpixel(b.get(), x, y, makecol32(shade, shade * (d + 1) / 5, 255 - shade / 2));
        }
      }
    }
    frames.push_back(std::move(b));
  }
  return frames;
}

void measure(const char* kind, const std::vector<gif_test::gif_ptr>& frames, int repetitions) {
  std::vector<double> fps;
  long bytes = 0;
  for (int r = 0; r < repetitions; ++r) {
    counted = 0;
    PACKFILE* out = pack_fopen_vtable(&counter, nullptr);
    const double start = thread_seconds();
    GIF_WRITER* writer = open_gif_writer_pf(out, frames[0]->w, frames[0]->h, 0, 0);
    bool ok = writer != nullptr;
    for (const auto& f : frames) ok = ok && gif_writer_add_frame(writer, f.get(), nullptr, 4) == 0;
    ok = close_gif_writer(writer) == 0 && ok;
    const double taken = thread_seconds() - start;
    pack_fclose(out);
    if (!ok) {
      std::fprintf(stderr, "writer_bench: the writer failed\n");
      std::exit(1);
    }
    fps.push_back(static_cast<double>(frames.size()) / taken);
    bytes = counted;
  }
  std::sort(fps.begin(), fps.end());
  std::printf("%-11s %zu frames of %dx%d: %7.1f / %7.1f / %7.1f frames per CPU second (min / median / max of %d), %.2f MB\n",
              kind, frames.size(), frames[0]->w, frames[0]->h, fps.front(), fps[fps.size() / 2], fps.back(), repetitions,
              static_cast<double>(bytes) / 1e6);
}

}  // namespace

int main(int argc, char* argv[]) {
  gifanim_bench::animation_spec spec{};
  if (argc < 2 || !gifanim_bench::parse_spec(argv[1], spec) || spec.kind != gifanim_bench::scene::sprites) {
    std::fputs("usage: writer_bench WxHxN [REPETITIONS]\n", stderr);
    return 2;
  }
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return 1;
  set_color_depth(32);
  measure("sprites", sprite_frames(spec), repetitions);
  measure("truecolour", truecolour_frames(spec), repetitions);
  return 0;
}
