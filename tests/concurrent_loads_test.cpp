// concurrent_loads_test.cpp: loads and readers on several threads at the
// same time, from files, memory and packfiles, while Allegro's timer moves
// the animations they register. Each thread's results must be those of the
// same load made alone. Run under ThreadSanitizer by scripts/test.
//
// With a display (a virtual one in scripts/test) Allegro's real timer runs;
// without one the loads still run side by side on the "none" driver.
#include <gtest/gtest.h>

#include <allegro.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gif_test_support.h"
#include "gif_writer.h"
#include "gifanim.h"

namespace {

using namespace gif_test;

void start_allegro() {
  static const bool started = install_allegro(SYSTEM_AUTODETECT, &errno, atexit) == 0 ||
                              install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
  ASSERT_TRUE(started);
}

// The bytes of every row of every frame of a load, one string.
std::string all_pixels(BITMAP* b) {
  std::string out;
  const int n = gif_frame_count(b);
  for (int i = 0; i < (n < 0 ? 1 : n); ++i) {
    gif_ptr copy(n < 0 ? nullptr : gif_copy_frame(b, i));
    BITMAP* f = n < 0 ? b : copy.get();
    if (!f) return "(no frame)";
    for (int y = 0; y < f->h; ++y) out.append(reinterpret_cast<const char*>(f->line[y]), static_cast<std::size_t>(f->w) * 2);
  }
  return out;
}

// Two different animations, one of them with frames large enough for the
// loader's own second thread.
bytes animation(int w, int h, int frames, int seed) {
  gif_writer g;
  g.screen(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)).global_colours(colours(16));
  for (int i = 0; i < frames; ++i) {
    g.gce(static_cast<std::uint16_t>(1 + i % 3), i % 2 ? 5 : -1, i % 3 == 2 ? 2 : 1)
        .add(at(i % 7, i % 5, w - 8, h - 6, pattern_pixels(w - 8, h - 6, 16, seed + i, pattern::noise)));
  }
  return g.build();
}

enum class way { file, memory, packfile, reader };

// One load (or one read through a reader) of `data` from `path` the given
// way; the pixels of all its frames.
std::string load_once(way how, const bytes& data, const std::string& path) {
  switch (how) {
    case way::file: {
      gif_ptr b(load_gif(path.c_str(), nullptr));
      return b ? all_pixels(b.get()) : "(null)";
    }
    case way::memory: {
      gif_ptr b(load_memory_gif(data.data(), static_cast<int>(data.size()), nullptr));
      return b ? all_pixels(b.get()) : "(null)";
    }
    case way::packfile: {
      PACKFILE* f = pack_fopen(path.c_str(), F_READ);
      gif_ptr b(f ? load_gif_pf(f, nullptr) : nullptr);
      if (f) pack_fclose(f);
      return b ? all_pixels(b.get()) : "(null)";
    }
    case way::reader: {
      GIF_READER* r = open_gif_reader(path.c_str());
      if (!r) return "(null)";
      std::string out;
      for (BITMAP* f; (f = gif_reader_next_frame(r, nullptr, nullptr, nullptr));) {
        for (int y = 0; y < f->h; ++y) out.append(reinterpret_cast<const char*>(f->line[y]), static_cast<std::size_t>(f->w) * 2);
      }
      close_gif_reader(r);
      return out;
    }
  }
  return "";
}

TEST(ConcurrentLoads, ThreadsLoadDifferentGifsAtOnce) {
  start_allegro();
  set_color_depth(16);
  const bytes gifs[] = {animation(48, 30, 6, 1), animation(400, 330, 3, 7), animation(33, 17, 9, 3)};
  std::vector<temp_file> files;
  for (const bytes& g : gifs) files.emplace_back(g);

  // What each load gives alone, on this thread.
  const way ways[] = {way::file, way::memory, way::packfile, way::reader};
  std::vector<std::string> alone;
  for (std::size_t i = 0; i < 3; ++i) alone.push_back(load_once(way::file, gifs[i], files[i].path()));
  for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(load_once(way::reader, gifs[i], files[i].path()), alone[i]);

  // Four threads, each its own way and its own GIF in turn, while the
  // frame clock advances what they register (automatic mode).
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 6; ++round) {
        const std::size_t g = (t + static_cast<std::size_t>(round)) % 3;
        if (load_once(ways[t], gifs[g], files[g].path()) != alone[g]) ++wrong;
      }
    });
  }
  // Meanwhile this thread keeps animations of its own registered, queried
  // and destroyed.
  for (int round = 0; round < 20; ++round) {
    gif_ptr mine(load_memory_gif(gifs[0].data(), static_cast<int>(gifs[0].size()), nullptr));
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(gif_frame_count(mine.get()), 6);
    EXPECT_GE(gif_current_frame(mine.get()), 0);
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
