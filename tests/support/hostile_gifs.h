// hostile_gifs.h: the hostile GIFs of the tests, small files that ask for
// huge screens, many frames, endless repaints or endless LZW expansion,
// made with the fixture writer. tests/fuzz_regression_test.cpp checks what
// the loader makes of them; tests/gifjoin_test.cpp splits and joins those
// that gifsplit splits. Colours are distinct_palette()'s.
#ifndef GIFANIM_TESTS_HOSTILE_GIFS_H
#define GIFANIM_TESTS_HOSTILE_GIFS_H

#include <cstdint>
#include <vector>

#include "gif_writer.h"

namespace gif_test {

// Two 1x1 images on a screen of w x h.
bytes screen_of(int w, int h);

// `images` images of one pixel (index 1) on a square screen of `side`:
// every one a whole-screen frame.
bytes many_small_images(int side, int images);

// A 2048x2048 screen: an image of one pixel (3), then 20000 Graphic
// Control Extensions that switch transparent index t on and off with no
// image between, then t on and an image of one pixel (2) at (1, 1).
bytes transparency_toggles(int t);

// An image 65535 pixels wide and one row high on a 1x1 screen, whose data
// holds 24 rows of 16-colour noise with 9 first; then an image of one
// pixel (4).
bytes wide_image_on_tiny_screen();

// LZW codes (minimum code size 2) of the longest strings there are: a
// clear code, then codes 0, 6, 7, ... 4095, each the entry just made (one
// pixel longer than the one before), then `repeats` times code 4095, the
// string of 4092 zeros, with the table full.
std::vector<int> maximal_expansion_codes(int repeats);

// A 2x2 screen: a picture ("12 31"), then the longest strings on images
// whose rows mostly miss the canvas: 65535 x 65535 interlaced, and
// 1000 x 1000 at (3000, 0). About 900 KB.
bytes maximal_expansion_off_the_canvas();

// A 64x64 screen of colour 3, then the longest strings on a 64x64 image.
bytes maximal_expansion_on_the_canvas();

}  // namespace gif_test

#endif
