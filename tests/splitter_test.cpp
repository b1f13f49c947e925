// splitter_test.cpp: gifsplit end to end. Each case writes its GIF with the
// fixture writer into a fresh scratch folder, runs the built command there
// as a user would (its own process, standard output and error captured
// apart), and checks the exact console output, the exit status, the exact
// set of files left behind, the INFO file and the pixels of every frame
// file, decoded here from the BMP data.
//
// Every test runs twice: once with DISPLAY removed from the environment (the
// command must work headless) and once with the DISPLAY of the test run, if
// there is one (then Allegro starts its X11 system driver).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gif_writer.h"

#ifndef GIFSPLIT_PATH
#error "GIFSPLIT_PATH must name the gifsplit binary"
#endif
#ifndef SAMPLE_GIF_PATH
#error "SAMPLE_GIF_PATH must name examples/sample.gif"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using gif_test::bytes;
using gif_test::rgb;

const std::string usage_message = "Please pass in a gif file name and desired new file extension";
const std::string single_image_message =
    "Gif contains no frames (?\?) or there was some error in loading.";
const std::string transparency_message =
    "Transp command detected: Replacing the 0,0 pixel color with magic pink\n";

// ------------------------------------------------------------ processes

struct run_result {
  std::string out, err;
  int status = -1;  // exit status, or -signal number when killed by a signal
  bool timed_out = false;  // killed by the run's time limit
};

// A pipe whose ends close themselves.
struct pipe_fds {
  int fd[2] = {-1, -1};
  pipe_fds() {
    if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  }
  ~pipe_fds() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void close_end(int i) {
    if (fd[i] >= 0) close(fd[i]);
    fd[i] = -1;
  }
};

// What a run may add to the child and its observer.
struct run_extras {
  // The largest file the child may write (RLIMIT_FSIZE); -1: none.
  long file_size_limit = -1;
  // SIGXFSZ ignored in the child, so that writes past the limit fail as on
  // a full disk whatever the command does; otherwise it keeps its default
  // action, which ends the process, as in a shell after "ulimit -f".
  bool file_size_signal_ignored = true;
  // Called with the child's id as soon as it is started.
  std::function<void(pid_t)> on_start;
  // More "NAME=value" entries for the child's environment.
  std::vector<std::string> environment;
  // The child is killed (SIGKILL) when it has not ended after this long.
  int time_limit_ms = 20000;
  // Called with the child's id and all of its standard output so far,
  // each time more arrives.
  std::function<void(pid_t, const std::string&)> on_output;
  // Run as the user "nobody" when the test runs as root, so that file
  // permissions hold for the command.
  bool unprivileged = false;
};

// Runs gifsplit with `args` in folder `cwd`, stdin from /dev/null. With
// `keep_display` false, DISPLAY is left out of the child's environment.
run_result run_gifsplit(const std::vector<std::string>& args, const fs::path& cwd,
                        bool keep_display, const run_extras& extras = {}) {
  // Everything the child needs is built before fork().
  std::vector<std::string> arg_store{GIFSPLIT_PATH};
  arg_store.insert(arg_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : arg_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store = extras.environment;
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    if (!keep_display && std::strncmp(*e, "DISPLAY=", 8) == 0) continue;
    envp.push_back(*e);
  }
  for (std::string& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string dir = cwd.string();

  pipe_fds out, err;
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0) throw std::runtime_error("cannot open /dev/null");
  const pid_t pid = fork();
  if (pid < 0) {
    close(null_fd);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    if (dup2(null_fd, 0) < 0 || dup2(out.fd[1], 1) < 0 || dup2(err.fd[1], 2) < 0 ||
        chdir(dir.c_str()) != 0)
      _exit(126);
    const rlimit no_core{0, 0};  // SIGQUIT ends a run: no core file in the folder
    if (setrlimit(RLIMIT_CORE, &no_core) != 0) _exit(123);
    if (extras.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(124);
    if (extras.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(extras.file_size_limit), static_cast<rlim_t>(extras.file_size_limit)};
      if ((extras.file_size_signal_ignored && signal(SIGXFSZ, SIG_IGN) == SIG_ERR) ||
          setrlimit(RLIMIT_FSIZE, &limit) != 0)
        _exit(125);
    }
    execve(argv[0], argv.data(), envp.data());
    const char msg[] = "exec of gifsplit failed\n";
    [[maybe_unused]] ssize_t n = write(2, msg, sizeof msg - 1);
    _exit(127);
  }
  close(null_fd);
  out.close_end(1);
  err.close_end(1);
  if (extras.on_start) extras.on_start(pid);

  run_result result;
  pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(extras.time_limit_ms);
  while (open_count > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 && !result.timed_out) {
      kill(pid, SIGKILL);  // its pipes then close
      result.timed_out = true;
    }
    if (poll(fds, 2, result.timed_out ? -1 : static_cast<int>(left)) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
        if (i == 0 && extras.on_output) extras.on_output(pid, result.out);
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // end of stream; pipe_fds closes it
        --open_count;
      }
    }
  }
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.status = -WTERMSIG(wait_status);
  return result;
}

// ------------------------------------------------------------ files

// A new empty folder under the system temporary folder, removed with all
// that is in it when the object goes.
class scratch_dir {
 public:
  scratch_dir() {
    std::string name = (fs::temp_directory_path() / "gifsplit-test-XXXXXX").string();
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~scratch_dir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every entry under `root`, as a path relative to it; folders end in '/'.
std::set<std::string> list_files(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = entry.path().lexically_relative(root).string();  // links not followed
    if (entry.is_directory()) name += '/';
    names.insert(name);
  }
  return names;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_file(const fs::path& path, const bytes& contents) {
  fs::create_directories(path.parent_path());
  gif_test::write_file(path.string(), contents);
}

// ------------------------------------------------------------ colours, BMP

struct colour {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const colour& o) const { return r == o.r && g == o.g && b == o.b; }
};

const colour magic_pink{255, 0, 255};

// What a GIF colour becomes in a frame file: the loader keeps colour tables
// as 6-bit components (file value / 4); the 16-bit frame holds red and blue
// in 5 bits and green in 6; save_bmp scales them back up to 8 bits the way
// Allegro's getr16()/getg16()/getb16() do.
colour saved_colour(const rgb& c) {
  const auto five = [](int v8) {
    const int k = (v8 / 4) >> 1;
    return static_cast<std::uint8_t>((k << 3) | (k >> 2));
  };
  const auto six = [](int v8) {
    const int v = v8 / 4;
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
  };
  return {five(c.r), six(c.g), five(c.b)};
}

struct picture {
  int w = 0, h = 0;
  std::vector<colour> px;  // row by row, top to bottom
};

// Text for a failed comparison: one "rrggbb" per pixel, a row per line.
std::string to_text(const picture& p) {
  std::ostringstream s;
  s << p.w << "x" << p.h << "\n";
  char cell[8];
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      const colour& c = p.px[static_cast<std::size_t>(y * p.w + x)];
      std::snprintf(cell, sizeof cell, "%02x%02x%02x", c.r, c.g, c.b);
      s << (x ? " " : "") << cell;
    }
    s << "\n";
  }
  return s.str();
}

std::uint32_t le(const std::string& data, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(data[at + i]);
  return v;
}

// Decodes the only BMP layout that save_bmp writes for a 16-bit bitmap:
// 14-byte file header, 40-byte info header, 24-bit uncompressed pixels in
// B, G, R order, rows bottom-up, each padded to a multiple of 4 bytes. Adds
// a test failure and returns an empty picture for anything else.
picture read_bmp(const fs::path& path) {
  const std::string data = read_file(path);
  if (data.size() < 54 || data.compare(0, 2, "BM") != 0) {
    ADD_FAILURE() << path << ": no BMP header";
    return {};
  }
  const std::uint32_t offset = le(data, 10, 4), info_size = le(data, 14, 4);
  const auto w = static_cast<std::int32_t>(le(data, 18, 4));
  const auto h = static_cast<std::int32_t>(le(data, 22, 4));
  const std::uint32_t bits = le(data, 28, 2), compression = le(data, 30, 4);
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
  if (offset != 54 || info_size != 40 || bits != 24 || compression != 0 || w <= 0 || h <= 0 ||
      le(data, 2, 4) != data.size() || data.size() != 54 + stride * static_cast<std::size_t>(h)) {
    ADD_FAILURE() << path << ": not the expected 24-bit BMP layout (offset " << offset
                  << ", info " << info_size << ", " << w << "x" << h << ", " << bits
                  << " bits, compression " << compression << ", " << data.size() << " bytes)";
    return {};
  }
  picture p{w, h, std::vector<colour>(static_cast<std::size_t>(w) * h)};
  for (int y = 0; y < h; ++y) {
    const std::size_t row = 54 + stride * static_cast<std::size_t>(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x) * 3;
      p.px[static_cast<std::size_t>(y * w + x)] = {static_cast<std::uint8_t>(data[at + 2]),
                                                   static_cast<std::uint8_t>(data[at + 1]),
                                                   static_cast<std::uint8_t>(data[at])};
    }
  }
  return p;
}

// ------------------------------------------------------------ GIF fixtures

// One image of a fixture with the Graphic Control Extension before it.
struct step {
  std::uint16_t delay;
  int disposal;
  int left, top, width, height;
  const char* pixels;  // gif_writer pixel string
};

// An animation whose every image has the same transparent index (or none),
// so that the expected frames follow from a short model of composition.
struct fixture {
  int w, h;
  std::vector<rgb> palette;
  int transparent;  // -1: none
  std::vector<step> steps;

  bytes gif() const {
    gif_test::gif_writer writer;
    writer.screen(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h))
        .global_colours(palette);
    for (const step& s : steps) {
      const auto u16 = [](int v) { return static_cast<std::uint16_t>(v); };
      writer.gce(s.delay, transparent, s.disposal)
          .add(gif_test::image(u16(s.left), u16(s.top), u16(s.width), u16(s.height), s.pixels));
    }
    return writer.build();
  }

  std::vector<int> delays() const {
    std::vector<int> out;
    for (const step& s : steps) out.push_back(s.delay);
    return out;
  }

  // The frames the command should write: the canvas starts uncovered; the
  // transparent index is not drawn; after each image, disposal 2 uncovers
  // its rectangle and disposal 3 puts back what it held before. Uncovered
  // pixels are magic pink.
  std::vector<picture> frames(bool transparency_option) const {
    std::vector<int> canvas(static_cast<std::size_t>(w * h), -1);
    std::vector<picture> out;
    const step* before = nullptr;
    std::vector<int> saved;
    for (const step& s : steps) {
      if (before && (before->disposal == 2 || before->disposal == 3)) {
        for (int y = before->top; y < before->top + before->height && y < h; ++y) {
          for (int x = before->left; x < before->left + before->width && x < w; ++x) {
            const auto i = static_cast<std::size_t>(y * w + x);
            canvas[i] = before->disposal == 2 ? -1 : saved[i];
          }
        }
      }
      saved = canvas;
      before = &s;
      const std::vector<std::uint8_t> pixels = gif_test::parse_pixels(s.pixels);
      for (int y = s.top; y < s.top + s.height && y < h; ++y) {
        for (int x = s.left; x < s.left + s.width && x < w; ++x) {
          const int v = pixels[static_cast<std::size_t>((y - s.top) * s.width + (x - s.left))];
          if (v != transparent) canvas[static_cast<std::size_t>(y * w + x)] = v;
        }
      }
      picture p{w, h, {}};
      for (int v : canvas) {
        p.px.push_back(v >= 0 ? saved_colour(palette[static_cast<std::size_t>(v)]) : magic_pink);
      }
      if (transparency_option) {
        const colour corner = p.px[0];
        for (colour& c : p.px)
          if (c == corner) c = magic_pink;
      }
      out.push_back(std::move(p));
    }
    return out;
  }
};

// Three frames: a transparent index (3) that leaves holes in the first
// image, a sub-rectangle drawn over it with colour 0 and transparent
// pixels, and an image of disposal 2, which clears it only after it was
// shown: its transparent pixels show the frame before. Delays 10, 0 and the
// largest a GIF can hold.
const fixture clip{6,
                   4,
                   {{100, 150, 200}, {8, 4, 252}, {255, 255, 255}, {250, 10, 10}},
                   3,
                   {{10, 0, 0, 0, 6, 4,
                     "012301"
                     "123012"
                     "230120"
                     "301201"},
                    {0, 1, 2, 1, 3, 2,
                     "303"
                     "020"},
                    {65535, 2, 0, 0, 2, 2,
                     "31"
                     "13"}}};

// For the transparency option: no transparent index; colours 0 and 1
// differ only below the 6-bit palette precision, so they are one 16-bit
// value; colour 3 is magic pink itself. The top-left pixel is colour 0 (its
// value also lies apart from the corner, and as colour 1), then colour 2,
// then colour 3.
const fixture recolour{4,
                       3,
                       {{200, 100, 50}, {201, 101, 51}, {0, 0, 255}, {255, 0, 255}},
                       -1,
                       {{5, 0, 0, 0, 4, 3,
                         "0120"
                         "2101"
                         "0031"},
                        {6, 0, 0, 0, 4, 3,
                         "2012"
                         "1220"
                         "3012"},
                        {7, 0, 0, 0, 4, 3,
                         "3012"
                         "0123"
                         "2301"}}};

// Eleven frames for names past a single digit; images cover only the left
// two pixels of a 3x1 screen, so the right one shows colour 0.
fixture eleven_frames() {
  fixture f{3, 1, {{0, 0, 0}, {255, 255, 0}}, -1, {}};
  for (int i = 0; i < 11; ++i) {
    f.steps.push_back({static_cast<std::uint16_t>(i * 7), 0, 0, 0, 2, 1, i % 2 ? "10" : "01"});
  }
  return f;
}
const fixture eleven = eleven_frames();

// Two 64x48 frames: frame files of 9270 bytes, more than two of save_bmp's
// 4096-byte buffers.
fixture wide_frames() {
  static std::string first, second;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      first += static_cast<char>('0' + (x / 8 + y / 6) % 4);
      second += static_cast<char>('0' + (x * y) % 4);
    }
  return {64, 48, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, -1,
          {{3, 0, 0, 0, 64, 48, first.c_str()}, {4, 0, 0, 0, 64, 48, second.c_str()}}};
}
const fixture wide = wide_frames();

const fixture single_image{2, 2, {{1, 2, 3}, {4, 5, 6}}, -1, {{4, 0, 0, 0, 2, 2, "0110"}}};

// ------------------------------------------------------------ the tests

enum class display_mode { headless, with_display };

class Gifsplit : public ::testing::TestWithParam<display_mode> {
 protected:
  void SetUp() override {
    if (GetParam() == display_mode::with_display && !std::getenv("DISPLAY"))
      GTEST_SKIP() << "DISPLAY is not set";
  }
  run_result run(const std::vector<std::string>& args) {
    return run_gifsplit(args, dir_.path(), GetParam() == display_mode::with_display);
  }
  const fs::path& dir() const { return dir_.path(); }

 private:
  scratch_dir dir_;
};

// Something put in the way of one output before the run.
enum class obstacle {
  none,
  info_is_folder,    // a folder has the INFO file's name
  frame1_is_folder,  // a folder has frame 1's name
  stale_info,        // an older, longer INFO file is there
  info_on_full_device,          // the INFO file's name is a link to /dev/full
  info_links_to_user_file,      // ... a link to a file of the user's
  info_is_fifo,                 // ... a FIFO, which no one reads: left alone
  frame1_links_to_full_device,  // frame 1's name is a link to /dev/full
  frame0_is_fifo,               // frame 0's name is a FIFO: left alone
  old_frame0,                   // an older file has frame 0's name
  read_only_frame0,             // ... and may not be written
};

struct split_case {
  const char* name;
  const fixture* gif;
  std::string gif_path;  // relative to the scratch folder
  std::vector<std::string> options;  // the arguments after the GIF name
  bool transparency;
  obstacle in_the_way = obstacle::none;
  bool absolute_name = false;  // pass the GIF's absolute path
  // The largest file the run may write, as on a disk that fills; every
  // frame file of the case is larger. -1: no limit.
  long file_size_limit = -1;
  // SIGXFSZ left at its default action, as in a shell after "ulimit -f":
  // the command itself must keep a write past the limit from ending it.
  bool file_size_signal_kept = false;
};

// A file of the user's that a link at the INFO file's name points to.
const std::string user_file = "mine.txt";
const std::string user_text = "the user's own notes";

const std::string old_frame = "an older frame file";
const std::string stale_info_text(1000, '7');

bytes text_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

class GifsplitSplits : public Gifsplit {
 protected:
  void check(const split_case& c);
};

void GifsplitSplits::check(const split_case& c) {
  SCOPED_TRACE(c.name);
  scratch_dir scratch;
  const fs::path root = scratch.path();
  put_file(root / c.gif_path, c.gif->gif());
  const std::string name = c.absolute_name ? (root / c.gif_path).string() : c.gif_path;
  const std::string extension = c.options.at(0);
  const int count = static_cast<int>(c.gif->steps.size());
  const std::vector<int> delays = c.gif->delays();
  const auto frame_file = [&](int i) { return c.gif_path + std::to_string(i) + "." + extension; };
  const std::string info_file = c.gif_path + "INFO.txt";
  std::string info_text = std::to_string(count) + "\n";
  for (int d : delays) info_text += std::to_string(d) + "\n";

  switch (c.in_the_way) {
    case obstacle::none: break;
    case obstacle::info_is_folder: fs::create_directory(root / info_file); break;
    case obstacle::frame1_is_folder: fs::create_directory(root / frame_file(1)); break;
    case obstacle::stale_info: put_file(root / info_file, text_bytes(stale_info_text)); break;
    case obstacle::info_on_full_device: fs::create_symlink("/dev/full", root / info_file); break;
    case obstacle::info_links_to_user_file:
      put_file(root / user_file, text_bytes(user_text));
      fs::create_symlink(user_file, root / info_file);
      break;
    case obstacle::info_is_fifo: ASSERT_EQ(mkfifo((root / info_file).c_str(), 0666), 0); break;
    case obstacle::frame1_links_to_full_device: fs::create_symlink("/dev/full", root / frame_file(1)); break;
    case obstacle::frame0_is_fifo: ASSERT_EQ(mkfifo((root / frame_file(0)).c_str(), 0666), 0); break;
    case obstacle::old_frame0: put_file(root / frame_file(0), text_bytes(old_frame)); break;
    case obstacle::read_only_frame0:
      put_file(root / frame_file(0), text_bytes(old_frame));
      fs::permissions(root / frame_file(0), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      fs::permissions(root, fs::perms::all);  // the folder itself stays open to the command
      break;
  }
  const bool keeps_old_frame0 =
      c.in_the_way == obstacle::read_only_frame0 || (c.in_the_way == obstacle::old_frame0 && c.file_size_limit >= 0);
  // Frame files that cannot be written: the folder in the way, or all of
  // them past the file size limit.
  const auto fails = [&](int i) {
    return c.file_size_limit >= 0 || (i == 1 && c.in_the_way == obstacle::frame1_is_folder) ||
           (i == 0 && (c.in_the_way == obstacle::read_only_frame0 || c.in_the_way == obstacle::frame0_is_fifo));
  };
  // A folder or a FIFO at the INFO file's name: the INFO file is not
  // written, and what has the name stays.
  const bool info_unopenable = c.in_the_way == obstacle::info_is_folder || c.in_the_way == obstacle::info_is_fifo;
  // The INFO file past the file size limit: written, but not in full.
  const bool info_cut = c.file_size_limit >= 0 && static_cast<std::size_t>(c.file_size_limit) < info_text.size();

  std::vector<std::string> args{name};
  args.insert(args.end(), c.options.begin(), c.options.end());
  run_extras extras;
  extras.file_size_limit = c.file_size_limit;
  extras.file_size_signal_ignored = !c.file_size_signal_kept;
  extras.unprivileged = c.in_the_way == obstacle::read_only_frame0;
  // "nobody" may not use the test run's display: that case runs headless.
  const bool display = GetParam() == display_mode::with_display && !(extras.unprivileged && geteuid() == 0);
  const run_result r = run_gifsplit(args, root, display, extras);

  // Console output, byte for byte.
  std::string want = c.transparency ? transparency_message : "";
  want += "loading gif\nGif contains " + std::to_string(count) + " frames.\n";
  if (info_unopenable) {
    want += "Non-fatal error: Could not open " + name +
            "INFO.txt for writing frame duration data.\n";
  } else {
    for (int i = 0; i < count; ++i)
      want += "Length of frame " + std::to_string(i) + ": " + std::to_string(delays[i]) + "\n";
    if (info_cut) want += "Non-fatal error: Could not write " + name + "INFO.txt.\n";
  }
  want += "Writing frames as seperate images\n";
  for (int i = 0; i < count; ++i) {
    const std::string shown = c.absolute_name ? (root / frame_file(i)).string() : frame_file(i);
    want += "Saving " + shown + "\n";
    if (fails(i)) want += "\tFailing to save!\n";
  }
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timed_out);

  // Exactly these files: the GIF (and its folder), the INFO file, a frame
  // file per frame written; the obstacles are still folders, an older
  // frame file that was not replaced is still there. No part of a frame
  // file or of the INFO file, no temporary file.
  std::set<std::string> files{c.gif_path, info_file};
  if (c.in_the_way == obstacle::info_is_folder) files = {c.gif_path, info_file + "/"};
  if (c.in_the_way == obstacle::info_is_fifo) files = {c.gif_path, info_file};
  if (info_cut && c.in_the_way != obstacle::stale_info) files.erase(info_file);
  if (c.in_the_way == obstacle::info_links_to_user_file) files.insert(user_file);
  for (fs::path p = fs::path(c.gif_path).parent_path(); !p.empty(); p = p.parent_path())
    files.insert(p.string() + "/");
  for (int i = 0; i < count; ++i) {
    if (i == 1 && c.in_the_way == obstacle::frame1_is_folder) {
      files.insert(frame_file(i) + "/");
    } else if (!fails(i) || (i == 0 && (keeps_old_frame0 || c.in_the_way == obstacle::frame0_is_fifo))) {
      files.insert(frame_file(i));
    }
  }
  EXPECT_EQ(list_files(root), files);

  // A link or an older file at the INFO file's name is replaced, as frame
  // files replace them: not written through. A FIFO there stays, not
  // waited on.
  if (c.in_the_way == obstacle::info_is_fifo) {
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(root / info_file)));
  } else if (c.in_the_way != obstacle::info_is_folder && (!info_cut || c.in_the_way == obstacle::stale_info)) {
    if (fs::is_regular_file(fs::symlink_status(root / info_file))) {
      // An INFO file not written in full leaves the older one as it was.
      EXPECT_EQ(read_file(root / info_file), info_cut ? stale_info_text : info_text);
    } else {
      ADD_FAILURE() << info_file << " is no regular file";
    }
  }
  if (c.in_the_way == obstacle::info_links_to_user_file) {
    EXPECT_EQ(read_file(root / user_file), user_text);
  }

  const std::vector<picture> frames = c.gif->frames(c.transparency);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    if (fails(i)) {
      if (i == 0 && keeps_old_frame0) {
        EXPECT_EQ(read_file(root / frame_file(i)), old_frame);
      }
      if (i == 0 && c.in_the_way == obstacle::frame0_is_fifo) {
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(root / frame_file(i))));
      }
      continue;
    }
    // A link in the way is replaced by the frame file, not written through
    // (and not read here: it leads to a device without end).
    if (!fs::is_regular_file(fs::symlink_status(root / frame_file(i)))) {
      ADD_FAILURE() << frame_file(i) << " is no regular file";
      continue;
    }
    EXPECT_EQ(to_text(read_bmp(root / frame_file(i))),
              to_text(frames[static_cast<std::size_t>(i)]));
  }
}

TEST_P(GifsplitSplits, WritesFramesAndInfo) {
  const split_case cases[] = {
      {"plain run", &clip, "clip.gif", {"bmp"}, false},
      {"transparency option t", &clip, "clip.gif", {"bmp", "t"}, true},
      {"recolour without option", &recolour, "r.gif", {"bmp"}, false},
      {"recolour t", &recolour, "r.gif", {"bmp", "t"}, true},
      {"recolour tx", &recolour, "r.gif", {"bmp", "tx"}, true},
      {"recolour T is off", &recolour, "r.gif", {"bmp", "T"}, false},
      {"recolour empty option is off", &recolour, "r.gif", {"bmp", ""}, false},
      {"recolour x is off", &recolour, "r.gif", {"bmp", "x"}, false},
      {"fourth argument ignored (off)", &recolour, "r.gif", {"bmp", "x", "t"}, false},
      {"fourth argument ignored (on)", &recolour, "r.gif", {"bmp", "t", "x"}, true},
      {"extension with a dot", &clip, "clip.gif", {".bmp"}, false},
      {"empty extension", &clip, "clip.gif", {""}, false},
      {"png extension, BMP data", &clip, "clip.gif", {"png"}, false},
      {"name without extension", &clip, "anim", {"bmp"}, false},
      {"name with folders", &clip, "in/put/clip.gif", {"bmp"}, false},
      {"absolute name", &clip, "abs/clip.gif", {"bmp"}, false, obstacle::none, true},
      {"eleven frames", &eleven, "e.gif", {"bmp"}, false},
      {"INFO path is a folder", &clip, "clip.gif", {"bmp"}, false, obstacle::info_is_folder},
      {"stale INFO replaced", &eleven, "e.gif", {"bmp"}, false, obstacle::stale_info},
      {"frame 1 cannot be saved", &clip, "clip.gif", {"bmp", "t"}, true,
       obstacle::frame1_is_folder},
      {"older frame file replaced", &clip, "clip.gif", {"bmp"}, false, obstacle::old_frame0},
      {"read-only frame file kept", &clip, "clip.gif", {"bmp"}, false, obstacle::read_only_frame0},
      {"link to a full device at the INFO file's name replaced", &clip, "clip.gif", {"bmp"}, false,
       obstacle::info_on_full_device},
      {"link to a user's file at the INFO file's name replaced", &eleven, "e.gif", {"bmp"}, false,
       obstacle::info_links_to_user_file},
      {"FIFO at the INFO file's name left alone", &clip, "clip.gif", {"bmp", "t"}, true, obstacle::info_is_fifo},
      {"link at a frame's name replaced", &clip, "clip.gif", {"bmp"}, false,
       obstacle::frame1_links_to_full_device},
      {"FIFO at a frame's name left alone", &clip, "clip.gif", {"bmp"}, false, obstacle::frame0_is_fifo},
      // A frame file under 4 KiB, whose bytes save_bmp wrote only when it
      // closed the file: cut at 100 of its 134 bytes.
      {"small frames cut short", &clip, "clip.gif", {"bmp"}, false, obstacle::old_frame0, false, 100},
      // 9270-byte frames, cut in their last write.
      {"large frames cut in their last write", &wide, "w.gif", {"bmp"}, false, obstacle::none, false, 9000},
      // The same limits with SIGXFSZ at its default action: the run goes
      // on, as on a full disk, instead of ending with a temporary file left.
      {"small frames cut short, SIGXFSZ kept", &clip, "clip.gif", {"bmp"}, false, obstacle::old_frame0, false, 100,
       true},
      {"large frames cut, SIGXFSZ kept", &wide, "w.gif", {"bmp"}, false, obstacle::none, false, 9000, true},
      // The INFO file (14 bytes) cut too: written, not in full.
      {"INFO file cut by the file size limit", &clip, "clip.gif", {"bmp"}, false, obstacle::none, false, 10},
      {"INFO file cut, SIGXFSZ kept", &clip, "in/clip.gif", {"bmp"}, false, obstacle::stale_info, false, 10, true},
  };
  for (const split_case& c : cases) check(c);
}

// Runs that stop early: exit status 1, the message without a line end, and
// no file touched.
struct early_exit_case {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, bytes>> files;  // put there before the run
  std::vector<std::string> folders;
  std::string want_out;
};

TEST_P(Gifsplit, StopsEarly) {
  const bytes no_image = gif_test::gif_writer().screen(4, 4).global_colours({{1, 2, 3}}).build();
  const std::string loading = "loading gif\n";
  const auto cannot_load = [&](const std::string& name) {
    return loading + "Could not load gif: " + name;
  };
  const early_exit_case cases[] = {
      {"no arguments", {}, {}, {}, usage_message},
      {"one argument", {"clip.gif"}, {{"clip.gif", clip.gif()}}, {}, usage_message},
      {"one argument t", {"t"}, {}, {}, usage_message},
      {"missing file", {"missing.gif", "bmp"}, {}, {}, cannot_load("missing.gif")},
      {"missing file, option on",
       {"missing.gif", "bmp", "t"},
       {},
       {},
       transparency_message + cannot_load("missing.gif")},
      {"empty file", {"empty.gif", "bmp"}, {{"empty.gif", {}}}, {}, cannot_load("empty.gif")},
      {"not a GIF",
       {"notes.gif", "bmp"},
       {{"notes.gif", text_bytes("GIF is not what this is\n")}},
       {},
       cannot_load("notes.gif")},
      {"a folder", {"folder.gif", "bmp"}, {}, {"folder.gif"}, cannot_load("folder.gif")},
      {"no image", {"blank.gif", "bmp"}, {{"blank.gif", no_image}}, {}, cannot_load("blank.gif")},
      {"single image",
       {"one.gif", "bmp"},
       {{"one.gif", single_image.gif()}},
       {},
       loading + single_image_message},
      {"single image, option on",
       {"sub/one.gif", "bmp", "t"},
       {{"sub/one.gif", single_image.gif()}},
       {},
       transparency_message + loading + single_image_message},
  };
  for (const early_exit_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir scratch;
    for (const auto& [path, contents] : c.files) put_file(scratch.path() / path, contents);
    for (const std::string& folder : c.folders) fs::create_directories(scratch.path() / folder);
    const std::set<std::string> before = list_files(scratch.path());

    const run_result r =
        run_gifsplit(c.args, scratch.path(), GetParam() == display_mode::with_display);
    EXPECT_EQ(r.out, c.want_out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(list_files(scratch.path()), before);
  }
}

// A signal while frame files are written: the run ends as that signal ends
// a program, saying nothing, and leaves every frame file whole or not at
// all, with no temporary file behind. The frames are large enough that a
// frame file takes a while to write, and the signal comes just after the
// console announced frame 1.
TEST_P(Gifsplit, SignalLeavesNoPartOfAFrame) {
  constexpr int w = 1600, h = 1200, count = 8;
  constexpr std::size_t frame_size = 54 + std::size_t{w} * 3 * h;  // rows need no padding
  gif_test::gif_writer writer;
  writer.screen(w, h).global_colours(gif_test::distinct_palette(16));
  const gif_test::image picture(w, h, gif_test::pattern_pixels(w, h, 16, 7, gif_test::pattern::shapes));
  for (int i = 0; i < count; ++i) writer.gce(5).add(picture);
  const bytes gif = writer.build();
  std::set<std::string> frame_names;
  for (int i = 0; i < count; ++i) frame_names.insert("big.gif" + std::to_string(i) + ".bmp");

  // The signal lands at different points: in the middle of a file, between
  // two files, or just as the writing thread makes the next temporary file
  // while the handler looks for the current one.
  for (int sig : {SIGINT, SIGTERM})
  for (useconds_t delay : {0u, 300u, 1000u, 2500u}) {
    SCOPED_TRACE(std::string(sig == SIGINT ? "SIGINT" : "SIGTERM") + " after " + std::to_string(delay) + " us");
    scratch_dir scratch;
    put_file(scratch.path() / "big.gif", gif);
    bool sent = false;
    run_extras extras;
    extras.on_output = [&](pid_t pid, const std::string& out) {
      if (sent || out.find("Saving big.gif1.bmp\n") == std::string::npos) return;
      if (delay > 0) usleep(delay);
      kill(pid, sig);
      sent = true;
    };
    const run_result r =
        run_gifsplit({"big.gif", "bmp"}, scratch.path(), GetParam() == display_mode::with_display, extras);
    ASSERT_TRUE(sent);
    EXPECT_EQ(r.status, -sig);
    EXPECT_EQ(r.err, "");
    for (const std::string& f : list_files(scratch.path())) {
      if (f == "big.gif" || f == "big.gifINFO.txt") continue;
      EXPECT_EQ(frame_names.count(f), 1u) << f << " is no frame file";
      EXPECT_EQ(fs::file_size(scratch.path() / f), frame_size) << f;
    }
  }
}

// Every regular file under `root`, with its bytes, by relative name.
std::map<std::string, std::string> file_contents(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const std::string& name : list_files(root)) {
    if (fs::is_regular_file(fs::symlink_status(root / name))) files[name] = read_file(root / name);
  }
  return files;
}

// The files of a run that was cut short: each one is a file that a whole
// run writes, with the same bytes; no temporary file, no part of a file.
void expect_whole_files(const fs::path& root, const std::map<std::string, std::string>& whole_run) {
  for (const std::string& name : list_files(root)) {
    const auto it = whole_run.find(name);
    if (it == whole_run.end()) {
      ADD_FAILURE() << name << " is no file of a whole run";
      continue;
    }
    const std::string bytes = read_file(root / name);
    if (bytes != it->second)
      ADD_FAILURE() << name << " differs from the file of a whole run";
  }
}

// A signal in the command's first milliseconds, while Allegro starts (and
// installs handlers of its own) or just after: the run ends as that signal
// ends a program, or has already ended as usual. It never crashes, hangs or
// writes on standard error, and leaves no temporary file and no part of a
// file. Each signal at each delay, in passes, for a bounded time.
TEST_P(Gifsplit, SignalWhileStartingEndsTheRunSilently) {
  fs::copy_file(SAMPLE_GIF_PATH, dir() / "sample.gif");
  const run_result whole = run({"sample.gif", "bmp"});
  ASSERT_EQ(whole.status, 0);
  const std::map<std::string, std::string> whole_files = file_contents(dir());

  const struct {
    int sig;
    const char* name;
  } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  constexpr useconds_t delays_us[] = {0, 500, 1000, 2000, 3000, 4500, 6000, 8000, 11000, 15000, 20000, 25000};
  const auto start = std::chrono::steady_clock::now();
  int runs = 0, ended_by_signal = 0;
  for (int pass = 0; pass == 0 || std::chrono::steady_clock::now() - start < std::chrono::seconds(3); ++pass) {
    for (const auto& s : signals) {
      for (useconds_t delay : delays_us) {
        SCOPED_TRACE(std::string(s.name) + " after " + std::to_string(delay) + " us, pass " + std::to_string(pass));
        scratch_dir scratch;
        fs::copy_file(SAMPLE_GIF_PATH, scratch.path() / "sample.gif");
        run_extras extras;
        extras.on_start = [&](pid_t pid) {
          if (delay > 0) usleep(delay);
          kill(pid, s.sig);
        };
        extras.time_limit_ms = 10000;
        const run_result r =
            run_gifsplit({"sample.gif", "bmp"}, scratch.path(), GetParam() == display_mode::with_display, extras);
        ++runs;
        EXPECT_FALSE(r.timed_out) << "the run hung";
        EXPECT_EQ(r.err, "");
        if (r.status == 0) {
          EXPECT_EQ(r.out, whole.out);
        } else {
          EXPECT_EQ(r.status, -s.sig);
          EXPECT_EQ(whole.out.compare(0, r.out.size(), r.out), 0) << "not how a whole run's output starts:\n" << r.out;
          ++ended_by_signal;
        }
        expect_whole_files(scratch.path(), whole_files);
        if (HasFailure()) return;  // the first case that fails tells enough
      }
    }
  }
  RecordProperty("runs", runs);
  RecordProperty("ended_by_signal", ended_by_signal);
}

// SIGKILL cannot be caught, so a killed run may leave its temporary file.
// A later run removes those of processes that no longer exist, in each
// folder it writes to, and nothing else: not the files of running
// processes, of other users, of other names or kinds, or in other folders.
TEST_P(Gifsplit, RemovesStaleTemporaryFiles) {
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone), alive = std::to_string(getpid());

  enum class kind { file, folder, link, others_file };
  const struct {
    std::string name;
    kind what;
    bool removed;
  } entries[] = {
      {"out/.gifsplit-" + dead + "-0.tmp", kind::file, true},
      {"out/.gifsplit-" + dead + "-417.tmp", kind::file, true},
      {"out/.gifsplit-" + alive + "-0.tmp", kind::file, false},  // its process runs
      {"out/.gifsplit-" + dead + "-1.tmp.old", kind::file, false},
      {"out/.gifsplit-" + dead + "-.tmp", kind::file, false},
      {"out/.gifsplit-" + dead + "-2x.tmp", kind::file, false},
      {"out/.gifsplit-x" + dead + "-3.tmp", kind::file, false},
      {"out/gifsplit-" + dead + "-4.tmp", kind::file, false},
      {"out/.gifsplit-" + dead + "-5.tmp", kind::folder, false},
      {"out/.gifsplit-" + dead + "-6.tmp", kind::link, false},
      {"out/.gifsplit-" + dead + "-7.tmp", kind::others_file, false},
      {".gifsplit-" + dead + "-0.tmp", kind::file, false},  // no output goes to this folder
  };
  put_file(dir() / "out/clip.gif", clip.gif());
  for (const auto& e : entries) {
    const fs::path path = dir() / e.name;
    switch (e.what) {
      case kind::file: put_file(path, text_bytes("left by a killed run")); break;
      case kind::folder: fs::create_directories(path); break;
      case kind::link: fs::create_symlink("clip.gif", path); break;
      case kind::others_file:
        put_file(path, text_bytes("another user's"));
        if (geteuid() == 0) {
          ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
        break;
    }
  }

  const run_result r = run({"out/clip.gif", "bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const auto& e : entries) {
    // Only root can give a file to another user; a user's own file with
    // that name is removed.
    const bool removed = e.removed || (e.what == kind::others_file && geteuid() != 0);
    EXPECT_EQ(fs::exists(fs::symlink_status(dir() / e.name)), !removed) << e.name;
  }
  EXPECT_TRUE(fs::exists(dir() / "out/clip.gifINFO.txt"));
}

// Memory that runs out at any allocation of a split, each in its own run:
// an LD_PRELOAD object fails the Nth allocation of the process, for every N
// up to the number that a whole run makes (and a few more, since the
// writing thread's allocations interleave with the main thread's). Where
// the library or the command can go on, the run goes on with its usual
// messages ("Could not load gif", "Frame N not found", "Failing to save!");
// where the command cannot, it ends at once with status 2, saying nothing
// more. Either way nothing is written on standard error, and no temporary
// file or part of a file is left.
//
// Allegro's own start-up does not check all of its allocations: when one
// of those fails, install_allegro() crashes (SIGSEGV) before the command
// has written anything or made any file. That is the one crash let pass.
TEST(GifsplitOutOfMemory, EveryAllocationFailingInTurn) {
#ifndef FAILING_MALLOC_PATH
  GTEST_SKIP() << "a sanitizer build: its runtime must come first and has its own allocator";
#else
  const std::vector<std::string> args{"clip.gif", "bmp", "t"};
  const bytes gif = clip.gif();
  scratch_dir counts;
  const fs::path count_file = counts.path() / "allocations";
  scratch_dir reference;
  put_file(reference.path() / "clip.gif", gif);
  run_extras counting;
  counting.environment = {std::string("LD_PRELOAD=") + FAILING_MALLOC_PATH,
                          "GIFANIM_COUNT_ALLOCATIONS=" + count_file.string()};
  const run_result whole = run_gifsplit(args, reference.path(), false, counting);
  ASSERT_EQ(whole.status, 0);
  ASSERT_EQ(whole.err, "");
  const std::map<std::string, std::string> whole_files = file_contents(reference.path());
  const long total = std::atol(read_file(count_file).c_str());
  ASSERT_GT(total, 0);

  std::set<std::string> whole_lines;
  std::istringstream whole_out(whole.out);
  for (std::string line; std::getline(whole_out, line);) whole_lines.insert(line);
  const auto expected_line = [&](const std::string& line) {
    if (whole_lines.count(line) || line == "\tFailing to save!" ||
        line == "Non-fatal error: Could not open clip.gifINFO.txt for writing frame duration data." ||
        line == "Non-fatal error: Could not write clip.gifINFO.txt.")
      return true;
    for (int i = 0; i < static_cast<int>(clip.steps.size()); ++i) {
      if (line == "Frame " + std::to_string(i) + " not found; skipping...") return true;
    }
    return false;
  };

  int start_up_crashes = 0, out_of_memory_ends = 0;
  for (long n = 1; n <= total + 20; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) + " fails");
    scratch_dir scratch;
    put_file(scratch.path() / "clip.gif", gif);
    run_extras extras;
    extras.environment = {std::string("LD_PRELOAD=") + FAILING_MALLOC_PATH,
                          "GIFANIM_FAIL_ALLOCATION=" + std::to_string(n)};
    extras.time_limit_ms = 10000;
    const run_result r = run_gifsplit(args, scratch.path(), false, extras);
    EXPECT_FALSE(r.timed_out) << "the run hung";
    EXPECT_EQ(r.err, "");
    expect_whole_files(scratch.path(), whole_files);
    if (r.status == -SIGSEGV && r.out.empty() && list_files(scratch.path()).size() == 1) {
      ++start_up_crashes;
      continue;
    }
    switch (r.status) {
      case 0:
        EXPECT_NE(r.out.find("Writing frames as seperate images\n"), std::string::npos) << r.out;
        break;
      case 1:
        EXPECT_EQ(r.out, transparency_message + "loading gif\nCould not load gif: clip.gif");
        break;
      case 2:
        ++out_of_memory_ends;
        break;
      default:
        ADD_FAILURE() << "status " << r.status;
    }
    if (r.status != 1) {
      std::istringstream in(r.out);
      for (std::string line; std::getline(in, line);) EXPECT_TRUE(expected_line(line)) << "unexpected line: " << line;
      EXPECT_TRUE(r.out.empty() || r.out.back() == '\n') << "a line cut short:\n" << r.out;
    }
    if (r.status == 0) {
      // Every frame file that is missing was reported as missing.
      for (int i = 0; i < static_cast<int>(clip.steps.size()); ++i) {
        const std::string frame = "clip.gif" + std::to_string(i) + ".bmp";
        if (fs::exists(scratch.path() / frame)) continue;
        EXPECT_TRUE(r.out.find("Frame " + std::to_string(i) + " not found; skipping...\n") != std::string::npos ||
                    r.out.find("Saving " + frame + "\n\tFailing to save!\n") != std::string::npos)
            << frame << " is missing unannounced:\n" << r.out;
      }
    }
    if (HasFailure()) return;  // the first allocation that fails wrongly tells enough
  }
  RecordProperty("allocations", static_cast<int>(total));
  RecordProperty("start_up_crashes", start_up_crashes);
  RecordProperty("out_of_memory_ends", out_of_memory_ends);
  EXPECT_GT(out_of_memory_ends, 0) << "no run ran out of memory where the command cannot go on";
#endif
}

// The bundled sample splits into its ten 64x48 frames.
TEST_P(Gifsplit, SplitsTheBundledSample) {
  fs::copy_file(SAMPLE_GIF_PATH, dir() / "sample.gif");
  const run_result r = run({"sample.gif", "bmp"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir() / "sample.gifINFO.txt"), "10\n8\n8\n8\n8\n8\n8\n8\n8\n8\n40\n");
  for (int i = 0; i < 10; ++i) {
    const picture p = read_bmp(dir() / ("sample.gif" + std::to_string(i) + ".bmp"));
    EXPECT_EQ(p.w, 64);
    EXPECT_EQ(p.h, 48);
  }
  EXPECT_EQ(list_files(dir()).size(), 12u);
}

std::string mode_name(const ::testing::TestParamInfo<display_mode>& info) {
  return info.param == display_mode::headless ? "Headless" : "WithDisplay";
}
INSTANTIATE_TEST_SUITE_P(Display, Gifsplit,
                         ::testing::Values(display_mode::headless, display_mode::with_display),
                         mode_name);
INSTANTIATE_TEST_SUITE_P(Display, GifsplitSplits,
                         ::testing::Values(display_mode::headless, display_mode::with_display),
                         mode_name);

}  // namespace
