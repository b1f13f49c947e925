// command_limits_test.cpp: the commands at the limits of the machine: a
// split that needs more room than its folder has, memory that runs out in
// gifjoin, a file size limit with SIGXFSZ at its default action, and a
// frame of no area.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gif_test_support.h"
#include "gif_writer.h"
#include "run_command.h"
#include "saver_test_support.h"

#if !defined(GIFJOIN_PATH) || !defined(GIFSPLIT_PATH)
#error "GIFJOIN_PATH and GIFSPLIT_PATH must be defined"
#endif

namespace {

namespace fs = std::filesystem;
using namespace gif_test;

// A GIF of a w x h screen and `count` images of 1x1.
bytes dots(int w, int h, int count) {
  gif_writer g;
  g.screen(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)).global_colours(distinct_palette(2));
  for (int i = 0; i < count; ++i) g.gce(1).add(at(i % w, 0, 1, 1, "1"));
  return g.build();
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A tmpfs of 1 MiB mounted on a folder of its own while the object lives.
class small_file_system {
 public:
  small_file_system() {
    mounted_ = ::mount("tmpfs", scratch_.path().c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~small_file_system() {
    if (mounted_) ::umount(scratch_.path().c_str());
  }
  small_file_system(const small_file_system&) = delete;
  small_file_system& operator=(const small_file_system&) = delete;
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return scratch_.path(); }

 private:
  scratch_folder scratch_;
  bool mounted_ = false;
};

// gifsplit weighs the frame files (a BMP of the whole screen each) against
// the room left on the folder's file system before it writes anything: a
// split that does not fit ends with status 3, one message without a line
// end, and no file written; one that fits is split as ever.
TEST(GifsplitRoom, RefusesASplitThatCannotFit) {
  small_file_system small;
  if (!small.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (not root?)";
  const struct {
    const char* name;
    int w, h, count;
    const char* need;  // empty: the split fits
  } cases[] = {
      {"two frames of 512x512", 512, 512, 2, "1572972 bytes (1.6 MB)"},
      {"1000 frames of 16384x16384", 16384, 16384, 1000, "805306422000 bytes (805.3 GB)"},
      {"three frames of 100x100", 100, 100, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(small.path())) fs::remove_all(e.path());
    write_file((small.path() / "big.gif").string(), dots(c.w, c.h, c.count));
    const command_result r = run_command(GIFSPLIT_PATH, {"big.gif", "bmp"}, small.path());
    EXPECT_EQ(r.err, "");
    const std::string counted = "loading gif\nGif contains " + std::to_string(c.count) + " frames.\n";
    if (*c.need == '\0') {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(names_in(small.path()).size(), 2u + static_cast<std::size_t>(c.count));
      continue;
    }
    EXPECT_EQ(r.status, 3);
    const std::string said = counted + "Not enough free space for the frame files: they need " + c.need + ", and ";
    EXPECT_EQ(r.out.substr(0, said.size()), said);
    EXPECT_EQ(r.out.substr(r.out.size() - 10), " are free.") << r.out;
    EXPECT_EQ(r.out.find('\n', said.size()), std::string::npos) << r.out;
    EXPECT_EQ(names_in(small.path()), std::vector<std::string>{"big.gif"});
  }
}

// The frames and INFO file of a clip of three frames, for gifjoin.
void put_split(const fs::path& folder) {
  gif_writer g;
  g.screen(8, 6).global_colours(distinct_palette(4)).netscape_loop(0);
  for (int i = 0; i < 3; ++i) g.gce(5 + i).add(at(0, 0, 8, 6, pattern_pixels(8, 6, 4, i, pattern::noise)));
  write_file((folder / "clip.gif").string(), g.build());
  ASSERT_EQ(run_command(GIFSPLIT_PATH, {"clip.gif", "bmp"}, folder).status, 0);
  fs::remove(folder / "clip.gif");
}

// Memory that runs out at any allocation of a join, each in its own run
// (an LD_PRELOAD object fails the Nth allocation of the process): the
// join ends with status 2 and "out of memory", or, where the failure does
// no harm, as a whole run does. It never aborts, and leaves no temporary
// file and no part of the GIF. As for gifsplit, a failure inside Allegro's
// own start-up crashes it before anything is made, and is let pass.
TEST(GifjoinOutOfMemory, EveryAllocationFailingInTurn) {
#ifndef FAILING_MALLOC_PATH
  GTEST_SKIP() << "a sanitizer build: its runtime must come first and has its own allocator";
#else
  scratch_folder reference;
  put_split(reference.path());
  const std::vector<std::string> inputs = names_in(reference.path());
  const std::vector<std::string> args{"clip.gif", "bmp", "-o", "out.gif"};
  const fs::path count_file = reference.path() / ".allocations";
  command_settings counting;
  counting.environment = {std::string("LD_PRELOAD=") + FAILING_MALLOC_PATH,
                          "GIFANIM_COUNT_ALLOCATIONS=" + count_file.string()};
  ASSERT_EQ(run_command(GIFJOIN_PATH, args, reference.path(), counting).status, 0);
  const bytes count_text = read_bytes(count_file);
  const long total = std::atol(std::string(count_text.begin(), count_text.end()).c_str());
  fs::remove(count_file);
  ASSERT_GT(total, 0);
  const bytes whole = read_bytes(reference.path() / "out.gif");

  int out_of_memory = 0, start_up_crashes = 0;
  for (long n = 1; n <= total + 10; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) + " fails");
    scratch_folder scratch;
    for (const std::string& f : inputs) fs::copy(reference.path() / f, scratch.path() / f);
    command_settings failing;
    failing.environment = {std::string("LD_PRELOAD=") + FAILING_MALLOC_PATH,
                           "GIFANIM_FAIL_ALLOCATION=" + std::to_string(n)};
    const command_result r = run_command(GIFJOIN_PATH, args, scratch.path(), failing);
    std::vector<std::string> want = inputs;
    if (r.status == 0) {
      EXPECT_EQ(read_bytes(scratch.path() / "out.gif"), whole);
      want.push_back("out.gif");
      std::sort(want.begin(), want.end());
    } else if (r.status == 2) {
      ++out_of_memory;
      EXPECT_TRUE(r.err == "gifjoin: out of memory\n" || r.err.empty()) << r.err;
    } else if (r.status == -SIGSEGV && r.err.empty()) {
      ++start_up_crashes;
    } else {
      ADD_FAILURE() << "status " << r.status << ": " << r.err;
    }
    EXPECT_EQ(names_in(scratch.path()), want);
    if (HasFailure()) return;  // the first allocation that fails wrongly tells enough
  }
  RecordProperty("allocations", static_cast<int>(total));
  RecordProperty("start_up_crashes", start_up_crashes);
  EXPECT_GT(out_of_memory, 0);
#endif
}

// Under a file size limit (ulimit -f) with SIGXFSZ at its default action,
// as a shell starts it: gifjoin is not killed; the write fails with a
// message, status 1, and no temporary file.
TEST(Gifjoin, FileSizeLimitIsAWriteFailure) {
  scratch_folder folder;
  put_split(folder.path());
  const std::vector<std::string> inputs = names_in(folder.path());
  command_settings limited;
  limited.file_size_limit = 100;
  const command_result r = run_command(GIFJOIN_PATH, {"clip.gif", "bmp", "-o", "out.gif"}, folder.path(), limited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gifjoin: cannot write out.gif: File too large\n");
  EXPECT_EQ(names_in(folder.path()), inputs);
}

// A frame of no area (4x0): a GIF cannot hold it, and the message says so.
TEST(Gifjoin, FrameOfNoArea) {
  scratch_folder folder;
  put_split(folder.path());
  bytes bmp(54, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, 4);  // width
  put32(22, 0);  // height
  bmp[26] = 1;
  bmp[28] = 24;
  write_file((folder.path() / "clip.gif0.bmp").string(), bmp);
  const std::vector<std::string> inputs = names_in(folder.path());
  const command_result r = run_command(GIFJOIN_PATH, {"clip.gif", "bmp", "-o", "out.gif"}, folder.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("clip.gif0.bmp"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("out of memory"), std::string::npos) << r.err;
  EXPECT_EQ(names_in(folder.path()), inputs);
}

}  // namespace
