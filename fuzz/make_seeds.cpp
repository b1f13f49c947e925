// make_seeds.cpp: writes the fuzz seed corpus, small GIF files that between
// them reach every block and every branch of the decoder, with the test
// fixture writer.
//
//   make_seeds DIR            writes every seed into DIR (made if missing)
//   make_seeds --list         prints the seed names
//
// The seeds are made at build time, never committed.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gif_writer.h"

namespace {

using namespace gif_test;

struct seed {
  const char* name;
  std::function<bytes()> make;
};

std::vector<rgb> grey_ramp(int n) {
  std::vector<rgb> c;
  for (int i = 0; i < n; ++i) {
    auto v = static_cast<std::uint8_t>(i * 255 / (n > 1 ? n - 1 : 1));
    c.push_back({v, v, static_cast<std::uint8_t>(255 - v)});
  }
  return c;
}

image img(int left, int top, int w, int h, std::vector<std::uint8_t> px) {
  return image(static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(w),
               static_cast<std::uint16_t>(h), std::move(px));
}

const std::vector<seed>& seeds() {
  static const std::vector<seed> all = {
      // Two frames with delays and a loop block: the common animation.
      {"two_frames.gif",
       [] {
         return gif_writer()
             .screen(4, 4)
             .global_colours(distinct_palette(4))
             .netscape_loop(0)
             .gce(10)
             .add(image(4, 4, "0123 1230 2301 3012"))
             .gce(25, -1, 1)
             .add(image(1, 1, 2, 2, "33 33"))
             .build();
       }},
      // One image: loads as a plain bitmap.
      {"single.gif",
       [] {
         return gif_writer().screen(5, 3).global_colours(distinct_palette(8)).add(image(5, 3, "01234 56701 23456")).build();
       }},
      // Interlaced image of nine rows: all four passes, the last one short.
      {"interlaced.gif",
       [] {
         image i(6, 9, pattern_pixels(6, 9, 4, 1, pattern::bands));
         i.interlaced = true;
         return gif_writer().screen(6, 9).global_colours(distinct_palette(4)).add(i).gce(5).add(i).build();
       }},
      // Local colour tables, images away from the origin, and one partly
      // off the screen.
      {"local_tables.gif",
       [] {
         image a = img(0, 0, 3, 3, pattern_pixels(3, 3, 4, 2, pattern::noise));
         a.local_colours = grey_ramp(4);
         image b = img(2, 1, 4, 3, pattern_pixels(4, 3, 16, 3, pattern::noise));
         b.local_colours = distinct_palette(16);
         image c = img(1, 2, 2, 2, parse_pixels("1 2 3 0"));
         return gif_writer().screen(5, 4).global_colours(distinct_palette(2)).add(a).add(b).add(c).build();
       }},
      // Transparency that comes into force after the first image, changes
      // index, goes away and comes back.
      {"transparency.gif",
       [] {
         return gif_writer()
             .screen(4, 3)
             .global_colours(distinct_palette(8))
             .add(image(4, 3, "0120 3450 0670"))
             .gce(3, 5)
             .add(image(4, 3, "5505 1111 0055"))
             .gce(3, 0)
             .add(image(1, 0, 2, 2, "00 12"))
             .gce(3, -1)
             .add(image(2, 2, "07 70"))
             .gce(3, 7)
             .add(image(4, 3, "7777 0000 1234"))
             .build();
       }},
      // Disposal 2 and 3 clear the image's rectangle before it is drawn.
      {"disposal.gif",
       [] {
         return gif_writer()
             .screen(6, 6)
             .global_colours(distinct_palette(4))
             .gce(4, -1, 1)
             .add(image(6, 6, std::vector<std::uint8_t>(36, 1)))
             .gce(4, -1, 2)
             .add(img(1, 1, 3, 3, parse_pixels("222 202 222")))
             .gce(4, 2, 3)
             .add(img(3, 3, 3, 3, parse_pixels("323 232 323")))
             .gce(4, -1, 2)
             .add(img(0, 0, 1, 1, parse_pixels("3")))
             .build();
       }},
      // Many small frames on one screen.
      {"many_frames.gif",
       [] {
         gif_writer w;
         w.screen(8, 8).global_colours(distinct_palette(16));
         for (int i = 0; i < 24; ++i) {
           w.gce(static_cast<std::uint16_t>(i), i % 3 == 0 ? 1 : -1, i % 4);
           w.add(img(i % 8, (i * 3) % 8, 1 + i % 3, 1 + i % 2,
                     std::vector<std::uint8_t>(static_cast<std::size_t>((1 + i % 3) * (1 + i % 2)),
                                               static_cast<std::uint8_t>(i % 16))));
         }
         return w.build();
       }},
      // One colour over a large area: the longest LZW strings, and a full
      // table kept without a clear code.
      {"long_strings.gif",
       [] {
         image a(96, 96, std::vector<std::uint8_t>(96 * 96, 1));
         a.lzw.keep_full_table = true;
         image b(96, 96, pattern_pixels(96, 96, 2, 4, pattern::shapes));
         return gif_writer().screen(96, 96).global_colours(distinct_palette(2)).add(a).add(b).build();
       }},
      // Noise with 256 colours in sub-blocks of one byte, clear codes now
      // and then.
      {"sub_block_1.gif",
       [] {
         image a(24, 24, pattern_pixels(24, 24, 256, 5, pattern::noise));
         a.lzw.sub_block_size = 1;
         a.lzw.clear_every = 100;
         image b(24, 24, pattern_pixels(24, 24, 256, 6, pattern::noise));
         b.lzw.leading_clear = false;
         b.lzw.clear_at = {0, 0, 7};
         return gif_writer().screen(24, 24).global_colours(distinct_palette(256)).add(a).add(b).build();
       }},
      // No trailer: the file ends after the last image.
      {"no_trailer.gif",
       [] {
         return gif_writer()
             .screen(3, 3)
             .global_colours(distinct_palette(4))
             .add(image(3, 3, "012 120 201"))
             .add(image(3, 3, "333 000 333"))
             .trailer(false)
             .build();
       }},
      // Every kind of extension, a stray byte between blocks, an odd GCE
      // block size, and a version of 87a.
      {"extensions.gif",
       [] {
         plain_text t;
         t.width = 16;
         t.height = 8;
         t.text = "hi";
         graphic_control odd;
         odd.block_size = 6;
         odd.delay = 7;
         odd.transparent = 3;
         return gif_writer()
             .signature("GIF87a")
             .screen(4, 4)
             .global_colours(distinct_palette(4))
             .comment("a comment")
             .application("XMPDataXMP", {bytes{1, 2, 3}, bytes(40, 0x55)})
             .text(t)
             .extension(0x42, {bytes{9, 9}})
             .raw(bytes{0x00, 0x17})
             .gce(odd)
             .add(image(4, 4, "0123 0123 3210 3210"))
             .add(image(2, 2, "11 22"))
             .build();
       }},
      // Data cut in the middle of an image, and an image whose data stops
      // before its end code.
      {"truncated.gif",
       [] {
         image a(16, 16, pattern_pixels(16, 16, 16, 7, pattern::noise));
         image b(16, 16, pattern_pixels(16, 16, 16, 8, pattern::noise));
         b.lzw.end_code = false;
         b.lzw.truncate_data = 40;
         image c(16, 16, pattern_pixels(16, 16, 16, 9, pattern::noise));
         bytes whole = gif_writer().screen(16, 16).global_colours(distinct_palette(16)).add(a).add(b).add(c).build();
         whole.resize(whole.size() - 60);
         return whole;
       }},
      // Codes that name no string, and a minimum code size out of range.
      {"bad_codes.gif",
       [] {
         image a(4, 4, "");
         a.min_code_size = 2;
         a.codes = std::vector<int>{4, 1, 2, 7, 13, 5};  // 13: above the next free code
         image b(4, 4, "");
         b.raw_data = bytes{3, 0xFF, 0xFF, 0xFF, 0};
         b.min_code_size_byte = 12;
         image c(4, 4, "0000 1111 2222 3333");
         c.lzw.drop_last_zero_byte = true;
         image d(4, 4, "");
         d.min_code_size = 2;
         d.codes = std::vector<int>{4, 6, 5};  // a first code that is no root
         return gif_writer().screen(4, 4).global_colours(distinct_palette(4)).add(a).add(b).add(c).add(d).build();
       }},
      // Images larger than the screen and off its edge, and one of no area.
      {"off_screen.gif",
       [] {
         return gif_writer()
             .screen(3, 2)
             .global_colours(distinct_palette(4))
             .add(img(0, 0, 5, 4, pattern_pixels(5, 4, 4, 10, pattern::noise)))
             .gce(1, -1, 2)
             .add(img(2, 1, 3, 3, parse_pixels("123 123 123")))
             .add(img(7, 9, 2, 2, parse_pixels("12 21")))
             .add(img(1, 1, 0, 0, {}))
             .build();
       }},
      // A logical screen far beyond what a canvas may have, with a 1 x 1
      // image: the load fails at once, before anything of that size exists.
      {"huge_screen.gif",
       [] {
         return gif_writer()
             .screen(65535, 65535)
             .global_colours(distinct_palette(2))
             .add(image(1, 1, "1"))
             .add(image(1, 1, "0"))
             .build();
       }},
  };
  return all;
}

int write_seed(const seed& s, const std::string& path) {
  try {
    write_file(path, s.make());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_seeds: %s: %s\n", s.name, e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const seed& s : seeds()) std::puts(s.name);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s DIR | --list\n", argv[0]);
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  int failures = 0;
  for (const seed& s : seeds()) failures += write_seed(s, std::string(argv[1]) + "/" + s.name);
  return failures == 0 ? 0 : 1;
}
