// frame_saver_test.cpp: gifsplit's writing thread on its own. Frame files
// and console lines handed over in turns come out in the order handed
// over, each file whole, while the caller already fills the next buffer;
// and a file that cannot be written gets its failure line in its place.
// Labelled for ThreadSanitizer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame_saver.h"

namespace {

namespace fs = std::filesystem;
using gifsplit::frame_saver;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Standard output goes to a file while the object lives.
class stdout_capture {
 public:
  explicit stdout_capture(const fs::path& file) {
    std::fflush(stdout);
    saved_ = dup(1);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (saved_ < 0 || fd < 0 || dup2(fd, 1) < 0) std::abort();
    close(fd);
  }
  ~stdout_capture() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }
  stdout_capture(const stdout_capture&) = delete;
  stdout_capture& operator=(const stdout_capture&) = delete;

 private:
  int saved_ = -1;
};

TEST(FrameSaver, WritesInTheOrderHandedOver) {
  std::string dir_name = (fs::temp_directory_path() / "frame-saver-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir_name.data()), nullptr);
  const fs::path dir = dir_name;
  const std::string missing = (dir / "no-such-folder" / "f2.bmp").string();
  std::string want;
  {
    stdout_capture capture(dir / "console.txt");
    frame_saver saver;
    for (int i = 0; i < 40; ++i) {
      frame_saver::job& job = saver.take();
      if (i % 7 == 3) {
        job.name.clear();
        job.line = "line " + std::to_string(i);
        want += job.line + "\n";
      } else {
        job.name = i == 2 ? missing : (dir / ("f" + std::to_string(i) + ".bmp")).string();
        job.bytes.assign(static_cast<std::size_t>(100000 + i), static_cast<std::uint8_t>(i));
        job.made = i != 5;  // the bytes of frame 5 could not be made
        want += "Saving " + job.name + "\n";
        if (i == 2 || i == 5) want += "\tFailing to save!\n";
      }
      saver.give();
    }
    saver.finish();
  }
  EXPECT_EQ(read_file(dir / "console.txt"), want);
  for (int i = 0; i < 40; ++i) {
    const fs::path file = dir / ("f" + std::to_string(i) + ".bmp");
    if (i % 7 == 3 || i == 2 || i == 5) {
      EXPECT_FALSE(fs::exists(file)) << file;
    } else {
      EXPECT_EQ(read_file(file), std::string(static_cast<std::size_t>(100000 + i), static_cast<char>(i))) << file;
    }
  }
  // Nothing else: no temporary file left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 40 - 6 - 2 + 1);
  fs::remove_all(dir);
}

}  // namespace
