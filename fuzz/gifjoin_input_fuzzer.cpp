// gifjoin_input_fuzzer.cpp: gifjoin's readers of what a user gives it, the
// BMP reader and the INFO file's parser, under arbitrary input, as a
// libFuzzer target (and, linked with replay_main.cpp, as a plain program
// that replays a corpus).
//
// Every input goes to both: the fuzzer's buffer is exactly the input's
// size, so a read past its end is a finding of AddressSanitizer. The BMP
// reader must give a 32-bit bitmap within its pixel limit, or throw
// bmp_error; the parser must give the delays that its first line counts,
// each from 0 to 65535, or throw `failure`. Every message, escaped as
// gifjoin prints it, must hold no control byte. A broken invariant calls
// abort().
#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bmp_reader.h"
#include "fuzz_support.h"
#include "info_file.h"
#include "shown_text.h"

namespace {

// Inputs can ask for pictures of up to this many pixels: enough for every
// kind of row and run, small enough that filling fresh memory does not
// take the fuzzer's time. The limit itself is a case of the tests.
constexpr std::int64_t fuzz_max_pixels = std::int64_t{1} << 20;

void check(bool condition, const char* what) { fuzz_support::check("gifjoin_input_fuzzer", condition, what); }

// A message, as gifjoin prints it, holds no byte that a terminal acts on.
void check_message(const std::string& printed) {
  check(!printed.empty(), "a message says something");
  for (std::size_t i = 0; i < printed.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(printed[i]);
    check(c >= 0x20 && c != 0x7F, "no control byte in a printed message");
    check(!(c == 0xC2 && i + 1 < printed.size() && static_cast<unsigned char>(printed[i + 1]) < 0xA0),
          "no C1 control in a printed message");
  }
}

void read_bmp(const std::uint8_t* data, std::size_t size) {
  try {
    gifjoin::bitmap_ptr bmp = gifjoin::read_bmp(data, size, fuzz_max_pixels);
    check(bmp != nullptr, "a bitmap or an exception");
    check(bitmap_color_depth(bmp.get()) == 32, "32 bits a pixel");
    check(bmp->w >= 1 && bmp->h >= 1 && std::int64_t{bmp->w} * bmp->h <= fuzz_max_pixels, "a size within the limit");
    // Every row of the bitmap is there to read.
    std::uint32_t sum = 0;
    for (int y = 0; y < bmp->h; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(bmp->line[y]);
      for (int x = 0; x < bmp->w; ++x) sum += row[x];
    }
    volatile std::uint32_t sink = sum;
    (void)sink;
  } catch (const gifjoin::bmp_error& e) {
    check_message(e.what());
  }
}

void parse_info(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const std::vector<int> delays = gifjoin::parse_info(text, "x.gifINFO.txt");
    check(!delays.empty(), "one frame or more");
    for (int d : delays) check(d >= 0 && d <= 65535, "delays of 16 bits");
  } catch (const gifjoin::failure& e) {
    check_message(e.what());
    check(std::string(e.what()).size() < 400, "a message of one short line");
  }
  check_message(gifjoin::shown("name " + text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::start_allegro_once("gifjoin_input_fuzzer");
  read_bmp(data, size);
  parse_info(data, size);
  return 0;
}
