// split_floor: the least a split of GIF into the frame files in BMP_DIR can
// cost, in two measured steps of one fresh process: one pass that decodes
// every image of the GIF onto the canvas and keeps no frame (a reader that
// opens, counts and composes, with nothing converted), and writing the
// bytes of the frame files, already in memory, each with one fopen, fwrite
// and fclose, as OUT_DIR/<the same names>. The files are read into memory
// before either step. Prints one line of seconds:
//
//   decode_wall decode_cpu write_wall write_cpu
//
//   split_floor GIF BMP_DIR OUT_DIR
#include <allegro.h>
#include <sys/resource.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "gif_reader.h"
#include "gifanim.h"

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct clock_pair {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = cpu_seconds();
  std::pair<double, double> since() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), cpu_seconds() - cpu};
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  namespace fs = std::filesystem;
  if (argc != 4) {
    std::fputs("usage: split_floor GIF BMP_DIR OUT_DIR\n", stderr);
    return 2;
  }
  std::vector<std::pair<std::string, std::vector<char>>> files;
  for (const auto& entry : fs::directory_iterator(argv[2])) {
    if (entry.path().extension() != ".bmp") continue;
    std::vector<char> data(static_cast<std::size_t>(fs::file_size(entry.path())));
    std::FILE* in = std::fopen(entry.path().c_str(), "rb");
    const bool read = in && std::fread(data.data(), 1, data.size(), in) == data.size();
    if (in) std::fclose(in);
    if (!read) {
      std::fprintf(stderr, "split_floor: cannot read %s\n", entry.path().c_str());
      return 1;
    }
    files.emplace_back(entry.path().filename().string(), std::move(data));
  }
  if (files.empty()) {
    std::fputs("split_floor: no .bmp file in BMP_DIR\n", stderr);
    return 1;
  }

  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
  set_color_depth(16);
  clock_pair decode_start;
  std::size_t images = 0;
  {
    gifanim::gif_reader reader;
    if (!reader.open_file(argv[1])) {
      std::fputs("split_floor: the GIF does not open\n", stderr);
      return 1;
    }
    while (reader.compose_next()) ++images;
  }
  const auto decode = decode_start.since();
  if (images == 0) {
    std::fputs("split_floor: no image decoded\n", stderr);
    return 1;
  }

  const std::string out = argv[3];
  int failed = 0;
  clock_pair write_start;
  for (const auto& [name, data] : files) {
    std::FILE* f = std::fopen((out + "/" + name).c_str(), "wb");
    if (!f) {
      ++failed;
      continue;
    }
    if (std::fwrite(data.data(), 1, data.size(), f) != data.size()) ++failed;
    if (std::fclose(f) != 0) ++failed;
  }
  const auto write = write_start.since();
  if (failed) {
    std::fprintf(stderr, "split_floor: %d files not written\n", failed);
    return 1;
  }
  std::printf("%.4f %.4f %.4f %.4f\n", decode.first, decode.second, write.first, write.second);
  return 0;
}
END_OF_MAIN()
