// gif_test_support.h: what the GoogleTest programs share: Allegro started
// without a display, loading from bytes, frames as pictures, and the checks
// that hold for any load.
//
// Frames are compared as pictures, one character per pixel. An 8-bit frame
// shows its pixel values (index_char). A frame of any other depth shows,
// for each pixel, the index of its colour in gif_test::distinct_palette()
// (whose colours stay apart at every depth: their components differ in the
// top three bits), '#' for magic pink and '?' for any other colour. The
// fixtures therefore take their colour tables from distinct_palette().
#ifndef GIFANIM_TESTS_GIF_TEST_SUPPORT_H
#define GIFANIM_TESTS_GIF_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gif_writer.h"
#include "gifanim.h"
#include "loaded_gif.h"

namespace gif_test {

// Starts Allegro with the "none" system driver, once per process: memory
// bitmaps only, no display, and a frame clock that stands still.
inline void start_allegro_headless() {
  static const int started = install_allegro(SYSTEM_NONE, &errno, atexit);
  ASSERT_EQ(started, 0);
}

// Colours 0..n-1 of distinct_palette, or the ones picked by index.
inline std::vector<rgb> colours(int n) { return distinct_palette(n); }
inline std::vector<rgb> colours(std::initializer_list<int> picks) {
  auto all = distinct_palette(64);
  std::vector<rgb> out;
  for (int i : picks) out.push_back(all[static_cast<std::size_t>(i)]);
  return out;
}

// The character of one pixel, as described at the top.
inline char pixel_char(BITMAP* b, int x, int y) {
  int depth = bitmap_color_depth(b);
  int c = getpixel(b, x, y);
  if (depth == 8) return index_char(c);
  if (c == makecol_depth(depth, 255, 0, 255)) return '#';
  int r = getr_depth(depth, c) >> 5, g = getg_depth(depth, c) >> 5, bl = getb_depth(depth, c) >> 5;
  return index_char(r + 8 * g + 64 * bl);
}

// Rows ended by '\n'.
inline std::string picture(BITMAP* b) {
  std::string out;
  if (!b) return "(null)";
  for (int y = 0; y < b->h; ++y) {
    for (int x = 0; x < b->w; ++x) out += pixel_char(b, x, y);
    out += '\n';
  }
  return out;
}

inline std::string pic(std::initializer_list<std::string_view> rows) {
  std::string out;
  for (std::string_view r : rows) {
    out += r;
    out += '\n';
  }
  return out;
}

// The pictures of every frame: one for a plain bitmap, gif_frame_count()
// for an animation (through gif_copy_frame).
inline std::vector<std::string> frame_pictures(BITMAP* b) {
  std::vector<std::string> out;
  if (!b) return out;
  int n = gif_frame_count(b);
  if (n < 0) {
    out.push_back(picture(b));
    return out;
  }
  for (int i = 0; i < n; ++i) {
    gif_ptr copy(gif_copy_frame(b, i));
    out.push_back(picture(copy.get()));
  }
  return out;
}

inline std::vector<int> frame_delays(BITMAP* b) {
  int n = gif_frame_count(b);
  if (n < 0) return {};
  std::vector<int> out(static_cast<std::size_t>(n), -1);
  EXPECT_EQ(gif_frame_delays(b, out.data()), 1);
  return out;
}

// An image at (left, top) of w x h, its pixels as a pixel string or as
// indices.
inline image at(int left, int top, int w, int h, std::string_view pixels) {
  return image(static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(w),
               static_cast<std::uint16_t>(h), pixels);
}
inline image at(int left, int top, int w, int h, std::vector<std::uint8_t> pixels) {
  return image(static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(w),
               static_cast<std::uint16_t>(h), std::move(pixels));
}

// Loads `file` through a temporary file with the given loader.
inline gif_ptr load_with(BITMAP* (*loader)(AL_CONST char*, RGB*), const bytes& file, RGB* pal = nullptr) {
  temp_file f(file);
  return gif_ptr(loader(f.path(), pal));
}
inline gif_ptr load(const bytes& file, RGB* pal = nullptr) { return load_with(load_gif, file, pal); }

// Loads `file` with load_memory_gif() from a heap block of exactly its size,
// so that a read past its end is an overflow that AddressSanitizer reports.
inline gif_ptr load_from_memory(const bytes& file, RGB* pal = nullptr) {
  const bytes block(file.begin(), file.end());
  return gif_ptr(load_memory_gif(block.data(), static_cast<int>(block.size()), pal));
}

// Loads `file` with load_gif_pf() from a compressed packfile, which Allegro
// reads itself and which cannot be read twice: the loader keeps the bytes
// that its counting pass takes and composes the frames from them.
inline gif_ptr load_read_once(const bytes& file, RGB* pal = nullptr) {
  temp_file f(bytes{});
  PACKFILE* out = pack_fopen(f.path(), F_WRITE_PACKED);
  if (!out) return nullptr;
  pack_fwrite(file.data(), static_cast<long>(file.size()), out);
  pack_fclose(out);
  PACKFILE* in = pack_fopen(f.path(), F_READ_PACKED);
  gif_ptr b(load_gif_pf(in, pal));
  if (in) pack_fclose(in);
  return b;
}

// Loads `file` with load_gif_pf() from a packfile of a temporary file.
inline gif_ptr load_from_packfile(const bytes& file, RGB* pal = nullptr) {
  temp_file f(file);
  PACKFILE* pf = pack_fopen(f.path(), F_READ);
  gif_ptr b(load_gif_pf(pf, pal));
  if (pf) pack_fclose(pf);
  return b;
}

// Checks what any load may return: null, a plain bitmap, or an animation
// of two or more frames of one size whose frames can be copied.
inline void expect_well_formed(BITMAP* b) {
  if (!b) return;
  EXPECT_GT(b->w, 0);
  EXPECT_GT(b->h, 0);
  int n = gif_frame_count(b);
  if (n == -1) return;
  ASSERT_GE(n, 2);
  std::vector<int> delays(static_cast<std::size_t>(n));
  EXPECT_EQ(gif_frame_delays(b, delays.data()), 1);
  for (int i = 0; i < n; ++i) {
    gif_ptr copy(gif_copy_frame(b, i));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->w, b->w);
    EXPECT_EQ(copy->h, b->h);
  }
}

// The number of file descriptors the process holds.
inline int open_fds() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace gif_test

#endif
