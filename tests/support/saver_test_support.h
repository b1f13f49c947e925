// saver_test_support.h: what the tests of the GIF writer share: a scratch
// folder, pictures as expected 0xAARRGGBB pixels, PSNR, a walk over the
// blocks of a written GIF, and the child-process settings of the failure
// tests (a file size limit, an unprivileged user).
#ifndef GIFANIM_TESTS_SAVER_TEST_SUPPORT_H
#define GIFANIM_TESTS_SAVER_TEST_SUPPORT_H

#include <allegro.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "gif_writer.h"
#include "loaded_gif.h"

namespace gif_test {

// A new empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class scratch_folder {
 public:
  scratch_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gifanim-test-XXXXXX").string();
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
  // The names in the folder, sorted (hidden ones included).
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

inline bytes read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pixels whose values differ between two bitmaps of one size and depth
// (every pixel when the sizes or depths differ).
inline long different_pixels(BITMAP* a, BITMAP* b) {
  if (!a || !b || a->w != b->w || a->h != b->h || bitmap_color_depth(a) != bitmap_color_depth(b)) {
    return a ? static_cast<long>(a->w) * a->h : -1;
  }
  long n = 0;
  for (int y = 0; y < a->h; ++y)
    for (int x = 0; x < a->w; ++x) n += getpixel(a, x, y) != getpixel(b, x, y);
  return n;
}

// The pixels a decoder should show for bmp: 0xFFRRGGBB with the colour as
// getr()/getg()/getb() give it at the bitmap's depth (8-bit bitmaps
// through pal, 6-bit components scaled as Allegro scales them), and 0 for
// the mask colour when `transparency`.
inline std::vector<std::uint32_t> expected_argb(BITMAP* bmp, const RGB* pal, bool transparency) {
  const int depth = bitmap_color_depth(bmp);
  const int mask = bitmap_mask_color(bmp);
  std::vector<std::uint32_t> out;
  out.reserve(static_cast<std::size_t>(bmp->w) * static_cast<std::size_t>(bmp->h));
  for (int y = 0; y < bmp->h; ++y) {
    for (int x = 0; x < bmp->w; ++x) {
      const int c = getpixel(bmp, x, y);
      if (transparency && c == mask) {
        out.push_back(0);
        continue;
      }
      int r, g, b;
      if (depth == 8) {
        const RGB& e = pal ? pal[c] : _current_palette[c];
        r = _rgb_scale_6[e.r & 63];
        g = _rgb_scale_6[e.g & 63];
        b = _rgb_scale_6[e.b & 63];
      } else {
        r = getr_depth(depth, c);
        g = getg_depth(depth, c);
        b = getb_depth(depth, c);
      }
      out.push_back(0xFF000000u | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
                    static_cast<std::uint32_t>(b));
    }
  }
  return out;
}

// Peak signal-to-noise ratio in dB of `got` against `want`, over the red,
// green and blue of 0xAARRGGBB pixels; 99 for equal pictures.
inline double psnr(const std::vector<std::uint32_t>& want, const std::vector<std::uint32_t>& got) {
  if (want.size() != got.size() || want.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    for (int shift : {16, 8, 0}) {
      const double d = static_cast<double>((want[i] >> shift) & 0xFF) - static_cast<double>((got[i] >> shift) & 0xFF);
      sum += d * d;
    }
  }
  const double mse = sum / (3.0 * static_cast<double>(want.size()));
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The blocks of a GIF as a test looks at them.
struct gif_summary {
  bool ok = false;  // the walk reached the Trailer
  int width = 0, height = 0;
  int global_colours = 0;  // entries of the global colour table, 0 for none
  int loop_count = -1;     // NETSCAPE2.0, -1 for none
  struct image {
    int left, top, width, height;
    int local_colours;  // 0 for none
    int disposal;       // of the control block before it, -1 for none
    int transparent;    // -1 for none
    int delay;
  };
  std::vector<image> images;
};

inline gif_summary summarize(const bytes& f) {
  gif_summary s;
  std::size_t at = 0;
  auto byte = [&]() -> int { return at < f.size() ? f[at++] : -1; };
  auto word = [&]() {
    const int lo = byte(), hi = byte();
    return lo < 0 || hi < 0 ? -1 : lo | hi << 8;
  };
  auto skip_sub_blocks = [&]() {
    for (int n = byte(); n > 0; n = byte()) at += static_cast<std::size_t>(n);
  };
  if (f.size() < 13 || std::string(f.begin(), f.begin() + 6) != "GIF89a") return s;
  at = 6;
  s.width = word();
  s.height = word();
  const int packed = byte();
  at += 2;
  if (packed & 0x80) {
    s.global_colours = 2 << (packed & 7);
    at += 3 * static_cast<std::size_t>(s.global_colours);
  }
  int disposal = -1, transparent = -1, delay = 0;
  for (;;) {
    const int b = byte();
    if (b == 0x3B) {
      s.ok = true;
      return s;
    }
    if (b == 0x21) {
      const int label = byte();
      if (label == 0xF9 && at + 5 < f.size()) {
        const int fields = f[at + 1];
        disposal = fields >> 2 & 7;
        delay = f[at + 2] | f[at + 3] << 8;
        transparent = fields & 1 ? f[at + 4] : -1;
        at += 6;
      } else if (label == 0xFF && at + 12 < f.size() && std::string(f.begin() + static_cast<long>(at) + 1, f.begin() + static_cast<long>(at) + 12) == "NETSCAPE2.0") {
        at += 12;
        if (at + 3 < f.size() && f[at] >= 3 && f[at + 1] == 1) s.loop_count = f[at + 2] | f[at + 3] << 8;
        skip_sub_blocks();
      } else {
        skip_sub_blocks();
      }
    } else if (b == 0x2C) {
      gif_summary::image im{};
      im.left = word();
      im.top = word();
      im.width = word();
      im.height = word();
      const int p = byte();
      im.local_colours = p & 0x80 ? 2 << (p & 7) : 0;
      at += 3 * static_cast<std::size_t>(im.local_colours);
      im.disposal = disposal;
      im.transparent = transparent;
      im.delay = delay;
      disposal = -1;
      transparent = -1;
      delay = 0;
      s.images.push_back(im);
      byte();  // LZW minimum code size
      skip_sub_blocks();
    } else {
      return s;
    }
  }
}

// For a child process: writes past `bytes` fail as on a full disk.
inline void limit_file_size(long bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

// For a child process: runs on as the user "nobody" when it runs as root,
// so that file permissions hold.
inline void run_unprivileged() {
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
}

}  // namespace gif_test

#endif
