// quantizer.h: the true-colour quantizer of the GIF writer (private; for
// the frame encoder and tests).
//
// A picture with more colours than a GIF colour table holds is reduced to
// at most 256 colours in two steps:
//
// 1. Wu's colour quantizer (Xiaolin Wu, "Efficient Statistical Computations
//    for Optimal Color Quantization", Graphics Gems II, 1991). The colours
//    are counted in a histogram of 64 x 64 x 64 cells (6 bits per
//    component), with each cell's pixel count, component sums and sum of
//    squares. From cumulative sums of these moments the total squared error
//    of any box of cells is found in constant time. Starting from one box
//    around all colours, the box with the largest error is cut in two, along
//    the component and at the place that leave the least error, until there
//    are as many boxes as colours wanted. Each box's colour is the mean of
//    its pixels. A picture of at most 65536 colours is cut the same way on
//    its own colours instead of cells (each box's colours ordered along
//    each component to find its cut), which keeps apart the nearby colours
//    of a smooth gradient that a cell would merge.
// 2. k-means refinement (Lloyd's iterations): every colour of the picture
//    (for a picture of more than 65536 colours, every histogram cell, as
//    the mean colour of its pixels, or cells of 5 bits a component when
//    more than 65536 cells are in use), weighted by its pixel count, goes to
//    its nearest palette colour, and each palette colour moves to the mean
//    of those that chose it; up to 8 rounds, until nothing moves.
//
// Pixels are then mapped to their nearest palette colour (squared distance
// in RGB, the measure of PSNR), exactly for every colour, or with
// Floyd-Steinberg error diffusion when dithering is asked for.
#ifndef GIFANIM_QUANTIZER_H
#define GIFANIM_QUANTIZER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif_encoder.h"

namespace gifanim {

// Pixel keys: 0x00RRGGBB for a colour, 8 bits per component; the
// transparent key stands above every colour.
constexpr std::uint32_t transparent_key = 0x01000000;

inline std::uint32_t colour_key(int r, int g, int b) noexcept {
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}
inline gif_colour key_colour(std::uint32_t key) noexcept {
  return {static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key)};
}

// Up to max_colours (1..256) colours for the n keys at `keys` (transparent
// keys are passed over): Wu's cuts, then k-means refinement. Fewer when the
// picture's histogram has fewer cells; none for a picture without colours.
std::vector<gif_colour> make_palette(const std::uint32_t* keys, std::size_t n, int max_colours);

// The nearest colour of a palette, with a cache of the answers already
// given.
class nearest_colour {
 public:
  explicit nearest_colour(const std::vector<gif_colour>& palette);
  // The index in the palette of the colour nearest to (r, g, b); the
  // palette must not be empty.
  int find(int r, int g, int b);
  int find(std::uint32_t key) {
    return find(static_cast<int>(key >> 16 & 0xFF), static_cast<int>(key >> 8 & 0xFF), static_cast<int>(key & 0xFF));
  }

 private:
  int search(int r, int g, int b) const noexcept;

  struct entry {
    int g, r, b, index;
  };
  std::vector<entry> by_green_;  // the palette ordered by green
  // A direct-mapped cache of answers: key + 1 (0: empty) and the index.
  std::vector<std::uint32_t> cache_keys_;
  std::vector<std::uint8_t> cache_index_;
};

// Squared RGB distance.
inline int colour_distance(int r1, int g1, int b1, const gif_colour& c) noexcept {
  const int dr = r1 - c.r, dg = g1 - c.g, db = b1 - c.b;
  return dr * dr + dg * dg + db * db;
}

// Floyd-Steinberg error diffusion, serpentine: rows alternate direction
// (the first left to right), so that errors do not pile up along one side.
// Each pixel's colour plus the error spread to it (at most error_limit per
// component) goes to its nearest palette colour, and error_kept / 16 of the
// difference is spread on: 7/16 ahead, 3/16 below behind, 5/16 below, 1/16
// below ahead. The damped error keeps flat areas calm and stops streaks
// past edges. Only pixels that are mapped take part; the others neither
// take nor pass on error. Callers visit each row's pixels in the row's
// direction (leftward()).
class error_diffusion {
 public:
  explicit error_diffusion(int width);
  // Starts the next row.
  void next_row();
  // Whether the present row is visited right to left.
  bool leftward() const noexcept { return leftward_; }
  // The palette index for the pixel at x of the present row.
  int map(int x, std::uint32_t key, nearest_colour& nearest, const std::vector<gif_colour>& palette);
  // The pixel at x of the present row takes no part.
  void skip(int x) noexcept;

 private:
  // The error spread to this row and to the next, per component, in
  // sixteenths, with a pixel of room at either end.
  std::vector<int> here_, below_;
  bool leftward_ = true;  // next_row() turns it before the first row

  // Damping: at most error_limit added to a component, error_kept / 16 of
  // a pixel's error spread on. Measured on photograph-like pictures
  // (bench/dither_compare), weaker diffusion than Floyd-Steinberg's costs
  // less PSNR and SSIM and far fewer bytes, and the palette of a smooth
  // picture is dense enough that bands stay under a unit.
  static constexpr int error_limit = 10;
  static constexpr int error_kept = 5;
};

}  // namespace gifanim

#endif
