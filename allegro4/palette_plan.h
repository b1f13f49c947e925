// palette_plan.h: the one palette of a GIF's 8-bit frames, and the 8-bit
// value of each colour index of each image (private; for the reader and
// tests).
//
// An 8-bit Allegro bitmap has its colours in one palette, and index 0 is
// its mask colour. The plan sees every image's colour table and
// transparent index while the reader counts the GIF, and chooses:
//
// - One table and one transparent index for every image (the same colours
//   in the table in force, the same index or none everywhere): the frames
//   keep the file's own indices and the palette is that table. With a
//   transparent index T, index 0 is the mask colour: the file's colour 0 is
//   drawn as T, the palette's entry T holds it and entry 0 is magic pink.
//   Without one, index 0 is the file's colour 0, which canvas no image
//   covers, or disposed of, then shows too.
// - Anything else (different tables, transparency that changes): the
//   palette's entry 0 is magic pink, for transparent pixels only, and its
//   other entries are the colours of all tables, each once, in the order
//   the file first gives them. Colours past the 255th are drawn as the
//   nearest one of those.
//
// Entries of the palette that no colour needs are black.
#ifndef GIFANIM_PALETTE_PLAN_H
#define GIFANIM_PALETTE_PLAN_H

#include <allegro.h>

#include <cstdint>
#include <vector>

namespace gifanim {

class palette_plan {
 public:
  // Forgets every image seen.
  void clear() noexcept;
  // The next image's table in force (256 entries, 6-bit, black beyond the
  // file's) and transparent index (-1 for none). False when memory runs
  // out.
  bool add(const RGB* table, int transparent_index) noexcept;
  // After the last image: makes the palette.
  void finish() noexcept;

  // True when every image had one table and one transparent index.
  bool one_table() const noexcept { return !mixed_; }
  // The 8-bit frames' palette, 6-bit; valid after finish().
  const RGB* palette() const noexcept { return palette_; }
  // The 8-bit value of each index of an image with this table and
  // transparent index (its own entry is never drawn).
  void lookup(const RGB* table, int transparent_index, std::uint32_t* out) const noexcept;

 private:
  static std::uint32_t key(const RGB& c) noexcept { return (c.r & 63u) << 12 | (c.g & 63u) << 6 | (c.b & 63u); }
  void take_colours(const RGB* table);
  int nearest(const RGB& c) const noexcept;

  bool seen_ = false;
  bool mixed_ = false;
  RGB first_[PAL_SIZE] = {};
  int first_transparent_ = -1;
  std::vector<std::uint64_t> taken_;   // one bit per 18-bit colour, once mixed
  std::vector<std::uint32_t> colours_;  // distinct colours in the order met, once mixed
  std::vector<std::uint32_t> sorted_;   // (colour << 8 | entry), for lookups; after finish()
  RGB palette_[PAL_SIZE] = {};
};

}  // namespace gifanim

#endif
