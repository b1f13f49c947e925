// peer_decoders_test.cpp: the GIFs that the library writes, read by other
// decoders: giflib (composed as GIF89a says, tests/support/giflib_frames.h),
// ffmpeg, ImageMagick and Pillow, run as programs. Each must show every
// frame exactly as given: the colours at 8 bits per component, and
// transparent exactly where the frame has magic pink. A decoder that is not
// installed is skipped (scripts/deps installs them all).
//
// The files: an animation whose pixels turn transparent and back, whose
// block moves, and whose colours change (local colour tables, reused
// entries); an animation of the writer's planning: a sprite moving over a
// transparent canvas (disposal 2 and the redraw after it), a growing bar
// over a flat area (unchanged pixels coded as the transparent index),
// colours added frame by frame (one global table grown before the header)
// and then more than a table holds (the header written mid-way, local
// tables, small code sizes); a still of an 8-bit bitmap; a quantized
// true-colour still. The planning animation is also read back by this
// library, which must show the same frames.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gif_test_support.h"
#include "gif_writer.h"
#include "gifanim.h"
#include "memory_packfile.h"
#include "saver_test_support.h"
#ifdef GIFANIM_HAVE_GIFLIB
#include "giflib_frames.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace gif_test;
using frames = std::vector<std::vector<std::uint32_t>>;

// The first of `names` found on the PATH (or given as a path), or "".
std::string find_program(std::initializer_list<const char*> names) {
  const char* path = std::getenv("PATH");
  for (const char* name : names) {
    if (name[0] == '/') {
      if (::access(name, X_OK) == 0) return name;
      continue;
    }
    std::string dirs = path ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
      std::size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      const std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
  }
  return "";
}

// Runs a shell command; true when it exits with 0.
bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string shell_word(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// RGBA bytes, frame after frame, as 0xAARRGGBB pixels with the colour of a
// transparent pixel cleared.
frames rgba_frames(const bytes& data, int w, int h) {
  frames out;
  const std::size_t frame_bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  for (std::size_t at = 0; at + frame_bytes <= data.size(); at += frame_bytes) {
    std::vector<std::uint32_t> f;
    for (std::size_t p = at; p < at + frame_bytes; p += 4) {
      const std::uint32_t a = data[p + 3];
      f.push_back(a == 0 ? 0
                         : a << 24 | static_cast<std::uint32_t>(data[p]) << 16 | static_cast<std::uint32_t>(data[p + 1]) << 8 |
                               data[p + 2]);
    }
    out.push_back(std::move(f));
  }
  return out;
}

struct written_gif {
  std::string name;
  bytes file;
  int w, h;
  frames want;
};

class PeerDecoders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_allegro_headless();
    gifs_ = new std::vector<written_gif>(make_gifs());  // for the whole suite
  }
  static void TearDownTestSuite() {
    delete gifs_;
    gifs_ = nullptr;
  }

  static std::vector<written_gif> make_gifs() {
    std::vector<written_gif> out;
    set_color_depth(16);
    {  // the animation
      written_gif g{"animation.gif", {}, 24, 10, {}};
      memory_packfile f;
      GIF_WRITER* w = open_gif_writer_pf(f.get(), g.w, g.h, 0, GIF_SAVE_TRANSPARENT);
      for (int i = 0; i < 6; ++i) {
        gif_ptr b(create_bitmap_ex(16, g.w, g.h));
        for (int y = 0; y < g.h; ++y) {
          for (int x = 0; x < g.w; ++x) {
            int c;
            if ((i == 2 || i == 3) && x > 14 && y > 3) {
              c = makecol16(255, 0, 255);
            } else if (x >= i * 2 && x < i * 2 + 4 && y >= 2 && y < 6) {
              c = makecol16(250, 250, 0);
            } else {
              const int n = i < 4 ? (x + y) % 40 : 40 * i + (x * 3 + y) % 120;
              c = makecol16((n * 37) & 255, (n * 11) & 255, (n * 5 + 40) & 255);
            }
            putpixel(b.get(), x, y, c);
          }
        }
        gif_writer_add_frame(w, b.get(), nullptr, 3);
        g.want.push_back(expected_argb(b.get(), nullptr, true));
      }
      EXPECT_EQ(close_gif_writer(w), 0);
      g.file = f.bytes();
      out.push_back(std::move(g));
    }
    out.push_back(planned_animation());
    {  // an 8-bit still
      set_color_depth(8);
      PALETTE pal;
      for (int i = 0; i < 256; ++i) pal[i] = RGB{static_cast<unsigned char>(i / 4), static_cast<unsigned char>(63 - i / 4),
                                                 static_cast<unsigned char>((i * 5) & 63), 0};
      gif_ptr b(create_bitmap_ex(8, 17, 9));
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x) putpixel(b.get(), x, y, (x * 13 + y * 29) & 255);
      int size = 0;
      void* block = save_memory_gif(b.get(), pal, 0, &size);
      written_gif g{"still8.gif", bytes(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size), 17, 9,
                    {expected_argb(b.get(), pal, false)}};
      std::free(block);
      out.push_back(std::move(g));
    }
    {  // a quantized true-colour still: the decoders agree with giflib
      set_color_depth(32);
      gif_ptr b(create_bitmap_ex(32, 40, 30));
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) putpixel(b.get(), x, y, makecol32(x * 6, y * 8, (x * y) & 255));
      int size = 0;
      void* block = save_memory_gif(b.get(), nullptr, GIF_SAVE_DITHER, &size);
      written_gif g{"quantized.gif", bytes(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size), 40, 30, {}};
      std::free(block);
#ifdef GIFANIM_HAVE_GIFLIB
      temp_file t(g.file);
      g.want = giflib_read(t.path()).frames;
#endif
      if (!g.want.empty()) out.push_back(std::move(g));
    }
    set_color_depth(16);
    return out;
  }

  static written_gif planned_animation() {
    written_gif g{"planned.gif", {}, 40, 24, {}};
    memory_packfile f;
    GIF_WRITER* w = open_gif_writer_pf(f.get(), g.w, g.h, 0, GIF_SAVE_TRANSPARENT);
    const int pink = makecol16(255, 0, 255);
    for (int i = 0; i < 16; ++i) {
      gif_ptr b(create_bitmap_ex(16, g.w, g.h));
      clear_to_color(b.get(), pink);
      rectfill(b.get(), 20, 0, 39, 23, makecol16(40, 80, 160));                  // flat area
      rectfill(b.get(), 20, 2, 20 + i, 5, makecol16(250, 200, 0));              // growing bar
      for (int k = 0; k <= i && k < 8; ++k) {                                    // a new colour a frame
        putpixel(b.get(), 22 + 2 * k, 20, makecol16(8 * k + 16, 240, 8 * i));
      }
      const int sx = (i * 3) % 16, sy = 4 + i % 5;                             // the sprite
      rectfill(b.get(), sx, sy, sx + 3, sy + 3, makecol16(200, 0, 0));
      putpixel(b.get(), sx + 1, sy + 1, makecol16(255, 255, 255));
      putpixel(b.get(), sx + 2, sy + 3, pink);
      if (i >= 10) {  // 90 new colours a frame: more than one table holds
        for (int k = 0; k < 90; ++k) {
          putpixel(b.get(), 20 + k % 18, 8 + k / 18, makecol16((k * 8 + i * 40) & 255, (k * 20) & 255, (i * 50 + k) & 255));
        }
      }
      gif_writer_add_frame(w, b.get(), nullptr, 4);
      g.want.push_back(expected_argb(b.get(), nullptr, true));
    }
    EXPECT_EQ(close_gif_writer(w), 0);
    g.file = f.bytes();
    return g;
  }

  // Checks the frames that `decode` gives for every GIF.
  void check(const std::function<frames(const fs::path&, const written_gif&)>& decode) {
    ASSERT_NE(gifs_, nullptr);
    for (const written_gif& g : *gifs_) {
      SCOPED_TRACE(g.name);
      const fs::path file = folder.path() / g.name;
      write_file(file.string(), g.file);
      const frames got = decode(file, g);
      ASSERT_EQ(got.size(), g.want.size());
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], g.want[i]) << "frame " << i;
    }
  }

  static std::vector<written_gif>* gifs_;
  scratch_folder folder;
};

std::vector<written_gif>* PeerDecoders::gifs_ = nullptr;

TEST_F(PeerDecoders, Giflib) {
#ifdef GIFANIM_HAVE_GIFLIB
  check([](const fs::path& file, const written_gif&) { return giflib_read(file.string()).frames; });
#else
  GTEST_SKIP() << "giflib (libgif-dev) was not found when this test was built";
#endif
}

// The writer's own reader shows the planned animation's frames too.
TEST_F(PeerDecoders, ThisLibraryReadsThePlannedAnimation) {
  const written_gif g = planned_animation();
  gif_ptr loaded = load_from_memory(g.file);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(gif_frame_count(loaded.get()), static_cast<int>(g.want.size()));
  for (int i = 0; i < gif_frame_count(loaded.get()); ++i) {
    gif_ptr frame(gif_copy_frame(loaded.get(), i));
    EXPECT_EQ(expected_argb(frame.get(), nullptr, true), g.want[static_cast<std::size_t>(i)]) << "frame " << i;
  }
  // The planning was put to work: an image with disposal 2, local tables
  // after the first images, images that do not cover the screen.
  const gif_summary s = summarize(g.file);
  ASSERT_TRUE(s.ok);
  bool background = false, local = false, partial = false;
  for (const auto& im : s.images) {
    background = background || im.disposal == 2;
    local = local || im.local_colours > 0;
    partial = partial || im.width * im.height < g.w * g.h;
  }
  EXPECT_TRUE(background && local && partial);
}

TEST_F(PeerDecoders, Ffmpeg) {
  const std::string ffmpeg = find_program({"ffmpeg"});
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
  check([&](const fs::path& file, const written_gif& g) {
    const fs::path raw = file.string() + ".rgba";
    EXPECT_TRUE(shell(shell_word(ffmpeg) + " -nostdin -v error -y -i " + shell_word(file.string()) +
                      " -fps_mode passthrough -f rawvideo -pix_fmt rgba " + shell_word(raw.string())));
    return rgba_frames(read_bytes(raw), g.w, g.h);
  });
}

TEST_F(PeerDecoders, ImageMagick) {
  const std::string convert = find_program({"convert-im6.q16", "convert-im6", "/usr/bin/convert", "magick"});
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  check([&](const fs::path& file, const written_gif& g) {
    const fs::path raw = file.string() + ".rgba";
    EXPECT_TRUE(shell(shell_word(convert) + " " + shell_word(file.string()) + " -coalesce -depth 8 " + shell_word("rgba:" + raw.string())));
    return rgba_frames(read_bytes(raw), g.w, g.h);
  });
}

TEST_F(PeerDecoders, Pillow) {
  std::string python;
  for (const char* p : {"/usr/bin/python3", "python3"}) {
    const std::string found = find_program({p});
    if (!found.empty() && shell(shell_word(found) + " -c 'import PIL' 2>/dev/null")) {
      python = found;
      break;
    }
  }
  if (python.empty()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
  check([&](const fs::path& file, const written_gif& g) {
    const fs::path raw = file.string() + ".rgba";
    const std::string script =
        "import sys\n"
        "from PIL import Image, ImageSequence\n"
        "im = Image.open(sys.argv[1])\n"
        "with open(sys.argv[2], 'wb') as out:\n"
        "    for frame in ImageSequence.Iterator(im):\n"
        "        out.write(frame.convert('RGBA').tobytes())\n";
    EXPECT_TRUE(shell(shell_word(python) + " -c " + shell_word(script) + " " + shell_word(file.string()) + " " + shell_word(raw.string())));
    return rgba_frames(read_bytes(raw), g.w, g.h);
  });
}

}  // namespace
