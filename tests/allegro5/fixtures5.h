// fixtures5.h: the GIFs of the Allegro 5 add-on's tests, one of each kind
// the loader must compose right, with the frames a browser shows for them
// written out by hand as pictures, and the helpers that start Allegro 5
// and read a bitmap's pixels back.
//
// Pictures are strings of index characters (gif_writer.h), a row per
// line-free run of w characters; '.' is a transparent pixel. Colours are
// distinct_palette()'s, so a wrong table or index shows as a wrong colour.
#ifndef GIFANIM_TESTS_FIXTURES5_H
#define GIFANIM_TESTS_FIXTURES5_H

#include <allegro5/allegro.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gif_writer.h"

namespace gif5_test {

struct fixture {
  std::string name;
  gif_test::bytes gif;
  int w = 0;
  int h = 0;
  // Every frame as a browser composes it (empty for the GIFs that only
  // the comparison with the Allegro 4 library checks).
  std::vector<std::string> frames;
  std::vector<int> delays;
  int loop_count = -1;
};

// The kinds: transparency, disposal 2 and 3, interlace, local tables,
// a file cut inside its last image, a loop count.
std::vector<fixture> fixtures();

// The palette of every fixture, and the local table of the local-table
// fixture (its indices 0..3 as distinct_palette()'s 8..11).
const std::vector<gif_test::rgb>& palette();

// The ABGR_8888_LE value of a picture character: the palette's colour with
// alpha 255, 0 for '.'; `local` uses the local table's colours.
std::uint32_t pixel_of(char c, bool local = false);
std::vector<std::uint32_t> pixels_of(const std::string& picture, bool local = false);

// The bitmap's pixels as ABGR_8888_LE values, row by row (locked read-only
// in that format).
std::vector<std::uint32_t> pixels_of(ALLEGRO_BITMAP* bitmap);

// An ALLEGRO_FILE that gives `data` once, at most `piece` bytes a read,
// and can neither seek nor tell its position: a pipe, as the add-on sees
// it. The stream outlives the file; al_fclose does not free it.
struct one_way_stream {
  gif_test::bytes data;
  std::size_t at = 0;
  std::size_t piece = 7;
};
ALLEGRO_FILE* open_one_way(one_way_stream& stream);

// Starts Allegro 5 (no display), sets memory bitmaps of any format and
// initialises the add-on; false when any of it fails.
bool start_allegro5();

}  // namespace gif5_test

#endif
