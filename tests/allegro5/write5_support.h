// write5_support.h: what the tests of the Allegro 5 add-on's writing
// share: Allegro 5 and the add-on started without a display, memory bitmaps made from
// pixel lists, a GIF read back by the core's reader into 0xAABBGGRR words,
// the pixels a GIF should show for a bitmap, PSNR, an ALLEGRO_FILE whose
// writes fail, and a scratch folder.
#ifndef GIFANIM_TESTS_ALLEGRO5_WRITE_SUPPORT_H
#define GIFANIM_TESTS_ALLEGRO5_WRITE_SUPPORT_H

#include <allegro5/allegro.h>
#include <allegro5/allegro_memfile.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "colour_target.h"
#include "fixtures5.h"
#include "gif_reader.h"

namespace a5_test {

using bytes = std::vector<std::uint8_t>;
// Pixels as ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE holds them, as words:
// r | g << 8 | b << 16 | a << 24.
using pixels = std::vector<std::uint32_t>;

constexpr std::uint32_t rgba(int r, int g, int b, int a = 255) {
  return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16 |
         static_cast<std::uint32_t>(a) << 24;
}

// Allegro 5 and the add-on started (fixtures5.h), with memory bitmaps in
// ABGR_8888_LE as new bitmaps.
inline void start_allegro() {
  ASSERT_TRUE(gif5_test::start_allegro5());
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE);
}

struct bitmap_destroyer {
  void operator()(ALLEGRO_BITMAP* b) const { al_destroy_bitmap(b); }
};
using bitmap_ptr = std::unique_ptr<ALLEGRO_BITMAP, bitmap_destroyer>;
struct file_closer {
  void operator()(ALLEGRO_FILE* f) const { al_fclose(f); }
};
using file_ptr = std::unique_ptr<ALLEGRO_FILE, file_closer>;

// A memory bitmap of w x h in `format` with the pixels given (row by row),
// written through a lock in ABGR_8888_LE, so that Allegro converts them
// to the format as it stores them.
inline bitmap_ptr make_bitmap(int w, int h, const pixels& p, int format = ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE) {
  const int old_format = al_get_new_bitmap_format();
  al_set_new_bitmap_format(format);
  bitmap_ptr b(al_create_bitmap(w, h));
  al_set_new_bitmap_format(old_format);
  if (!b) throw std::runtime_error("al_create_bitmap failed");
  ALLEGRO_LOCKED_REGION* r = al_lock_bitmap(b.get(), ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, ALLEGRO_LOCK_WRITEONLY);
  if (!r) throw std::runtime_error("al_lock_bitmap failed");
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<unsigned char*>(r->data) + static_cast<std::ptrdiff_t>(y) * r->pitch;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = p[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
      for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<unsigned char>(c >> (8 * i));
    }
  }
  al_unlock_bitmap(b.get());
  return b;
}

// The pixels of a bitmap as Allegro gives them, ABGR_8888_LE.
inline pixels bitmap_pixels(ALLEGRO_BITMAP* b) {
  const int w = al_get_bitmap_width(b), h = al_get_bitmap_height(b);
  pixels out;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char r, g, bl, a;
      al_unmap_rgba(al_get_pixel(b, x, y), &r, &g, &bl, &a);
      out.push_back(rgba(r, g, bl, a));
    }
  }
  return out;
}

// What a GIF should show for the given pixels: alpha below 128
// transparent (0), the rest opaque in their colours.
inline pixels shown(const pixels& p) {
  pixels out(p.size());
  std::transform(p.begin(), p.end(), out.begin(), [](std::uint32_t c) { return c >> 24 < 128 ? 0 : (c | 0xFF000000u); });
  return out;
}

// `p` (w x h) cut or padded with transparency to W x H.
inline pixels fitted(const pixels& p, int w, int h, int W, int H) {
  pixels out(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0);
  for (int y = 0; y < std::min(h, H); ++y)
    for (int x = 0; x < std::min(w, W); ++x)
      out[static_cast<std::size_t>(y) * W + x] = p[static_cast<std::size_t>(y) * w + x];
  return out;
}

// A GIF as the core's reader composes it, in ABGR_8888_LE words: opaque
// pixels of alpha 255, transparent ones 0.
struct decoded {
  bool ok = false;
  int width = 0, height = 0, loop_count = -1;
  std::vector<int> delays;
  std::vector<pixels> frames;
};

class abgr_target final : public gifanim::colour_target {
 public:
  int bytes() const noexcept override { return 4; }
  std::uint32_t clear_value() const noexcept override { return 0; }
  void lookup(const gifanim::colour* table, int, std::uint32_t* out) const noexcept override {
    for (int i = 0; i < gifanim::table_entries; ++i) out[i] = rgba(table[i].r, table[i].g, table[i].b);
  }
};

inline decoded decode(const bytes& gif) {
  decoded d;
  abgr_target target;
  gifanim::gif_reader reader;
  reader.use_colours(&target);
  if (!reader.open_memory(gif.data(), gif.size())) return d;
  d.width = reader.width();
  d.height = reader.height();
  d.loop_count = reader.loop_count();
  while (reader.compose_next()) {
    const gifanim::raster& c = reader.canvas();
    pixels f;
    for (int y = 0; y < c.h; ++y) {
      const std::uint8_t* row = c.row(y);
      for (int x = 0; x < c.w; ++x) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(row[4 * x + i]) << (8 * i);
        f.push_back(v);
      }
    }
    d.frames.push_back(std::move(f));
    d.delays.push_back(reader.delay());
  }
  d.ok = !reader.failed() && d.frames.size() == reader.frame_count();
  return d;
}

// Peak signal-to-noise ratio in dB of `got` against `want` over red, green
// and blue; 99 for equal pictures.
inline double psnr(const pixels& want, const pixels& got) {
  if (want.size() != got.size() || want.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const double d = static_cast<double>(want[i] >> shift & 0xFF) - static_cast<double>(got[i] >> shift & 0xFF);
      sum += d * d;
    }
  }
  const double mse = sum / (3.0 * static_cast<double>(want.size()));
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The pixels that are transparent (alpha 0) in one and not the other.
inline long transparency_differences(const pixels& a, const pixels& b) {
  if (a.size() != b.size()) return -1;
  long n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += (a[i] >> 24 == 0) != (b[i] >> 24 == 0);
  return n;
}

// A memory file of `size` bytes (1 or more) to write into: writes past its
// end fail.
class memory_file {
 public:
  explicit memory_file(std::size_t size) : data_(size), file_(al_open_memfile(data_.data(), static_cast<int64_t>(size), "w")) {
    if (!file_) throw std::runtime_error("al_open_memfile failed");
  }
  ALLEGRO_FILE* get() const noexcept { return file_.get(); }
  // The bytes written so far.
  bytes written() const { return bytes(data_.begin(), data_.begin() + al_ftell(file_.get())); }

 private:
  bytes data_;
  file_ptr file_;
};

// A new empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class scratch_folder {
 public:
  scratch_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gifanim5-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  const std::filesystem::path& path() const noexcept { return path_; }
  std::string file(const char* name) const { return (path_ / name).string(); }
  // The names in the folder, hidden ones included.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

inline bytes read_bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pictures: `n` colours (n <= 4096) in a w x h picture, every colour
// used, the pixels where transparent(x, y) holds of alpha 0 (or the given
// alpha below 128).
inline std::uint32_t numbered_colour(int n) { return rgba((n & 15) * 16 + 3, (n >> 4 & 15) * 16 + 5, (n >> 8 & 15) * 16 + 7); }

// A smooth picture of many colours (a photograph's kind), for the
// quantizer.
inline pixels gradient(int w, int h, int phase = 0) {
  pixels p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p.push_back(rgba((x * 255 / std::max(1, w - 1) + phase) & 0xFF, y * 255 / std::max(1, h - 1),
                       static_cast<int>(128 + 100 * std::sin((x + y + phase) / 9.0))));
  return p;
}

}  // namespace a5_test

#endif
