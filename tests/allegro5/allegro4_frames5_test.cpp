// allegro4_frames5_test.cpp: the add-on's frames equal the Allegro 4
// library's 32-bit frames, for the fixtures, the example GIFs, the
// regression GIFs and the GIFs of the install and player tests.
//
// The two libraries cannot share a process (Allegro 4 and Allegro 5 in
// one program), so the Allegro 4 side runs in the dump_frames program,
// which writes each GIF's frames to a file. Allegro 4 keeps 6 bits a
// component: an 8-bit component c shows there as Allegro 4's 6-to-8-bit
// scale of c / 4 (dump_frames --scale prints that table), and a
// transparent pixel as alpha 0.
#include <allegro5/allegro.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures5.h"
#include "gif_writer.h"
#include "gifanim5.h"
#include "hostile_gifs.h"

namespace {

namespace fs = std::filesystem;

struct allegro4_frames {
  int w = 0, h = 0, count = 0;
  std::vector<unsigned char> rgba;  // count frames of w x h pixels, 4 bytes each
};

allegro4_frames read_frames(const fs::path& path) {
  allegro4_frames f;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  std::getline(in, magic);
  if (magic != "GIFANIM-FRAMES") return f;
  in >> f.w >> f.h >> f.count;
  in.get();
  f.rgba.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return f;
}

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  while (p && std::fgets(buffer, sizeof buffer, p.get())) out += buffer;
  return out;
}

struct animation_deleter {
  void operator()(ALLEGRO_GIF_ANIMATION* a) const { al_destroy_gif_animation(a); }
};

class Allegro4Frames5 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gif5_test::start_allegro5());
    dir_ = fs::temp_directory_path() / ("gifanim5-a4-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Allegro4Frames5, FramesEqualTheAllegro4LibrarysAt32Bits) {
  std::vector<int> scale;
  {
    std::istringstream line(run(std::string("'") + DUMP_FRAMES_PATH + "' --scale"));
    for (int v; line >> v;) scale.push_back(v);
  }
  ASSERT_EQ(scale.size(), 64u);

  std::vector<fs::path> gifs;
  for (const auto& f : gif5_test::fixtures()) {
    gifs.push_back(dir_ / (f.name + ".gif"));
    gif_test::write_file(gifs.back().string(), f.gif);
  }
  gifs.push_back(dir_ / "many_small.gif");
  gif_test::write_file(gifs.back().string(), gif_test::many_small_images(5, 40));
  gifs.push_back(dir_ / "toggles.gif");
  gif_test::write_file(gifs.back().string(), gif_test::transparency_toggles(3));
  const fs::path made = dir_ / "made";
  fs::create_directories(made);
  ASSERT_EQ(std::system((std::string("'") + MAKE_TEST_GIFS_PATH + "' '" + made.string() + "'").c_str()), 0);
  for (const char* name : {"counter.gif", "still.gif", "view_a.gif", "view_b.gif", "truncated.gif"}) {
    gifs.push_back(made / name);
  }
  gifs.push_back(fs::path(SOURCE_DIR) / "examples/sample.gif");
  gifs.push_back(fs::path(SOURCE_DIR) / "examples/walk.gif");
  for (const auto& entry : fs::directory_iterator(fs::path(SOURCE_DIR) / "tests/regressions")) {
    if (entry.path().extension() == ".gif") gifs.push_back(entry.path());
  }

  const fs::path out = dir_ / "frames";
  fs::create_directories(out);
  std::string command = std::string("'") + DUMP_FRAMES_PATH + "' '" + out.string() + "'";
  for (const auto& g : gifs) command += " '" + g.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);

  for (std::size_t n = 0; n < gifs.size(); ++n) {
    SCOPED_TRACE(gifs[n].string());
    const allegro4_frames a4 = read_frames(out / (std::to_string(n) + ".frames"));
    std::unique_ptr<ALLEGRO_GIF_ANIMATION, animation_deleter> a5(al_load_gif_animation(gifs[n].c_str()));
    if (a4.count == 0) {
      EXPECT_FALSE(a5);
      continue;
    }
    ASSERT_TRUE(a5) << al_get_gif_error();
    ASSERT_EQ(al_get_gif_frame_count(a5.get()), a4.count);
    ASSERT_EQ(al_get_gif_animation_width(a5.get()), a4.w);
    ASSERT_EQ(al_get_gif_animation_height(a5.get()), a4.h);
    const std::size_t frame_bytes = static_cast<std::size_t>(a4.w) * a4.h * 4;
    ASSERT_EQ(a4.rgba.size(), frame_bytes * a4.count);
    for (int i = 0; i < a4.count; ++i) {
      const auto pixels = gif5_test::pixels_of(al_get_gif_frame(a5.get(), i));
      const unsigned char* want = a4.rgba.data() + frame_bytes * i;
      int wrong = 0;
      for (std::size_t p = 0; p < pixels.size() && wrong < 5; ++p) {
        const std::uint32_t v = pixels[p];
        const int r = v & 0xFF, g = v >> 8 & 0xFF, b = v >> 16 & 0xFF, a = v >> 24;
        const unsigned char* w = want + p * 4;
        const bool same = a == 0 ? (v == 0 && w[3] == 0)
                                 : (a == 255 && w[3] == 255 && w[0] == scale[r >> 2] && w[1] == scale[g >> 2] &&
                                    w[2] == scale[b >> 2]);
        if (!same) {
          ++wrong;
          ADD_FAILURE() << "frame " << i << " pixel " << p << ": Allegro 5 " << r << "," << g << "," << b << "," << a
                        << "; Allegro 4 " << int{w[0]} << "," << int{w[1]} << "," << int{w[2]} << "," << int{w[3]};
        }
      }
    }
  }
}

}  // namespace
