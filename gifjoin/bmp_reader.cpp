// bmp_reader.cpp: 24-bit uncompressed BMP data to a 32-bit bitmap.
#include "bmp_reader.h"

#include <cstddef>

namespace gifjoin {

namespace {

// BMP (Windows 3 bitmap) layout: the 14-byte file header, then the
// 40-byte information header.
constexpr std::size_t file_header_bytes = 14;
constexpr std::uint32_t info_header_bytes = 40;
constexpr int bits_per_pixel = 24;
constexpr std::uint32_t no_compression = 0;  // BI_RGB
constexpr long max_side = 65535;  // no GIF is larger; anything beyond goes to load_bmp()

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
int u16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

}  // namespace

BITMAP* read_plain_bmp(const std::vector<std::uint8_t>& file) {
  if (file.size() < file_header_bytes + info_header_bytes || file[0] != 'B' || file[1] != 'M') return nullptr;
  const std::uint32_t data_at = u32(file, 10);
  if (u32(file, 14) != info_header_bytes || u16(file, 26) != 1 || u16(file, 28) != bits_per_pixel ||
      u32(file, 30) != no_compression) {
    return nullptr;
  }
  const long w = static_cast<std::int32_t>(u32(file, 18));
  const long stored_h = static_cast<std::int32_t>(u32(file, 22));
  const bool bottom_up = stored_h > 0;
  const long h = bottom_up ? stored_h : -stored_h;
  if (w < 1 || h < 1 || w > max_side || h > max_side) return nullptr;
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
  if (data_at < file_header_bytes + info_header_bytes || data_at > file.size() ||
      (file.size() - data_at) / stride < static_cast<std::size_t>(h)) {
    return nullptr;
  }
  BITMAP* bmp = create_bitmap_ex(32, static_cast<int>(w), static_cast<int>(h));
  if (!bmp) return nullptr;
  const int rs = _rgb_r_shift_32, gs = _rgb_g_shift_32, bs = _rgb_b_shift_32;
  for (long y = 0; y < h; ++y) {
    // Rows are stored bottom-up unless the height is negative; pixels as
    // blue, green, red.
    const std::uint8_t* in = file.data() + data_at + stride * static_cast<std::size_t>(bottom_up ? h - 1 - y : y);
    auto* out = reinterpret_cast<std::uint32_t*>(bmp->line[y]);
    for (long x = 0; x < w; ++x, in += 3) {
      out[x] = static_cast<std::uint32_t>(in[2]) << rs | static_cast<std::uint32_t>(in[1]) << gs |
               static_cast<std::uint32_t>(in[0]) << bs;
    }
  }
  return bmp;
}

}  // namespace gifjoin
