// hostile_gifs.cpp: the hostile GIFs of the tests (see hostile_gifs.h).
#include "hostile_gifs.h"

namespace gif_test {

bytes screen_of(int w, int h) {
  return gif_writer()
      .screen(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h))
      .global_colours(distinct_palette(2))
      .add(image(1, 1, "1"))
      .add(image(1, 1, "0"))
      .build();
}

bytes many_small_images(int side, int images) {
  gif_writer w;
  w.screen(static_cast<std::uint16_t>(side), static_cast<std::uint16_t>(side)).global_colours(distinct_palette(2));
  for (int i = 0; i < images; ++i) w.add(image(1, 1, "1"));
  return w.build();
}

bytes transparency_toggles(int t) {
  gif_writer w;
  w.screen(2048, 2048).global_colours(distinct_palette(8)).add(image(1, 1, "3"));
  // Each pass adds two control blocks, so 40000 come before the last image and one more precedes
  // it: 40001 in all, with only the last one followed by an image.
  for (int i = 0; i < 20000; ++i) w.gce(0, t).gce(0, -1);
  w.gce(0, t).add(image(1, 1, 1, 1, std::vector<std::uint8_t>{2}));
  return w.build();
}

bytes wide_image_on_tiny_screen() {
  std::vector<std::uint8_t> px = pattern_pixels(65535, 24, 16, 11, pattern::noise);
  px[0] = 9;
  image wide(65535, 24, std::move(px));
  wide.height = 1;  // one row high; the data holds 24 rows
  return gif_writer().screen(1, 1).global_colours(distinct_palette(16)).add(wide).add(image(1, 1, "4")).build();
}

std::vector<int> maximal_expansion_codes(int repeats) {
  // With minimum code size 2, code 4 is the clear code, 5 the end code and 6 the first new table
  // entry, so the list starts by clearing and then sending the single pixel 0.
  std::vector<int> codes{4, 0};
  for (int c = 6; c < 4096; ++c) codes.push_back(c);
  codes.insert(codes.end(), static_cast<std::size_t>(repeats), 4095);
  codes.push_back(5);
  return codes;
}

bytes maximal_expansion_off_the_canvas() {
  // The pixel string stays empty because the LZW codes are set directly below.
  image interlaced(65535, 65535, "");
  interlaced.interlaced = true;
  interlaced.min_code_size = 2;
  interlaced.codes = maximal_expansion_codes(600000);
  // At x = 3000 on a 2x2 screen, every pixel of this image lies off the canvas.
  image off_right(3000, 0, 1000, 1000, "");
  off_right.min_code_size = 2;
  off_right.codes = maximal_expansion_codes(20000);
  return gif_writer()
      .screen(2, 2)
      .global_colours(distinct_palette(4))
      .add(image(2, 2, "12 31"))
      .add(interlaced)
      .add(off_right)
      .build();
}

bytes maximal_expansion_on_the_canvas() {
  image solid(64, 64, "");
  solid.min_code_size = 2;
  solid.codes = maximal_expansion_codes(100);
  // The first image fills all 64 * 64 = 4096 pixels with colour 3.
  return gif_writer()
      .screen(64, 64)
      .global_colours(distinct_palette(4))
      .add(image(64, 64, std::vector<std::uint8_t>(4096, 3)))
      .add(solid)
      .build();
}

}  // namespace gif_test
