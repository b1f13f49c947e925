// gifjoin_test.cpp: gifjoin end to end, and the round trip with gifsplit.
//
// The round trip: for every GIF that gifsplit splits (the GIFs of
// make_test_gifs, examples/sample.gif, the fuzz seeds, the hostile GIFs
// that load), `gifsplit x.gif bmp; gifjoin x.gif bmp -o y.gif;
// gifsplit y.gif bmp` gives frame files and an INFO file with the very
// bytes of the first split's; with the transparency option too. Then every
// value of every channel through a join and a split; frames that
// ImageMagick wrote; the options; every error (each kind of damaged BMP
// file, inputs that are no regular files among them), as one line on
// standard error with exit status 1 and no file left; and a signal in the
// middle of a run.
//
// The commands run as a user runs them: processes of their own, in a
// scratch folder, without a display.
#include <gtest/gtest.h>

#include <allegro.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bmp_files.h"
#include "bmp_reader.h"
#include "shown_text.h"
#include "gif_test_support.h"
#include "gif_writer.h"
#include "gifanim.h"
#include "hostile_gifs.h"
#include "saver_test_support.h"

#ifndef GIFJOIN_PATH
#error "GIFJOIN_PATH, GIFSPLIT_PATH, MAKE_TEST_GIFS_PATH, SAMPLE_GIF_PATH and GIFANIM_SEED_DIR must be defined"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace gif_test;

struct run_result {
  std::string out, err;
  int status = -1;  // exit status, or -signal
};

// Starts `program` with `args` in `cwd`, standard output and error into
// files there; DISPLAY left out. Returns the child's id.
pid_t start(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
            long file_size_limit = -1) {
  std::vector<std::string> store{program};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) envp.push_back(*e);
  envp.push_back(nullptr);
  const std::string dir = cwd.string(), out = (cwd / ".out").string(), err = (cwd / ".err").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || in < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.c_str()) != 0) _exit(126);
    if (file_size_limit >= 0) limit_file_size(file_size_limit);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

run_result finish(pid_t pid, const fs::path& cwd) {
  run_result r;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  const bytes out = read_bytes(cwd / ".out"), err = read_bytes(cwd / ".err");
  r.out.assign(out.begin(), out.end());
  r.err.assign(err.begin(), err.end());
  fs::remove(cwd / ".out");
  fs::remove(cwd / ".err");
  return r;
}

run_result run(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
               long file_size_limit = -1) {
  return finish(start(program, args, cwd, file_size_limit), cwd);
}
run_result gifjoin(const std::vector<std::string>& args, const fs::path& cwd, long file_size_limit = -1) {
  return run(GIFJOIN_PATH, args, cwd, file_size_limit);
}
run_result gifsplit(const std::vector<std::string>& args, const fs::path& cwd) { return run(GIFSPLIT_PATH, args, cwd); }

// The frame files and the INFO file of a split of `name`, with their
// bytes, named as for the GIF "x.gif".
std::vector<std::pair<std::string, bytes>> split_files(const fs::path& folder, const std::string& name) {
  std::vector<std::pair<std::string, bytes>> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(name, 0) == 0 && n != name) out.emplace_back("x.gif" + n.substr(name.size()), read_bytes(e.path()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

class Gifjoin : public ::testing::Test {
 protected:
  void SetUp() override { start_allegro_headless(); }
  scratch_folder folder;

  // The round trip of `gif`, with or without the transparency option.
  // False when gifsplit does not split the GIF (then nothing is checked).
  bool round_trip(const bytes& gif, bool transparency) {
    for (const auto& e : fs::directory_iterator(folder.path())) fs::remove_all(e.path());
    write_file((folder.path() / "x.gif").string(), gif);
    std::vector<std::string> args{"x.gif", "bmp"};
    if (transparency) args.push_back("t");
    if (gifsplit(args, folder.path()).status != 0) return false;
    const run_result joined = gifjoin({"x.gif", "bmp", "-o", "y.gif"}, folder.path());
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(joined.out + joined.err, "");
    const run_result again = gifsplit({"y.gif", "bmp"}, folder.path());
    EXPECT_EQ(again.status, 0) << again.out;
    const auto first = split_files(folder.path(), "x.gif");
    const auto second = split_files(folder.path(), "y.gif");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second);
    return true;
  }
};

// ------------------------------------------------------------ round trips

TEST_F(Gifjoin, RoundTripOfTheTestGifs) {
  scratch_folder made;
  ASSERT_EQ(run(MAKE_TEST_GIFS_PATH, {made.path().string()}, made.path()).status, 0);
  std::vector<fs::path> gifs{SAMPLE_GIF_PATH};
  for (const auto& e : fs::directory_iterator(made.path()))
    if (e.path().extension() == ".gif") gifs.push_back(e.path());
  int joined = 0;
  for (const fs::path& g : gifs) {
    for (bool t : {false, true}) {
      SCOPED_TRACE(g.filename().string() + (t ? " with t" : ""));
      joined += round_trip(read_bytes(g), t);
    }
  }
  EXPECT_GE(joined, 12);  // counter, truncated, view_a, view_b, large_frames, sample; twice
}

TEST_F(Gifjoin, RoundTripOfTheFuzzSeeds) {
  int joined = 0;
  for (const auto& e : fs::directory_iterator(GIFANIM_SEED_DIR)) {
    SCOPED_TRACE(e.path().filename().string());
    joined += round_trip(read_bytes(e.path()), false);
  }
  EXPECT_GE(joined, 10);
}

TEST_F(Gifjoin, RoundTripOfTheHostileGifs) {
  const struct {
    const char* name;
    std::function<bytes()> gif;
  } cases[] = {
      {"transparency toggles, T = 0", [] { return transparency_toggles(0); }},
      {"transparency toggles, T = 5", [] { return transparency_toggles(5); }},
      {"wide image on a tiny screen", wide_image_on_tiny_screen},
      {"longest strings off the canvas", maximal_expansion_off_the_canvas},
      {"longest strings on the canvas", maximal_expansion_on_the_canvas},
      {"many small images", [] { return many_small_images(4, 30); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(round_trip(c.gif(), false));
  }
}

// Every value of every channel: a frame file of each value in turn (one
// frame per channel, 256 colours each), joined and split. The split holds
// what gifsplit makes of the colour: Allegro's 16-bit colour (5 bits of red
// and blue, 6 of green) written back as 8 bits; joined and split once
// more, those bytes stay.
TEST_F(Gifjoin, EveryChannelValue) {
  set_color_depth(32);
  for (int channel = 0; channel < 3; ++channel) {
    gif_ptr ramp(create_bitmap_ex(32, 256, 1));
    for (int v = 0; v < 256; ++v) putpixel(ramp.get(), v, 0, makecol32(channel == 0 ? v : 0, channel == 1 ? v : 0, channel == 2 ? v : 0));
    ASSERT_EQ(save_bmp((folder.path() / ("x.gif" + std::to_string(channel) + ".bmp")).c_str(), ramp.get(), nullptr), 0);
  }
  write_file((folder.path() / "x.gifINFO.txt").string(), bytes{'3', '\n', '1', '\n', '2', '\n', '3', '\n'});
  ASSERT_EQ(gifjoin({"x.gif", "bmp"}, folder.path()).status, 0);
  ASSERT_EQ(gifsplit({"x.gif", "bmp"}, folder.path()).status, 0);
  for (int channel = 0; channel < 3; ++channel) {
    gif_ptr split(load_bmp((folder.path() / ("x.gif" + std::to_string(channel) + ".bmp")).c_str(), nullptr));
    ASSERT_NE(split, nullptr);
    for (int v = 0; v < 256; ++v) {
      const int k = channel == 1 ? v >> 2 : v >> 3;
      const int want = channel == 1 ? (k << 2 | k >> 4) : (k << 3 | k >> 2);
      const int c = getpixel(split.get(), v, 0);
      const int got = channel == 0 ? getr32(c) : channel == 1 ? getg32(c) : getb32(c);
      ASSERT_EQ(got, want) << "channel " << channel << ", value " << v;
    }
  }
  const auto once = split_files(folder.path(), "x.gif");
  ASSERT_EQ(gifjoin({"x.gif", "bmp", "-f"}, folder.path()).status, 0);
  ASSERT_EQ(gifsplit({"x.gif", "bmp"}, folder.path()).status, 0);
  EXPECT_TRUE(split_files(folder.path(), "x.gif") == once);
}

// ------------------------------------------------------------ BMP files

// gifjoin reads gifsplit's kind of BMP file itself (load_bmp() here is only
// the reference): the same pixels as load_bmp() at 32 bits, for every row
// padding and both row orders; cut short by a byte, refused.
TEST_F(Gifjoin, ReadsBmpFilesAsLoadBmpDoes) {
  set_color_depth(32);
  for (int w = 1; w <= 5; ++w) {
    SCOPED_TRACE("width " + std::to_string(w));
    gif_ptr b(create_bitmap_ex(32, w, 3));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x) putpixel(b.get(), x, y, makecol32(x * 50, y * 90 + 7, 255 - x * y));
    const fs::path file = folder.path() / "f.bmp";
    ASSERT_EQ(save_bmp(file.c_str(), b.get(), nullptr), 0);
    bytes data = read_bytes(file);
    gifjoin::bitmap_ptr mine = gifjoin::read_bmp(data.data(), data.size());
    gif_ptr allegro(load_bmp(file.c_str(), nullptr));
    ASSERT_TRUE(mine && allegro);
    EXPECT_EQ(different_pixels(mine.get(), allegro.get()), 0);
    // Rows top-down: the height stored negative, the rows in reverse.
    const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
    bytes flipped = data;
    for (int y = 0; y < 3; ++y) {
      std::copy_n(data.begin() + static_cast<long>(54 + stride * static_cast<std::size_t>(2 - y)), stride,
                  flipped.begin() + static_cast<long>(54 + stride * static_cast<std::size_t>(y)));
    }
    const std::int32_t minus_three = -3;
    std::memcpy(flipped.data() + 22, &minus_three, 4);
    gifjoin::bitmap_ptr top_down = gifjoin::read_bmp(flipped.data(), flipped.size());
    EXPECT_EQ(different_pixels(top_down.get(), allegro.get()), 0);
    EXPECT_THROW(gifjoin::read_bmp(data.data(), data.size() - 1), gifjoin::bmp_error);
  }
}

// ------------------------------------------------------------ options

// Two frames of 4 x 2 and their INFO file, as gifsplit writes them.
void write_split(const fs::path& folder, const std::string& info = "2\n5\n7\n") {
  set_color_depth(32);
  for (int i = 0; i < 2; ++i) {
    gif_ptr b(create_bitmap_ex(32, 4, 2));
    clear_to_color(b.get(), makecol32(10 * i, 100, 200));
    putpixel(b.get(), i, 1, makecol32(255, 0, 255));
    ASSERT_EQ(save_bmp((folder / ("x.gif" + std::to_string(i) + ".bmp")).c_str(), b.get(), nullptr), 0);
  }
  write_file((folder / "x.gifINFO.txt").string(), bytes(info.begin(), info.end()));
}

TEST_F(Gifjoin, Options) {
  write_split(folder.path());
  const run_result help = gifjoin({"--help"}, folder.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: gifjoin FILE.gif EXTENSION", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const run_result version = gifjoin({"--version"}, folder.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("gifjoin (gifanim) ") + GIFANIM_VERSION_STR + "\n");

  // x.gif is written, with transparency, delays and the loop count.
  for (auto loop : {std::pair<std::string, int>{"", 0}, {"none", -1}, {"9", 9}}) {
    SCOPED_TRACE("loop " + loop.first);
    std::vector<std::string> args{"-f", "x.gif", "bmp"};
    if (!loop.first.empty()) args.insert(args.end(), {"-l", loop.first});
    const run_result r = gifjoin(args, folder.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const gif_summary s = summarize(read_bytes(folder.path() / "x.gif"));
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.loop_count, loop.second);
    ASSERT_EQ(s.images.size(), 2u);
    EXPECT_EQ(s.images[0].delay, 5);
    EXPECT_EQ(s.images[1].delay, 7);
    EXPECT_EQ(s.images[0].transparent, 0);
  }
  // An existing file is refused without -f, replaced with it (keeping its
  // permissions); -o and --output= name another file.
  write_file((folder.path() / "old.gif").string(), bytes{'o', 'l', 'd'});
  ASSERT_EQ(::chmod((folder.path() / "old.gif").c_str(), 0604), 0);
  EXPECT_EQ(gifjoin({"x.gif", "bmp", "-o", "old.gif"}, folder.path()).err, "gifjoin: old.gif exists (-f replaces it)\n");
  EXPECT_EQ(read_bytes(folder.path() / "old.gif"), (bytes{'o', 'l', 'd'}));
  EXPECT_EQ(gifjoin({"x.gif", "bmp", "--output=old.gif", "--force"}, folder.path()).status, 0);
  EXPECT_EQ(summarize(read_bytes(folder.path() / "old.gif")).images.size(), 2u);
  struct stat st {};
  ASSERT_EQ(::stat((folder.path() / "old.gif").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(gifjoin({"x.gif", "bmp", "-o"}, folder.path()).err, "gifjoin: -o needs a value (see gifjoin --help)\n");
  // After "--" every argument is a name, even one that starts with "-".
  write_split(folder.path());
  fs::rename(folder.path() / "x.gif0.bmp", folder.path() / "x.gif0.-v");
  fs::rename(folder.path() / "x.gif1.bmp", folder.path() / "x.gif1.-v");
  EXPECT_EQ(gifjoin({"-o", "z.gif", "--", "x.gif", "-v"}, folder.path()).status, 0);
}

// ------------------------------------------------------------ frames of other writers, damaged frames

// A frame that ImageMagick wrote (its default BMP: a version-5 header, 32
// bits with an alpha mask), retouched, is joined; a pixel that it made
// transparent is transparent in the GIF.
TEST_F(Gifjoin, JoinsFramesThatImageMagickWrote) {
  const char* convert = "/usr/bin/convert-im6.q16";
  if (!fs::exists(convert)) GTEST_SKIP() << "ImageMagick is not installed";
  write_split(folder.path());
  const std::string frame0 = (folder.path() / "x.gif0.bmp").string(), frame1 = (folder.path() / "x.gif1.bmp").string();
  ASSERT_EQ(std::system((std::string(convert) + " '" + frame0 + "' -fill '#0000ff' -draw 'point 3,0' '" + frame0 + "'").c_str()), 0);
  ASSERT_EQ(std::system((std::string(convert) + " '" + frame1 + "' -alpha set -region 1x1+2+1 -alpha transparent '" + frame1 + "'").c_str()), 0);
  const bytes written = read_bytes(frame1);
  ASSERT_GE(written.size(), 30u);
  EXPECT_EQ(written[14], 124);  // a version-5 header
  EXPECT_EQ(written[28], 32);   // of 32 bits
  const run_result r = gifjoin({"x.gif", "bmp"}, folder.path());
  ASSERT_EQ(r.status, 0) << r.err;
  set_color_depth(32);
  gif_ptr gif(load_gif((folder.path() / "x.gif").c_str(), nullptr));
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(gif_frame_count(gif.get()), 2);
  gif_ptr first(gif_copy_frame(gif.get(), 0)), second(gif_copy_frame(gif.get(), 1));
  // Colours as the loader gives them, through Allegro's palette of 6 bits
  // a component.
  auto colour = [](BITMAP* b, int x, int y) {
    const int c = getpixel(b, x, y);
    return std::vector<int>{getr32(c) >> 2, getg32(c) >> 2, getb32(c) >> 2};
  };
  EXPECT_EQ(colour(first.get(), 3, 0), (std::vector<int>{0, 0, 63}));
  EXPECT_EQ(colour(first.get(), 2, 0), (std::vector<int>{0, 25, 50}));
  EXPECT_EQ(colour(second.get(), 2, 1), (std::vector<int>{63, 0, 63}));  // transparent: magic pink
  EXPECT_EQ(colour(second.get(), 3, 1), (std::vector<int>{2, 25, 50}));
}

// Every kind of damaged BMP file as frame 1, after a good frame 0 (the
// output is then begun): exit status 1, one line naming the frame and what
// is wrong with it, no output file and no temporary file.
TEST_F(Gifjoin, DamagedFramesAreRefused) {
  for (const hostile_bmp& h : hostile_bmps()) {
    SCOPED_TRACE(h.damage);
    for (const auto& e : fs::directory_iterator(folder.path())) fs::remove_all(e.path());
    write_split(folder.path());
    write_file((folder.path() / "x.gif1.bmp").string(), h.file);
    const std::vector<std::string> before = folder.names();
    const run_result r = gifjoin({"x.gif", "bmp"}, folder.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("gifjoin: cannot read frame 1 (x.gif1.bmp): ") + h.message + "\n");
    EXPECT_EQ(folder.names(), before);
  }
}

// ------------------------------------------------------------ errors

// `file` replaced by a FIFO that nobody writes: reading it would wait for
// ever.
void replace_with_fifo(const fs::path& file) {
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
}

// Each error: exit status 1, nothing on standard output, its one line on
// standard error (control bytes escaped), no output file and no temporary
// file. Files that are not regular are refused without waiting.
TEST_F(Gifjoin, Errors) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> setup;  // after write_split()
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"no arguments", nullptr, {}, "expected FILE.gif and EXTENSION (see gifjoin --help)"},
      {"one argument", nullptr, {"x.gif"}, "expected FILE.gif and EXTENSION (see gifjoin --help)"},
      {"three names", nullptr, {"x.gif", "bmp", "t"}, "expected FILE.gif and EXTENSION (see gifjoin --help)"},
      {"unknown option", nullptr, {"x.gif", "bmp", "-x"}, "unknown option -x (see gifjoin --help)"},
      {"bad loop count", nullptr, {"x.gif", "bmp", "-l", "65536"}, "\"65536\" is no loop count (0 to 65535, or none)"},
      {"output exists", nullptr, {"x.gif0.bmp", "bmp"}, "x.gif0.bmp exists (-f replaces it)"},
      {"missing INFO file", [](const fs::path& f) { fs::remove(f / "x.gifINFO.txt"); }, {"x.gif", "bmp"},
       "cannot read x.gifINFO.txt: No such file or directory"},
      {"empty INFO file", [](const fs::path& f) { write_split(f, ""); }, {"x.gif", "bmp"},
       "x.gifINFO.txt is empty: it should hold the frame count, then one delay per frame"},
      {"no frame count", [](const fs::path& f) { write_split(f, "two\n5\n7\n"); }, {"x.gif", "bmp"},
       "x.gifINFO.txt, line 1: \"two\" is no frame count (a whole number from 1 up)"},
      {"no frames", [](const fs::path& f) { write_split(f, "0\n"); }, {"x.gif", "bmp"},
       "x.gifINFO.txt, line 1: \"0\" is no frame count (a whole number from 1 up)"},
      {"short INFO file", [](const fs::path& f) { write_split(f, "3\n5\n7\n"); }, {"x.gif", "bmp"},
       "x.gifINFO.txt is short: 3 frames, but 2 delays"},
      {"malformed delay", [](const fs::path& f) { write_split(f, "2\n5\n7s\n"); }, {"x.gif", "bmp"},
       "x.gifINFO.txt, line 3: \"7s\" is no delay (a whole number from 0 to 65535)"},
      {"delay too long", [](const fs::path& f) { write_split(f, "2\n65536\n7\n"); }, {"x.gif", "bmp"},
       "x.gifINFO.txt, line 2: \"65536\" is no delay (a whole number from 0 to 65535)"},
      {"negative delay", [](const fs::path& f) { write_split(f, "2\n-5\n7\n"); }, {"x.gif", "bmp"},
       "x.gifINFO.txt, line 2: \"-5\" is no delay (a whole number from 0 to 65535)"},
      {"lines after the delays", [](const fs::path& f) { write_split(f, "2\n5\n7\n\n9\n"); }, {"x.gif", "bmp"},
       "x.gifINFO.txt, line 5: \"9\" follows the delays of all 2 frames"},
      {"missing frame", [](const fs::path& f) { fs::remove(f / "x.gif1.bmp"); }, {"x.gif", "bmp"},
       "cannot read frame 1 (x.gif1.bmp): No such file or directory"},
      {"unreadable frame", [](const fs::path& f) { write_file((f / "x.gif1.bmp").string(), bytes{'B', 'M', 0, 0, 1}); },
       {"x.gif", "bmp"}, "cannot read frame 1 (x.gif1.bmp): cut short: 5 bytes, fewer than the headers of a BMP file take"},
      {"frame of no known kind", [](const fs::path& f) { write_file((f / "x.gif0.xyz").string(), bytes{1, 2, 3}); },
       {"x.gif", "xyz"}, "cannot read frame 0 (x.gif0.xyz): no image that gifjoin reads, or a damaged one"},
      {"BMP name, other data", [](const fs::path& f) { write_file((f / "x.gif1.bmp").string(), bytes(60, 'P')); },
       {"x.gif", "bmp"}, "cannot read frame 1 (x.gif1.bmp): not a BMP file (it does not start with \"BM\")"},
      {"frame is a FIFO", [](const fs::path& f) { replace_with_fifo(f / "x.gif1.bmp"); }, {"x.gif", "bmp"},
       "cannot read frame 1 (x.gif1.bmp): it is a FIFO, not a regular file"},
      {"frame is a directory", [](const fs::path& f) { fs::remove(f / "x.gif0.bmp"); fs::create_directory(f / "x.gif0.bmp"); },
       {"x.gif", "bmp"}, "cannot read frame 0 (x.gif0.bmp): it is a directory, not a regular file"},
      {"frame is a device", [](const fs::path& f) { fs::remove(f / "x.gif1.bmp"); fs::create_symlink("/dev/zero", f / "x.gif1.bmp"); },
       {"x.gif", "bmp"}, "cannot read frame 1 (x.gif1.bmp): it is a device, not a regular file"},
      {"INFO file is a FIFO", [](const fs::path& f) { replace_with_fifo(f / "x.gifINFO.txt"); }, {"x.gif", "bmp"},
       "cannot read x.gifINFO.txt: it is a FIFO, not a regular file"},
      {"INFO file is /dev/zero",
       [](const fs::path& f) { fs::remove(f / "x.gifINFO.txt"); fs::create_symlink("/dev/zero", f / "x.gifINFO.txt"); },
       {"x.gif", "bmp"}, "cannot read x.gifINFO.txt: it is a device, not a regular file"},
      {"INFO file too large", [](const fs::path& f) { fs::resize_file(f / "x.gifINFO.txt", (16 << 20) + 1); },
       {"x.gif", "bmp"}, "cannot read x.gifINFO.txt: 16777217 bytes, more than gifjoin reads (16777216)"},
      {"control bytes in the INFO file", [](const fs::path& f) { write_split(f, std::string("2\n5\x1b[2J\r\0\n7\n", 12)); },
       {"x.gif", "bmp"}, "x.gifINFO.txt, line 2: \"5\\x1b[2J\\x0d\\x00\" is no delay (a whole number from 0 to 65535)"},
      {"control bytes in a name", nullptr, {"x\x1b]0;\x07.gif", "bmp"},
       "cannot read x\\x1b]0;\\x07.gifINFO.txt: No such file or directory"},
      {"a long line in the INFO file", [](const fs::path& f) { write_split(f, "2\n" + std::string(100, '9') + "\n7\n"); },
       {"x.gif", "bmp"}, "x.gifINFO.txt, line 2: \"" + std::string(40, '9') + "...\" is no delay (a whole number from 0 to 65535)"},
      {"empty -o", nullptr, {"x.gif", "bmp", "-o", ""}, "an empty name is no output file (-o \"\")"},
      {"empty --output=", nullptr, {"x.gif", "bmp", "--output="}, "an empty name is no output file (--output=)"},
      {"empty FILE.gif", nullptr, {"", "bmp", "-o", "y.gif"}, "an empty name is no FILE.gif (see gifjoin --help)"},
      {"frame of another size",
       [](const fs::path& f) {
         gif_ptr b(create_bitmap_ex(32, 5, 2));
         clear_to_color(b.get(), 0);
         save_bmp((f / "x.gif1.bmp").c_str(), b.get(), nullptr);
       },
       {"x.gif", "bmp"}, "frame 1 (x.gif1.bmp) is 5x2, frame 0 is 4x2"},
      {"frame too wide for a GIF",
       [](const fs::path& f) {
         gif_ptr b(create_bitmap_ex(32, 65536, 1));
         clear_to_color(b.get(), 0);
         save_bmp((f / "x.gif0.bmp").c_str(), b.get(), nullptr);
       },
       {"x.gif", "bmp"}, "frame 0 (x.gif0.bmp) is 65536x1, larger than a GIF can be (65535x65535)"},
      {"folder missing", nullptr, {"x.gif", "bmp", "-o", "no/such.gif"}, "cannot write no/such.gif: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(folder.path())) fs::remove_all(e.path());
    write_split(folder.path());
    if (c.setup) c.setup(folder.path());
    const std::vector<std::string> before = folder.names();
    const run_result r = gifjoin(c.args, folder.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "gifjoin: " + c.message + "\n");
    EXPECT_EQ(folder.names(), before);
  }
}

// What messages show of names and INFO lines: printable ASCII and
// well-formed UTF-8 as they are; C0 controls, DEL, C1 controls, broken or
// overlong UTF-8 and surrogates as \xHH.
TEST(GifjoinMessages, ControlBytesAreEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"x.gif 0-9 ~", "x.gif 0-9 ~"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {std::string("a\0b\x1b[2J\r\n\t\x7f", 11), "a\\x00b\\x1b[2J\\x0d\\x0a\\x09\\x7f"},
      {"\xc2\x9b" "31m", "\\xc2\\x9b" "31m"},                   // C1 control (CSI)
      {"\xc2\xa0", "\xc2\xa0"},                                 // the first character past C1
      {"\xff\xfe", "\\xff\\xfe"},                               // no UTF-8
      {"\xe2\x82", "\\xe2\\x82"},                               // cut short
      {"\xc0\xaf", "\\xc0\\xaf"},                               // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                     // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},           // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(gifjoin::shown(c.first), c.second) << c.second;
}

// A full disk (a file size limit): the error, no output file and no
// temporary file.
TEST_F(Gifjoin, FullDisk) {
  set_color_depth(32);
  gif_ptr noisy(create_bitmap_ex(32, 200, 200));
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) putpixel(noisy.get(), x, y, makecol32((x * 7 + y) & 255, (x * y) & 255, 0));
  for (int i = 0; i < 2; ++i) save_bmp((folder.path() / ("x.gif" + std::to_string(i) + ".bmp")).c_str(), noisy.get(), nullptr);
  write_file((folder.path() / "x.gifINFO.txt").string(), bytes{'2', '\n', '1', '\n', '1', '\n'});
  const std::vector<std::string> before = folder.names();
  const run_result r = gifjoin({"x.gif", "bmp", "-o", "y.gif"}, folder.path(), 4096);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gifjoin: cannot write y.gif: File too large\n");
  EXPECT_EQ(folder.names(), before);
}

// A signal in the middle of a run (a long one: thousands of frames, links
// to two noisy pictures) ends it as the signal does, without a message,
// and takes the temporary file away.
TEST_F(Gifjoin, SignalRemovesTheTemporaryFile) {
  set_color_depth(32);
  constexpr int frames = 4000;
  for (int i = 0; i < 2; ++i) {
    gif_ptr noisy(create_bitmap_ex(32, 256, 256));
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) putpixel(noisy.get(), x, y, makecol32((x * 7 + y * (i + 3)) & 255, (x * y) & 255, i * 99));
    ASSERT_EQ(save_bmp((folder.path() / ("x.gif" + std::to_string(i) + ".bmp")).c_str(), noisy.get(), nullptr), 0);
  }
  std::string info = std::to_string(frames) + "\n";
  for (int i = 0; i < frames; ++i) {
    if (i >= 2) fs::create_hard_link(folder.path() / ("x.gif" + std::to_string(i % 2) + ".bmp"),
                                     folder.path() / ("x.gif" + std::to_string(i) + ".bmp"));
    info += "1\n";
  }
  write_file((folder.path() / "x.gifINFO.txt").string(), bytes(info.begin(), info.end()));
  const std::vector<std::string> before = folder.names();
  const pid_t pid = start(GIFJOIN_PATH, {"x.gif", "bmp"}, folder.path());
  bool temporary = false;
  for (int i = 0; i < 20000 && !temporary; ++i) {
    for (const std::string& n : folder.names()) temporary = temporary || n.rfind(".gifjoin-", 0) == 0;
    if (!temporary) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(temporary);
  ::kill(pid, SIGTERM);
  const run_result r = finish(pid, folder.path());
  EXPECT_EQ(r.status, -SIGTERM);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(folder.names(), before);
}

}  // namespace
