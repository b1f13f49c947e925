// indexed_still.cpp: a still GIF of colour indices (see indexed_still.h).
#include "indexed_still.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "lzw_encoder.h"

namespace gifanim {

void write_indexed_still(gif_output& out, const indexed_picture& picture) {
  const auto width = static_cast<std::size_t>(picture.width);
  auto row = [&](int y) { return picture.indices + static_cast<std::ptrdiff_t>(y) * picture.pitch; };
  // Starting at the transparent index makes the table reach it even when no pixel uses it; the
  // scan then raises top to the highest index used.
  int top = std::max(0, picture.transparent);
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* r = row(y);
    for (std::size_t x = 0; x < width; ++x) top = std::max(top, static_cast<int>(r[x]));
  }
  std::vector<gif_colour> table(static_cast<std::size_t>(top) + 1);
  // Only entries up to top are read. When colour_count is smaller, the rest stay black. For
  // example, with 16 colours, highest index 3 and no transparency, 4 entries are written.
  std::copy_n(picture.colours, std::min(picture.colour_count, top + 1), table.begin());

  out.header(picture.width, picture.height, &table);
  if (picture.transparent >= 0) out.graphic_control(0, 0, picture.transparent);
  out.image_descriptor(0, 0, picture.width, picture.height, nullptr);
  auto lzw = std::make_unique<lzw_encoder>();  // its string table is large for the stack
  std::vector<std::uint8_t> data;
  // The table holds 2 << field entries, which is more than top, so every index fits below 1 <<
  // (field + 1). GIF needs at least 2: a 2-entry table has field 0, which gives 1, raised to 2.
  lzw->start(data, std::max(2, colour_table_field(static_cast<int>(table.size())) + 1));
  for (int y = 0; y < picture.height; ++y) lzw->add(row(y), width);
  lzw->finish();
  // The image data is buffered whole, then copied into out after finish().
  out.put(data.data(), data.size());
  out.trailer();
}

}  // namespace gifanim
