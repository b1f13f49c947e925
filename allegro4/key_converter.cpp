// key_converter.cpp: Allegro bitmaps to keys (see key_converter.h).
#include "key_converter.h"

#include <cstdint>

#include "allegro_ptr.h"
#include "palette_colours.h"
#include "quantizer.h"

namespace gifanim {

// Writes a key for each of the top-left width x height pixels into keys, row by row, with each row
// starting at y * width; keys must hold width * height entries.
bool key_converter::convert(BITMAP* bmp, const RGB* pal, bool transparency, int width, int height, std::uint32_t* keys) {
  const int depth = bitmap_color_depth(bmp);
  bitmap_ptr copy;
  BITMAP* src = bmp;
  // Only a memory bitmap's line[] pointers are read directly, so any other bitmap is first blitted
  // into a memory bitmap of the same depth.
  if (!is_memory_bitmap(bmp)) {
    copy.reset(create_bitmap_ex(depth, width, height));
    if (!copy) return false;
    blit(bmp, copy.get(), 0, 0, 0, 0, width, height);
    src = copy.get();
  }
  // The mask is compared with raw pixel values, before they are split into channels.
  const auto mask = static_cast<std::uint32_t>(bitmap_mask_color(src));
  // The index is computed in size_t, so y * width is not limited to the range of int.
  auto out_row = [&](int y) { return keys + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); };

  switch (depth) {
    case 8: {
      const RGB* p = pal ? pal : _current_palette;
      std::uint32_t table[256];
      for (int i = 0; i < 256; ++i) {
        const gif_colour c = palette_colour(p[i]);
        table[i] = colour_key(c.r, c.g, c.b);
      }
      // With transparency, the mask's palette index maps to transparent_key instead of its colour.
      if (transparency) table[mask & 0xFF] = transparent_key;
      for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = src->line[y];
        std::uint32_t* out = out_row(y);
        for (int x = 0; x < width; ++x) out[x] = table[in[x]];
      }
      return true;
    }
    case 15:
    case 16: {
      // The 65536-entry table is kept in table_ and rebuilt only when the depth or the
      // transparency differs from the last build, so repeated frames of one kind skip this loop.
      if (table_depth_ != depth || table_transparency_ != transparency || table_.empty()) {
        table_.resize(65536);
        for (int c = 0; c < 65536; ++c) {
          table_[static_cast<std::size_t>(c)] = colour_key(getr_depth(depth, c), getg_depth(depth, c), getb_depth(depth, c));
        }
        if (transparency) table_[mask & 0xFFFF] = transparent_key;
        table_depth_ = depth;
        table_transparency_ = transparency;
      }
      for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const std::uint16_t*>(src->line[y]);
        std::uint32_t* out = out_row(y);
        for (int x = 0; x < width; ++x) out[x] = table_[in[x]];
      }
      return true;
    }
    case 24: {
      const int rs = _rgb_r_shift_24, gs = _rgb_g_shift_24, bs = _rgb_b_shift_24;
      for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = src->line[y];
        std::uint32_t* out = out_row(y);
        for (int x = 0; x < width; ++x, in += 3) {
          // The three bytes are read least significant first: bytes 0x10, 0x20, 0x30 give c =
          // 0x302010, and with a red shift of 16 red is 0x30.
          const std::uint32_t c = static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
                                  static_cast<std::uint32_t>(in[2]) << 16;
          out[x] = transparency && c == mask ? transparent_key
                                             : colour_key(static_cast<int>(c >> rs & 0xFF), static_cast<int>(c >> gs & 0xFF),
                                                          static_cast<int>(c >> bs & 0xFF));
        }
      }
      return true;
    }
    case 32: {
      const int rs = _rgb_r_shift_32, gs = _rgb_g_shift_32, bs = _rgb_b_shift_32;
      // The two layouts in use (red high, as X11 has it; red low, as
      // Allegro's own default) without the shifts of the general case.
      const bool rgb = rs == 16 && gs == 8 && bs == 0;
      const bool bgr = rs == 0 && gs == 8 && bs == 16;
      for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(src->line[y]);
        std::uint32_t* out = out_row(y);
        // The fast paths place red in bits 16–23, green in bits 8–15 and blue in bits 0–7, and
        // drop the top byte.
        if (rgb) {
          for (int x = 0; x < width; ++x) out[x] = transparency && in[x] == mask ? transparent_key : in[x] & 0xFFFFFF;
        } else if (bgr) {
          for (int x = 0; x < width; ++x) {
            const std::uint32_t c = in[x];
            // Swaps red and blue: c = 0x00302010 becomes 0x102030.
            out[x] = transparency && c == mask ? transparent_key : (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
          }
        } else {
          for (int x = 0; x < width; ++x) {
            const std::uint32_t c = in[x];
            out[x] = transparency && c == mask ? transparent_key
                                               : colour_key(static_cast<int>(c >> rs & 0xFF), static_cast<int>(c >> gs & 0xFF),
                                                            static_cast<int>(c >> bs & 0xFF));
          }
        }
      }
      return true;
    }
    // Any depth other than 8, 15, 16, 24 or 32 writes nothing and fails.
    default:
      return false;
  }
}

}  // namespace gifanim
