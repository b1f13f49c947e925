// depth_colours.cpp: canvas values of each depth; the 8-bit palette plan
// fed while the reader counts.
#include "depth_colours.h"

#include "frame_converter.h"

namespace gifanim {

namespace {

// Converts each colour of a file's table into a 6-bit Allegro palette entry, writing into the
// caller's PAL_SIZE array.
void palette_of(const colour* table, RGB* out) noexcept {
  for (int i = 0; i < table_entries; ++i) out[i] = palette_entry_of(table[i]);
}

}  // namespace

// Called once per image while the reader counts; the plan receives the table in 6-bit form, and
// its answer goes back to the reader unchanged.
bool depth_colours::counted_image(const colour* table, int transparent_index) noexcept {
  RGB entries[PAL_SIZE];
  palette_of(table, entries);
  return plan_.add(entries, transparent_index);
}

std::uint32_t depth_colours::clear_value() const noexcept {
  switch (depth_) {
    case 15:
      return MASK_COLOR_15;
    case 16:
      return MASK_COLOR_16;
    case 24:
      return MASK_COLOR_24;
    case 32:
      return MASK_COLOR_32;
    default:
      return MASK_COLOR_8;
  }
}

// At 8 bits the plan maps the table to indices of its single palette. At other depths each entry
// becomes blit()'s pixel, and the transparent index is not used here.
void depth_colours::lookup(const colour* table, int transparent_index, std::uint32_t* out) const noexcept {
  RGB entries[PAL_SIZE];
  palette_of(table, entries);
  if (depth_ == 8) {
    plan_.lookup(entries, transparent_index, out);
  } else {
    for (int i = 0; i < PAL_SIZE; ++i) out[i] = frame_converter::pixel_of(depth_, entries[i]);
  }
}

bool depth_colours::make_canvas(int w, int h, raster& view, bool& made) noexcept {
  // Resetting first frees any earlier canvas.
  canvas_.reset(create_bitmap_ex(depth_, w, h));
  made = static_cast<bool>(canvas_);
  // A failed allocation is reported through made, while the result stays true.
  if (!made) return true;
  // A memory bitmap's rows lie one after the other.
  BITMAP* c = canvas_.get();
  view.pixels = c->line[0];
  // With one row there is no second line pointer, so the pitch is width times bytes: 10 pixels at
  // 24 bits give 30.
  view.pitch = h > 1 ? c->line[1] - c->line[0] : static_cast<std::ptrdiff_t>(w) * bytes();
  view.w = w;
  view.h = h;
  view.bytes = bytes();
  view.clip_all();
  return true;
}

}  // namespace gifanim
