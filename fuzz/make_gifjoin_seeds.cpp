// make_gifjoin_seeds.cpp: writes the seed corpus of gifjoin's input fuzz
// target: a BMP file of every kind that gifjoin reads (each header size,
// depth and compression, both row orders, masks with and without alpha,
// runs with every kind of step) and INFO files, good and bad.
//
//   make_gifjoin_seeds DIR    writes every seed into DIR (made if missing)
//
// The seeds are made at build time, never committed.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bmp_files.h"

namespace {

using namespace gif_test;

// One output file: `name` is its path inside the output directory, and `data` is written there
// byte for byte.
struct seed {
  std::string name;
  bytes data;
};

// A 7 x 5 picture of indices below `colours`, top row first.
std::vector<std::uint32_t> indices(int colours) {
  std::vector<std::uint32_t> v;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) v.push_back(static_cast<std::uint32_t>((x / 3 + y * 2 + (x == 6 ? 1 : 0)) % colours));
  return v;
}

std::vector<std::uint32_t> palette(int colours) {
  std::vector<std::uint32_t> p;
  // The value is masked to 24 bits. For example, i = 1 gives 0x3A5F17 + 0x102030 = 0x4A7F47.
  for (int i = 0; i < colours; ++i) p.push_back(static_cast<std::uint32_t>(i * 0x3A5F17 + 0x102030) & 0xFFFFFF);
  return p;
}

// 7 x 5 pixel values of `bits`, some with alpha 0 when `alpha_mask` is set.
std::vector<std::uint32_t> values(int bits, std::uint32_t alpha_mask) {
  std::vector<std::uint32_t> v;
  for (std::uint32_t i = 0; i < 35; ++i) {
    // The multiply wraps modulo 2^32, and the mask then keeps only the depth's bits. For example,
    // i = 1 at 16 bits gives 0x9E3779B1 & 0xFFFF = 0x79B1.
    std::uint32_t p = (i * 2654435761u) & (bits == 16 ? 0xFFFFu : bits == 24 ? 0xFFFFFFu : 0xFFFFFFFFu);
    // Clearing the alpha bits on i = 0, 4, ..., 32 gives 9 of the 35 pixels an alpha of 0.
    if (alpha_mask && i % 4 == 0) p &= ~alpha_mask;
    v.push_back(p);
  }
  return v;
}

std::vector<seed> bmp_seeds() {
  std::vector<seed> out;
  // Only the 12-byte header is left out of top-down rows, run-length encoding and the 16- and
  // 32-bit seeds.
  const std::uint32_t headers[] = {12, 40, 52, 56, 108, 124};
  for (std::uint32_t header : headers) {
    const std::string h = "bmp_h" + std::to_string(header);
    for (bool top_down : {false, true}) {
      if (header == 12 && top_down) continue;  // 16-bit unsigned heights
      const std::string order = top_down ? "_topdown" : "";
      // Palettes, uncompressed.
      for (int bits : {1, 4, 8}) {
        bmp_file f;
        f.header = header;
        f.bits = bits;
        f.w = 7;
        // A negative height marks top-down rows, and pack_rows is told the same order, so the
        // stored rows match what the height says.
        f.h = top_down ? -5 : 5;
        f.palette = palette(1 << bits);
        f.pixels = pack_rows(indices(1 << bits), 7, 5, bits, top_down);
        out.push_back({h + "_" + std::to_string(bits) + "bit" + order, make_bmp(f)});
        // colours_used of 6 makes the palette shorter than the 256 entries the depth allows, and
        // indices(6) keeps every pixel below 6.
        if (header != 12 && bits == 8) {  // fewer colours than the depth has
          f.palette = palette(6);
          f.colours_used = 6;
          f.pixels = pack_rows(indices(6), 7, 5, bits, top_down);
          out.push_back({h + "_8bit_6colours" + order, make_bmp(f)});
        }
      }
      // 24 bits.
      {
        bmp_file f;
        f.header = header;
        f.w = 7;
        f.h = top_down ? -5 : 5;
        f.pixels = pack_rows(values(24, 0), 7, 5, 24, top_down);
        out.push_back({h + "_24bit" + order, make_bmp(f)});
      }
      // Skips the rest of this row order's seeds for the 12-byte header.
      if (header == 12) continue;
      // Run-length encoded.
      for (bool four : {false, true}) {
        bmp_file f;
        f.header = header;
        f.bits = four ? 4 : 8;
        // The standard BMP compression codes: 1 is 8-bit runs, 2 is 4-bit runs.
        f.compression = four ? 2 : 1;
        f.w = 7;
        f.h = top_down ? -5 : 5;
        f.palette = palette(16);
        f.colours_used = 16;
        f.pixels = rle_encode(indices(16), 7, 5, four);
        out.push_back({h + (four ? "_rle4" : "_rle8") + order, make_bmp(f)});
        // Moves (0, 2, dx, dy), an early end of row and an early end.
        f.pixels = four ? bytes{3, 0x12, 0, 2, 1, 1, 0, 3, 0x45, 0x60, 0, 0, 2, 0x33, 0, 1}
                        : bytes{3, 2, 0, 2, 1, 1, 0, 3, 5, 6, 7, 0, 0, 0, 2, 3, 0, 1};
        // Uses the same header and palette as the encoded seed; only the pixel bytes are replaced.
        out.push_back({h + (four ? "_rle4_moves" : "_rle8_moves") + order, make_bmp(f)});
      }
      // 16 and 32 bits, plain and with masks.
      for (int bits : {16, 32}) {
        bmp_file f;
        f.header = header;
        f.bits = bits;
        f.w = 7;
        f.h = top_down ? -5 : 5;
        f.pixels = pack_rows(values(bits, 0), 7, 5, bits, top_down);
        // Written before any mask is set, since `f` is reused and the mask loop below changes its
        // compression and masks.
        out.push_back({h + "_" + std::to_string(bits) + "bit" + order, make_bmp(f)});
        struct {
          const char* name;
          std::uint32_t r, g, b, a;
        } const mask_sets[] = {
            {"565", 0xF800, 0x07E0, 0x001F, 0},
            {"4444", 0x0F00, 0x00F0, 0x000F, 0xF000},
            {"1555", 0x7C00, 0x03E0, 0x001F, 0x8000},
            {"8888", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
            {"rgba", 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF},
            {"10_10_10", 0x3FF00000, 0x000FFC00, 0x000003FF, 0},
        };
        for (const auto& m : mask_sets) {
          const bool wide = m.r > 0xFFFF;
          // The red mask picks the depth. For example, "565" (0xF800) pairs only with 16 bits,
          // while "8888" and "10_10_10" (red above 0xFFFF) pair only with 32.
          if (wide != (bits == 32)) continue;
          // Set on every pass because the alpha-bitfields seed below leaves compression at 6.
          f.compression = 3;
          f.masks[0] = m.r;
          f.masks[1] = m.g;
          f.masks[2] = m.b;
          f.masks[3] = m.a;
          // Only the 40-byte header is flagged to carry its masks after the header.
          f.bitfields_after_header = header == 40;
          f.pixels = pack_rows(values(bits, m.a), 7, 5, bits, top_down);
          out.push_back({h + "_" + std::to_string(bits) + "bit_" + m.name + order, make_bmp(f)});
          if (bits == 32 && header == 40 && m.a) {
            f.compression = 6;
            f.masks_after_header = 4;
            out.push_back({h + "_32bit_alphabitfields_" + m.name + order, make_bmp(f)});
            // The next mask set sets compression again but not masks_after_header, so it is put
            // back to 3 here.
            f.masks_after_header = 3;
          }
        }
      }
    }
  }
  return out;
}

std::vector<seed> info_seeds() {
  const std::pair<const char*, const char*> texts[] = {
      {"info_plain", "3\n10\n20\n30\n"},
      {"info_crlf_blanks", " 2 \r\n\t5\r\n65535\r\n\r\n\n"},
      {"info_no_end_of_line", "1\n0"},
      {"info_short", "4\n1\n2\n"},
      {"info_extra", "1\n1\n2\n"},
      {"info_bad_delay", "2\n1\n65536\n"},
      {"info_controls", "2\n\x1b[31m\n\x00\x07\n"},
  };
  std::vector<seed> out;
  for (const auto& t : texts) {
    // The length stops at the first NUL, so a text ends at its first zero byte.
    const std::string s(t.second, t.second + std::char_traits<char>::length(t.second));
    out.push_back({t.first, bytes(s.begin(), s.end())});
  }
  // Built from a byte list so that its zero byte is kept.
  out.push_back({"info_nul", bytes{'2', '\n', '5', 0, '\n', '7', '\n'}});
  return out;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  try {
    const std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    std::vector<seed> seeds = bmp_seeds();
    // The info seeds follow the BMP seeds; the "bmp_" and "info_" prefixes keep their names apart.
    for (seed& s : info_seeds()) seeds.push_back(std::move(s));
    for (const seed& s : seeds) {
      // Opening for output replaces any file of that name already in the directory.
      std::ofstream out(dir / s.name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(s.data.data()), static_cast<std::streamsize>(s.data.size()));
      // A stream that failed to open also fails the write, so this one check covers both cases.
      if (!out) throw std::runtime_error("cannot write " + (dir / s.name).string());
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_gifjoin_seeds: %s\n", e.what());
    // Any exception, including a directory that cannot be made, ends the program with status 1,
    // while a wrong argument count gives 2.
    return 1;
  }
}
