// gif_reader_test.cpp: the loaders end to end, on files made by the fixture
// writer.
//
// Allegro runs with the "none" system driver (memory bitmaps only; the
// frame clock stands still). Frames are 16-bit unless a test says otherwise
// and are compared as pictures (see gif_test_support.h): a digit or letter
// is the colour's index in the fixture's palette, '#' is magic pink. Most
// tests are tables of load_case, each file with the frames it must give,
// run through check().
#include <gtest/gtest.h>

#include <allegro.h>

#include <cstdint>
#include <functional>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "loaders.h"
#include "gif_reader.h"
#include "gif_test_support.h"
#include "gif_writer.h"
#include "gifanim.h"

namespace {

using namespace gif_test;

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    start_allegro_headless();
    set_color_conversion(COLORCONV_TOTAL);
    set_color_depth(16);
  }
  void TearDown() override {
    set_color_conversion(COLORCONV_TOTAL);
    set_color_depth(16);
  }
};

// A file of the given screen with the first n colours of distinct_palette
// as its global table.
gif_writer screen(int w, int h, int n = 4) {
  gif_writer g;
  g.screen(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)).global_colours(colours(n));
  return g;
}

// Two frames: a full image, then a smaller one over it.
gif_writer small_animation_blocks() {
  return screen(3, 2).gce(5, 3, 2).add(at(0, 0, 3, 2, "012 123")).gce(7, -1, 1).add(at(1, 1, 2, 1, "30"));
}
bytes small_animation() { return small_animation_blocks().build(); }

// One load and what it must give: the picture of every frame (none when
// the load gives null) and, when given, the delays.
struct load_case {
  std::string name;
  bytes file;
  std::vector<std::string> frames;
  std::optional<std::vector<int>> delays = std::nullopt;
};

// The loaders of a GIF's bytes: by name, from memory, from a packfile.
using loader = gif_ptr (*)(const bytes&, RGB*);
const std::pair<const char*, loader> loaders[] = {
    {"load_gif", load}, {"load_memory_gif", load_from_memory}, {"load_gif_pf", load_from_packfile}};

// Loads `file` with every loader: each gives null or a well-formed result,
// and all give the same frames and delays.
void expect_the_same_from_every_loader(const bytes& file) {
  gif_ptr first = load(file);
  expect_well_formed(first.get());
  for (auto [loader_name, load_file] : loaders) {
    SCOPED_TRACE(loader_name);
    gif_ptr b = load_file(file, nullptr);
    expect_well_formed(b.get());
    EXPECT_EQ(frame_pictures(b.get()), frame_pictures(first.get()));
    EXPECT_EQ(frame_delays(b.get()), frame_delays(first.get()));
  }
}

// Loads each file by name, from memory and from a packfile, and compares
// the frames of each; every load, null or not, leaves no file open.
void check(const std::vector<load_case>& cases) {
  for (const load_case& c : cases) {
    for (auto [loader_name, load_file] : loaders) {
      SCOPED_TRACE(c.name + ", " + loader_name);
      int fds = open_fds();
      {
        gif_ptr b = load_file(c.file, nullptr);
        EXPECT_EQ(frame_pictures(b.get()), c.frames);
        if (c.delays) {
          EXPECT_EQ(frame_delays(b.get()), *c.delays);
        }
      }
      EXPECT_EQ(open_fds(), fds);
    }
  }
}

TEST_F(Loader, OneImageIsAPlainBitmap) {
  gif_ptr b = load(screen(3, 2).add(at(0, 0, 3, 2, "012 321")).build());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(gif_frame_count(b.get()), -1);
  EXPECT_EQ(bitmap_color_depth(b.get()), 16);
  EXPECT_EQ(picture(b.get()), pic({"012", "321"}));
}

TEST_F(Loader, TwoImagesAreAnAnimation) {
  gif_ptr b = load(small_animation());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(gif_frame_count(b.get()), 2);
  EXPECT_EQ(b->w, 3);
  EXPECT_EQ(b->h, 2);
  // Frame 1 under transparent index 3: the transparent pixel shows the
  // canvas that no image covered, magic pink. Its disposal method 2 clears
  // its rectangle to transparent once it was shown: frame 2 shows its own
  // pixels on magic pink.
  EXPECT_EQ(frame_pictures(b.get()), (std::vector<std::string>{pic({"012", "12#"}), pic({"###", "#30"})}));
  EXPECT_EQ(frame_delays(b.get()), (std::vector<int>{5, 7}));
}

TEST_F(Loader, FilesThatGiveNull) {
  check({
      {"no image", screen(2, 2).build(), {}},
      {"no image, extensions only", screen(2, 2).gce(3, 1, 2).comment("hello").netscape_loop(0).build(), {}},
      {"no image, no trailer", screen(2, 2).trailer(false).build(), {}},
      {"bad signature GIX", screen(2, 1).signature("GIX89a").add(at(0, 0, 2, 1, "01")).build(), {}},
      {"bad signature, lower case", screen(2, 1).signature("gif89a").add(at(0, 0, 2, 1, "01")).build(), {}},
      {"bad signature, not a GIF", screen(2, 1).signature("\x89PNG\r\n").add(at(0, 0, 2, 1, "01")).build(), {}},
      {"signature cut short", bytes{'G', 'I'}, {}},
      {"empty file", bytes{}, {}},
      {"trailer before the image", screen(2, 1).raw({0x3B}).add(at(0, 0, 2, 1, "01")).build(), {}},
  });
  int fds = open_fds();
  EXPECT_EQ(load_gif("/nonexistent/file.gif", nullptr), nullptr);
  EXPECT_EQ(load_gif(nullptr, nullptr), nullptr);
  EXPECT_EQ(open_fds(), fds);
}

TEST_F(Loader, AnyVersionLoads) {
  std::vector<load_case> cases;
  for (const std::string& version : std::vector<std::string>{"87a", "89a", "90z", std::string("\0\0\0", 3), "   "}) {
    cases.push_back({"version " + version, screen(2, 1).signature("GIF" + version).add(at(0, 0, 2, 1, "21")).build(),
                     {pic({"21"})}});
  }
  check(cases);
}

TEST_F(Loader, EndOfFileCountsAsTrailer) {
  check({
      {"one image", screen(2, 1).add(at(0, 0, 2, 1, "21")).trailer(false).build(), {pic({"21"})}},
      {"two images", screen(2, 1).add(at(0, 0, 2, 1, "21")).add(at(0, 0, 1, 1, "3")).trailer(false).build(),
       {pic({"21"}), pic({"31"})}},
      {"cut inside an extension after the last image",
       screen(2, 1).add(at(0, 0, 2, 1, "21")).raw({0x21, 0xFE, 10, 'a', 'b'}).trailer(false).build(), {pic({"21"})}},
  });
}

// A field read at the end of the file is not taken as data. An Image
// Descriptor that the file ends inside ends the file as a Trailer would,
// wherever it is cut: no frame for it and no colour table read. A colour
// table cut short changes only the entries it holds whole.
TEST_F(Loader, FileEndsInsideADescriptorOrAColourTable) {
  image third = at(0, 0, 3, 2, "333 333");
  third.local_colours = colours({9, 9});
  const bytes with_third = small_animation_blocks().add(third).build();
  const std::size_t separator = small_animation().size() - 1;  // where the Trailer was
  ASSERT_EQ(with_third[separator], 0x2C);
  auto cut = [&](std::size_t n) { return bytes(with_third.begin(), with_third.begin() + static_cast<std::ptrdiff_t>(n)); };

  // After the separator and after each of the descriptor's first 8 bytes:
  // its packed byte, whose table flag is set, is never there.
  std::vector<load_case> cases;
  for (std::size_t n = separator + 1; n < separator + 10; ++n) {
    cases.push_back({"cut after " + std::to_string(n) + " bytes", cut(n),
                     {pic({"012", "12#"}), pic({"###", "#30"})}, std::vector<int>{5, 7}});
  }
  check(cases);

  PALETTE pal;
  for (RGB& e : pal) e = RGB{1, 2, 3, 0};
  gif_ptr b = load(cut(separator + 9), pal);
  EXPECT_EQ(gif_frame_count(b.get()), 2);
  const auto four = colours(4);
  for (int i = 0; i < PAL_SIZE; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(pal[i].r, i < 4 ? four[static_cast<std::size_t>(i)].r / 4 : 1);  // the global table only
  }

  // A global table of 4 entries that the file ends inside its third entry:
  // entries 0 and 1 are read, 2 and 3 keep the caller's values.
  bytes table_cut = screen(1, 1).build();
  table_cut.resize(13 + 3 * 2 + 2);
  for (RGB& e : pal) e = RGB{1, 2, 3, 0};
  EXPECT_EQ(load(table_cut, pal), nullptr);
  for (int i = 0; i < PAL_SIZE; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    const rgb want = i < 2 ? rgb{static_cast<std::uint8_t>(four[static_cast<std::size_t>(i)].r / 4),
                                 static_cast<std::uint8_t>(four[static_cast<std::size_t>(i)].g / 4),
                                 static_cast<std::uint8_t>(four[static_cast<std::size_t>(i)].b / 4)}
                           : rgb{1, 2, 3};
    EXPECT_EQ(pal[i].r, want.r);
    EXPECT_EQ(pal[i].g, want.g);
    EXPECT_EQ(pal[i].b, want.b);
  }
}

// Bytes between blocks that begin no block are passed over; 0x21, 0x2C and
// 0x3B begin blocks wherever the reader meets them.
TEST_F(Loader, StrayBytesBetweenBlocks) {
  image with_leftovers(0, 0, 2, 1, "");
  with_leftovers.min_code_size = 2;
  // clear, 1, 2, end, then bytes left in the image's data after its end code.
  bytes lzw = gif_test::pack_codes({4, 1, 2, 5}, 2);
  lzw.insert(lzw.end(), {0x00, 0x7F, 0x01});
  with_leftovers.raw_data = gif_test::sub_blocks(lzw);

  // An Image Descriptor written byte by byte: (1, 0), 1x1, pixel 3.
  bytes stray_image{0x07, 0x2C, 1, 0, 0, 0, 1, 0, 1, 0, 0, 2};
  bytes pixel_3 = gif_test::sub_blocks(gif_test::pack_codes({4, 3, 5}, 2));
  stray_image.insert(stray_image.end(), pixel_3.begin(), pixel_3.end());

  check({
      {"zeros and junk between blocks",
       screen(2, 1).raw({0, 0, 0x55, 0xFF}).add(at(0, 0, 2, 1, "12")).raw({0, 9, 0xAA}).add(at(0, 0, 1, 1, "3")).build(),
       {pic({"12"}), pic({"32"})},
       std::vector<int>{0, 0}},
      {"bytes left in an image's data after its end code",
       screen(2, 1).add(with_leftovers).add(at(1, 0, 1, 1, "3")).build(),
       {pic({"12"}), pic({"13"})},
       std::vector<int>{0, 0}},
      {"a stray 0x21 begins an extension",
       screen(2, 1).add(at(0, 0, 2, 1, "12")).raw({0x07, 0x21, 0xF9, 4, 0, 42, 0, 0, 0}).add(at(0, 0, 1, 1, "3")).build(),
       {pic({"12"}), pic({"32"})},
       std::vector<int>{0, 42}},
      {"a stray 0x2C begins an image",
       screen(2, 1).add(at(0, 0, 2, 1, "12")).raw(stray_image).build(),
       {pic({"12"}), pic({"13"})},
       std::vector<int>{0, 0}},
      {"a stray 0x3B ends the file",
       screen(2, 1).add(at(0, 0, 2, 1, "12")).raw({0x07, 0x3B}).add(at(0, 0, 1, 1, "3")).build(),
       {pic({"12"})},
       std::vector<int>{}},
  });
}

// A local table is its image's own: indices beyond it are black (colour 0
// of the fixture palette), and the image after, without one, is drawn
// through the global table.
TEST_F(Loader, LocalColourTableIsTheImagesOwn) {
  image first = at(0, 0, 4, 1, "0123");
  first.local_colours = colours({8, 9});
  gif_ptr b = load(screen(4, 1).add(first).add(at(0, 0, 4, 1, "3210")).build());
  EXPECT_EQ(frame_pictures(b.get()), (std::vector<std::string>{pic({"8900"}), pic({"3210"})}));
}

TEST_F(Loader, Delays) {
  bytes file = screen(1, 1)
                   .add(at(0, 0, 1, 1, "1"))  // before any control block: 0
                   .gce(10)
                   .add(at(0, 0, 1, 1, "1"))
                   .add(at(0, 0, 1, 1, "1"))  // a control block is the next image's only: 0
                   .gce(0)
                   .add(at(0, 0, 1, 1, "1"))
                   .add(at(0, 0, 1, 1, "1"))
                   .gce(65535)
                   .add(at(0, 0, 1, 1, "1"))
                   .build();
  gif_ptr b = load(file);
  EXPECT_EQ(frame_delays(b.get()), (std::vector<int>{0, 10, 0, 0, 0, 65535}));
}

// The looping application extension gives the loop count that
// gif_loop_count() reports, whichever loader reads it; the frames and
// delays are those of the same file without it, and the reader goes on at
// the right byte after it.
TEST_F(Loader, LoopCount) {
  using blocks = std::function<void(gif_writer&)>;
  // Two images; `before` adds blocks ahead of them, `after` behind them.
  auto two_images = [](const blocks& before, const blocks& after = nullptr) {
    gif_writer g = screen(2, 1);
    if (before) before(g);
    g.gce(4).add(at(0, 0, 2, 1, "01")).gce(6).add(at(0, 0, 2, 1, "12"));
    if (after) after(g);
    return g.build();
  };
  auto loop_block = [](std::string_view id, std::vector<bytes> sub_blocks) {
    return [=](gif_writer& g) { g.application(id, sub_blocks); };
  };
  // A file that ends inside its last extension, `cut` bytes before the
  // extension's terminator would end it.
  auto cut_short = [&](const blocks& last, std::size_t cut) {
    bytes file = two_images(nullptr, [&](gif_writer& g) {
      last(g);
      g.trailer(false);
    });
    file.resize(file.size() - cut);
    return file;
  };

  const struct {
    const char* name;
    bytes file;
    int loops;
  } cases[] = {
      {"no extension", two_images(nullptr), -1},
      {"0: for ever", two_images([](gif_writer& g) { g.netscape_loop(0); }), 0},
      {"1", two_images([](gif_writer& g) { g.netscape_loop(1); }), 1},
      {"65535", two_images([](gif_writer& g) { g.netscape_loop(65535); }), 65535},
      {"the other identifier", two_images(loop_block("ANIMEXTS1.0", {{1, 9, 0}})), 9},
      {"another application", two_images(loop_block("OTHERAPP1.0", {{1, 9, 0}})), -1},
      {"identifier block of 10 bytes", two_images(loop_block("NETSCAPE2.", {{1, 9, 0}})), -1},
      {"identifier block of 12 bytes", two_images(loop_block("NETSCAPE2.0 ", {{1, 9, 0}})), -1},
      {"sub-block of 5 bytes", two_images(loop_block("NETSCAPE2.0", {{1, 9, 1, 7, 7}})), 265},
      {"sub-block of 2 bytes", two_images(loop_block("NETSCAPE2.0", {{1, 9}})), -1},
      {"sub-block of 1 byte", two_images(loop_block("NETSCAPE2.0", {{1}})), -1},
      {"sub-block id 3", two_images(loop_block("NETSCAPE2.0", {{3, 9, 0}})), -1},
      {"buffering sub-block, then the count",
       two_images(loop_block("NETSCAPE2.0", {{2, 0, 16, 0, 0}, {1, 9, 0}})), 9},
      {"no data sub-block", two_images(loop_block("NETSCAPE2.0", {})), -1},
      {"two extensions: the first counts", two_images([](gif_writer& g) { g.netscape_loop(3).netscape_loop(7); }),
       3},
      {"after the images", two_images(nullptr, [](gif_writer& g) { g.netscape_loop(5); }), 5},
      {"one without a count, then one after the images",
       two_images(loop_block("NETSCAPE2.0", {{1, 9}}), [](gif_writer& g) { g.netscape_loop(5); }), 5},
      {"cut inside the count", cut_short([](gif_writer& g) { g.netscape_loop(300); }, 2), -1},
      {"cut after the count", cut_short([](gif_writer& g) { g.netscape_loop(300); }, 1), 300},
      {"cut inside the identifier", cut_short([](gif_writer& g) { g.netscape_loop(300); }, 10), -1},
  };
  for (const auto& c : cases) {
    for (auto [loader_name, load_file] : loaders) {
      SCOPED_TRACE(std::string(c.name) + ", " + loader_name);
      gif_ptr b = load_file(c.file, nullptr);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(gif_loop_count(b.get()), c.loops);
      EXPECT_EQ(frame_pictures(b.get()), (std::vector<std::string>{pic({"01"}), pic({"12"})}));
      EXPECT_EQ(frame_delays(b.get()), (std::vector<int>{4, 6}));
      EXPECT_EQ(gif_current_frame(b.get()), 0);
    }
  }

  // Only an animated bitmap has a loop count and a current frame: not a
  // GIF of one image with the extension, not a frame copy, not null.
  gif_ptr still = load(screen(2, 1).netscape_loop(0).add(at(0, 0, 2, 1, "01")).build());
  gif_ptr animation = load(two_images([](gif_writer& g) { g.netscape_loop(0); }));
  gif_ptr copy(gif_copy_frame(animation.get(), 1));
  ASSERT_NE(still, nullptr);
  ASSERT_NE(copy, nullptr);
  for (BITMAP* other : {still.get(), copy.get(), static_cast<BITMAP*>(nullptr)}) {
    EXPECT_EQ(gif_loop_count(other), -1);
    EXPECT_EQ(gif_current_frame(other), -1);
  }
}

// Disposal happens after an image was shown, on its rectangle, by its own
// method: 2 clears it to transparent (magic pink), 3 puts back what it held
// before the image (4 is taken for 3, as browsers take it), any other
// method leaves it. The third image shows what the second one's method
// left.
TEST_F(Loader, Disposal) {
  std::vector<load_case> cases;
  for (int method = 0; method < 8; ++method) {
    std::string third = method == 2 ? pic({"2111", "1##1", "1##1"})
                        : method == 3 || method == 4 ? pic({"2111", "1111", "1111"})
                                                     : pic({"2111", "1211", "1121"});
    cases.push_back({"disposal " + std::to_string(method),
                     screen(4, 3)
                         .add(at(0, 0, 4, 3, "1111 1111 1111"))
                         .gce(0, 3, method)
                         .add(at(1, 1, 2, 2, "23 32"))
                         .add(at(0, 0, 1, 1, "2"))
                         .build(),
                     {pic({"1111", "1111", "1111"}), pic({"1111", "1211", "1121"}), third}});
  }
  cases.push_back({"disposal 1 on every frame composes",
                   screen(3, 1)
                       .gce(0, -1, 1)
                       .add(at(0, 0, 1, 1, "1"))
                       .gce(0, -1, 1)
                       .add(at(1, 0, 1, 1, "2"))
                       .gce(0, -1, 1)
                       .add(at(2, 0, 1, 1, "3"))
                       .build(),
                   {pic({"1##"}), pic({"12#"}), pic({"123"})}});
  cases.push_back({"an image without a control block of its own has no transparency and no disposal",
                   screen(3, 1)
                       .add(at(0, 0, 3, 1, "111"))
                       .gce(0, 2, 2)
                       .add(at(0, 0, 1, 1, "2"))
                       .add(at(2, 0, 1, 1, "2"))
                       .add(at(1, 0, 1, 1, "3"))
                       .build(),
                   {pic({"111"}), pic({"111"}), pic({"#12"}), pic({"#32"})}});
  cases.push_back({"1x1 image at (0,0) with disposal 2, surplus pixels clipped",
                   screen(3, 2).add(at(0, 0, 3, 2, "111 111")).gce(0, 2, 2).add(at(0, 0, 1, 1, "2222"))
                       .add(at(2, 1, 1, 1, "3")).build(),
                   {pic({"111", "111"}), pic({"111", "111"}), pic({"#11", "113"})}});
  cases.push_back({"1x1 screen with disposal 2",
                   screen(1, 1).add(at(0, 0, 1, 1, "1")).gce(0, 2, 2).add(at(0, 0, 1, 1, "2")).gce(0, 2)
                       .add(at(0, 0, 1, 1, "2")).build(),
                   {pic({"1"}), pic({"1"}), pic({"#"})}});
  cases.push_back({"disposal 3 on the first image puts back the empty canvas",
                   screen(2, 1).gce(0, -1, 3).add(at(0, 0, 2, 1, "12")).add(at(1, 0, 1, 1, "3")).build(),
                   {pic({"12"}), pic({"#3"})}});
  cases.push_back({"disposal 3 twice in a row, each putting back its own rectangle",
                   screen(3, 1)
                       .add(at(0, 0, 3, 1, "111"))
                       .gce(0, -1, 3)
                       .add(at(0, 0, 2, 1, "22"))
                       .gce(0, -1, 3)
                       .add(at(1, 0, 2, 1, "33"))
                       .add(at(0, 0, 1, 1, "0"))
                       .build(),
                   {pic({"111"}), pic({"221"}), pic({"133"}), pic({"011"})}});
  cases.push_back({"disposal 2 of an image cut short clears its whole rectangle",
                   screen(2, 2)
                       .add(at(0, 0, 2, 2, "11 11"))
                       .gce(0, -1, 2)
                       .add(at(0, 0, 2, 2, "2"))
                       .add(at(0, 0, 1, 1, "3"))
                       .build(),
                   {pic({"11", "11"}), pic({"21", "11"}), pic({"3#", "##"})}});
  check(cases);
}

// Every frame has the logical screen's size; images are cut at its edges,
// pixels beyond an image's rectangle are dropped, and an image that misses
// the screen or has no area neither draws nor disposes of anything; one
// partly outside disposes of its part on the screen. Canvas that no image
// covered is transparent.
TEST_F(Loader, ImagesCutAtTheScreen) {
  auto over_full = [](image img, int method) {
    return screen(3, 2).add(at(0, 0, 3, 2, "111 111")).gce(0, 3, method).add(img).add(at(0, 0, 1, 1, "2")).build();
  };
  const std::vector<std::string> unchanged{pic({"111", "111"}), pic({"111", "111"}), pic({"211", "111"})};
  std::vector<load_case> cases{
      {"image larger than the screen", screen(3, 2).add(at(0, 0, 5, 3, "12312 23123 31231")).build(),
       {pic({"123", "231"})}},
      {"surplus pixels beyond the image are dropped", screen(3, 2).add(at(0, 0, 2, 1, "12312")).build(),
       {pic({"12#", "###"})}},
      {"surplus pixels dropped with disposal 2", screen(3, 2).gce(0, -1, 2).add(at(0, 0, 2, 1, "12312")).build(),
       {pic({"12#", "###"})}},
      {"image partly outside", screen(3, 2).add(at(2, 1, 2, 2, "12 31")).build(), {pic({"###", "##1"})}},
      {"image partly outside, disposal 2", over_full(at(2, 1, 2, 2, "22 22"), 2),
       {pic({"111", "111"}), pic({"111", "112"}), pic({"211", "11#"})}},
      {"image partly outside, disposal 3", over_full(at(2, 1, 2, 2, "22 22"), 3),
       {pic({"111", "111"}), pic({"111", "112"}), pic({"211", "111"})}},
  };
  for (int method : {2, 3}) {
    const std::string m = ", disposal " + std::to_string(method);
    cases.push_back({"image right of the screen" + m, over_full(at(3, 0, 2, 2, "22 22"), method), unchanged});
    cases.push_back({"image below the screen" + m, over_full(at(0, 2, 2, 2, "22 22"), method), unchanged});
    cases.push_back({"image far outside" + m, over_full(at(65000, 65000, 535, 535, "22 22"), method), unchanged});
    cases.push_back({"image of no width" + m, over_full(at(0, 0, 0, 2, "22"), method), unchanged});
    cases.push_back({"image of no height" + m, over_full(at(1, 1, 2, 0, "22"), method), unchanged});
    cases.push_back({"image of no width at the last column" + m, over_full(at(2, 0, 0, 2, "22"), method), unchanged});
  }
  check(cases);
}

// Each image is drawn with its own transparent index: a change of index, or
// transparency that comes or goes, never repaints what earlier images drew.
TEST_F(Loader, TransparencyIsEachImagesOwn) {
  check({
      {"indices that change repaint nothing",
       screen(3, 1)
           .add(at(0, 0, 3, 1, "012"))
           .gce(0, 2)
           .add(at(2, 0, 1, 1, "2"))
           .gce(0, 1)
           .add(at(1, 0, 1, 1, "1"))
           .gce(0, -1)
           .add(at(0, 0, 1, 1, "0"))
           .gce(0, 1)
           .add(at(2, 0, 1, 1, "1"))
           .build(),
       {pic({"012"}), pic({"012"}), pic({"012"}), pic({"012"}), pic({"012"})}},
      {"T = 0, then another T",
       screen(3, 1)
           .add(at(0, 0, 3, 1, "012"))
           .gce(0, 0)
           .add(at(1, 0, 1, 1, "0"))
           .gce(0, -1)
           .gce(0, 3)
           .add(at(2, 0, 2, 1, "30"))
           .build(),
       {pic({"012"}), pic({"012"}), pic({"012"})}},
      {"canvas no image covered stays transparent",
       screen(4, 1).add(at(0, 0, 2, 1, "01")).gce(0, 3).add(at(3, 0, 1, 1, "3")).build(),
       {pic({"01##"}), pic({"01##"})}},
      {"transparency on the first image",
       screen(3, 1).gce(0, 2).add(at(0, 0, 3, 1, "012")).build(),
       {pic({"01#"})}},
      {"the last of several control blocks before an image",
       screen(2, 1).gce(0, 2).add(at(0, 0, 2, 1, "12")).gce(0, -1).gce(0, 3).add(at(0, 0, 2, 1, "30")).build(),
       {pic({"1#"}), pic({"10"})}},
      {"disposed canvas stays transparent under a later image's transparency",
       screen(3, 1)
           .gce(0, 2, 2)
           .add(at(0, 0, 3, 1, "111"))
           .add(at(0, 0, 1, 1, "2"))
           .gce(0, 3)
           .add(at(1, 0, 2, 1, "32"))
           .build(),
       {pic({"111"}), pic({"2##"}), pic({"2#2"})}},
  });
}

// In truecolour frames a transparent pixel is exactly magic pink and the
// file's colour 0 keeps its own colour (here colour 5 of the fixture
// palette), at every depth.
TEST_F(Loader, TransparentPixelsAreMagicPink) {
  bytes file = gif_writer()
                   .screen(4, 1)
                   .global_colours(colours({5, 1, 2, 3}))
                   .gce(0, 2)
                   .add(at(0, 0, 3, 1, "012"))
                   .build();
  for (int depth : {15, 16, 24, 32}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    set_color_depth(depth);
    gif_ptr b = load(file);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(bitmap_color_depth(b.get()), depth);
    EXPECT_EQ(picture(b.get()), pic({"51##"}));
    EXPECT_EQ(getpixel(b.get(), 2, 0), makecol_depth(depth, 255, 0, 255));
  }
}

// Frames at depth 8 (the current depth 8, or no conversion of 8-bit
// images) hold indices of one palette for the whole GIF, which the
// caller's palette gets, so that set_palette(pal) shows every frame's
// colours. One table and one transparent index T for every image: the
// file's own indices, with the file's colour 0 at T and magic pink at 0.
// Tables that differ: magic pink at 0, then the tables' colours in the
// order the file gives them, each once.
TEST_F(Loader, EightBitFrames) {
  bytes one_table = gif_writer()
                        .screen(4, 1)
                        .global_colours(colours({5, 1, 2, 3}))
                        .gce(0, 2)
                        .add(at(0, 0, 3, 1, "012"))
                        .gce(0, 2)
                        .add(at(3, 0, 1, 1, "3"))
                        .build();
  image local = at(2, 0, 2, 1, "01");
  local.local_colours = colours({7, 8});
  bytes two_tables =
      gif_writer().screen(4, 1).global_colours(colours({5, 1, 2, 3})).add(at(0, 0, 3, 1, "012")).add(local).build();
  const auto c = colours({5, 1, 2, 3, 0, 7, 8});
  const rgb pink{252, 0, 252};
  for (bool by_depth : {true, false}) {
    SCOPED_TRACE(by_depth ? "set_color_depth(8)" : "set_color_conversion(COLORCONV_NONE)");
    if (by_depth) {
      set_color_depth(8);
    } else {
      set_color_depth(16);
      set_color_conversion(COLORCONV_NONE);
    }
    struct eight_bit_case {
      const char* name;
      const bytes& file;
      std::vector<std::string> frames;
      std::vector<rgb> palette;
    };
    const eight_bit_case cases[] = {
        {"one table", one_table, {pic({"2100"}), pic({"2103"})}, {pink, c[1], c[0], c[3]}},
        {"two tables", two_tables, {pic({"1230"}), pic({"1267"})}, {pink, c[0], c[1], c[2], c[3], c[4], c[5], c[6]}},
    };
    for (const auto& k : cases) {
      SCOPED_TRACE(k.name);
      PALETTE pal;
      gif_ptr b = load(k.file, pal);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(frame_pictures(b.get()), k.frames);
      gif_ptr copy(gif_copy_frame(b.get(), 0));
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(bitmap_color_depth(copy.get()), 8);
      for (std::size_t i = 0; i < k.palette.size(); ++i) {
        EXPECT_EQ(pal[i].r, k.palette[i].r / 4) << i;
        EXPECT_EQ(pal[i].g, k.palette[i].g / 4) << i;
        EXPECT_EQ(pal[i].b, k.palette[i].b / 4) << i;
      }
    }
  }
}

// An image whose data holds, after its end code, a whole image with a
// local table of its own: a load counted by blocks sees one table where
// composing meets two, so its 8-bit frames must be planned again from an
// exact count. Every loader gives the frames and palette of the exact one.
TEST_F(Loader, EightBitFramesOfTablesHiddenFromTheBlockCount) {
  const std::vector<rgb> local = colours({7, 8});
  bytes hidden{0x2C, 1, 0, 0, 0, 1, 0, 1, 0, 0x80};  // at (1, 0), 1 x 1, a local table of two entries
  for (const rgb& c : local) hidden.insert(hidden.end(), {c.r, c.g, c.b});
  hidden.insert(hidden.end(), {2, 2, 0x4C, 0x01, 0});  // clear, 1, end; terminator
  bytes data = pack_codes({4, 1, 5}, 2);                // clear, 1, end
  data.insert(data.end(), hidden.begin(), hidden.end());
  image holder(0, 0, 1, 1, "");
  holder.min_code_size = 2;
  holder.raw_data = sub_blocks(data);
  const bytes file = gif_writer().screen(2, 1).global_colours(colours({5, 1, 2, 3})).add(holder).build();
  set_color_depth(8);
  PALETTE exact;
  gif_ptr want = load_from_packfile(file, exact);  // a packfile is always counted exactly
  ASSERT_NE(want, nullptr);
  ASSERT_EQ(gif_frame_count(want.get()), 2);
  for (auto [loader_name, load_file] : loaders) {
    SCOPED_TRACE(loader_name);
    PALETTE pal;
    gif_ptr b = load_file(file, pal);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(frame_pictures(b.get()), frame_pictures(want.get()));
    EXPECT_EQ(std::memcmp(pal, exact, sizeof(PALETTE)), 0);
  }
  // The hidden image's colour 1, not the global table's.
  gif_ptr copy(gif_copy_frame(want.get(), 1));
  ASSERT_NE(copy, nullptr);
  const int v = getpixel(copy.get(), 1, 0);
  EXPECT_EQ(exact[v].r, local[1].r / 4);
  EXPECT_EQ(exact[v].g, local[1].g / 4);
  EXPECT_EQ(exact[v].b, local[1].b / 4);
}

// The caller's palette after a load: the global table overlaid by every
// local table met; entries no table reached and all filler bytes as the
// caller left them.
TEST_F(Loader, CallersPalette) {
  image second = at(0, 0, 2, 1, "01");
  second.local_colours = colours({8, 9});
  bytes file = screen(4, 1).add(at(0, 0, 4, 1, "0123")).gce(0, 1).add(second).build();

  PALETTE pal;
  for (RGB& e : pal) e = RGB{10, 20, 30, 77};
  gif_ptr b = load(file, pal);
  ASSERT_NE(b, nullptr);
  auto want = colours({8, 9, 2, 3});
  for (int i = 0; i < PAL_SIZE; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    if (i < 4) {
      EXPECT_EQ(pal[i].r, want[i].r / 4);
      EXPECT_EQ(pal[i].g, want[i].g / 4);
      EXPECT_EQ(pal[i].b, want[i].b / 4);
    } else {
      EXPECT_EQ(pal[i].r, 10);
      EXPECT_EQ(pal[i].g, 20);
      EXPECT_EQ(pal[i].b, 30);
    }
    EXPECT_EQ(pal[i].filler, 77);
  }

  // The same frames whether the palette comes from the caller or not.
  gif_ptr own = load(file);
  EXPECT_EQ(frame_pictures(own.get()), frame_pictures(b.get()));
  // Frame 2: its colour 0 is the local table's (colour 8), and its pixel of
  // transparent index 1 leaves frame 1's pixel there as it was.
  EXPECT_EQ(frame_pictures(own.get()), (std::vector<std::string>{pic({"0123"}), pic({"8123"})}));
}

// A pixel value beyond the colour table in force is black on every run,
// whatever an earlier load left in memory and whatever the caller's palette
// holds.
TEST_F(Loader, PixelBeyondTheTables) {
  bytes white = gif_writer().screen(2, 2).global_colours(std::vector<rgb>(256, rgb{255, 255, 255}))
                    .add(at(0, 0, 2, 2, "0000")).build();
  bytes small = screen(3, 1, 2).add(at(0, 0, 3, 1, "013")).build();
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    gif_ptr w = load(white);
    EXPECT_NE(w, nullptr);
    w.reset();
    gif_ptr b = load(small);
    EXPECT_EQ(picture(b.get()), pic({"010"}));
  }
  PALETTE pal;
  auto five = colours({5}).front();
  for (RGB& e : pal) e = RGB{static_cast<unsigned char>(five.r / 4), static_cast<unsigned char>(five.g / 4),
                            static_cast<unsigned char>(five.b / 4), 0};
  gif_ptr b = load(small, pal);
  EXPECT_EQ(picture(b.get()), pic({"010"}));
}

TEST_F(Loader, LoadBitmapGifTwice) {
  gif_test::temp_file still(screen(2, 1).add(at(0, 0, 2, 1, "12")).build());
  gif_test::temp_file anim(small_animation());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    gif_ptr a(load_bitmap_gif(still.path(), nullptr));
    EXPECT_EQ(gif_frame_count(a.get()), -1);
    EXPECT_EQ(picture(a.get()), pic({"12"}));
    gif_ptr b(load_bitmap_gif(anim.path(), nullptr));
    EXPECT_EQ(gif_frame_count(b.get()), 2);
  }
  // Registered with Allegro's own loader.
  gif_ptr c(load_bitmap(still.path(), nullptr));
  EXPECT_EQ(picture(c.get()), pic({"12"}));
}

TEST_F(Loader, MoreThan4096Images) {
  constexpr int count = 4096 + 4;
  gif_writer g = screen(1, 1);
  std::vector<int> want;
  for (int i = 0; i < count; ++i) {
    g.gce(static_cast<std::uint16_t>(i % 100));
    g.add(at(0, 0, 1, 1, i % 2 ? "1" : "2"));
    want.push_back(i % 100);
  }
  gif_ptr b = load(g.build());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(gif_frame_count(b.get()), count);
  EXPECT_EQ(frame_delays(b.get()), want);
  gif_ptr last(gif_copy_frame(b.get(), count - 1));
  EXPECT_EQ(picture(last.get()), pic({"1"}));
}

// A file several times the size of the reader's input buffer: a long
// comment, then images whose data crosses the buffer's edges.
TEST_F(Loader, FilesLongerThanTheInputBuffer) {
  auto px = gif_test::pattern_pixels(300, 200, 62, 5, gif_test::pattern::noise);
  bytes file = screen(300, 200, 62)
                   .comment(std::string(70000, 'c'))
                   .gce(12)
                   .add(image(300, 200, px))
                   .comment(std::string(70000, 'd'))
                   .add(at(0, 0, 2, 1, "ab"))
                   .build();
  ASSERT_GT(file.size(), 3 * gif_test::bytes::size_type{65536});
  const std::string first = gif_test::canvas_string(px, 300, 200);
  px[0] = 10;
  px[1] = 11;
  check({{"long file", file, {first, gif_test::canvas_string(px, 300, 200)}, std::vector<int>{12, 0}}});
}

// A sweep over a small animation: cut at every length, and every byte set
// to 0, 255 and its inverse. Each load gives null or a well-formed result,
// and is destroyed cleanly (the sanitizer build checks memory and leaks).
TEST_F(Loader, TruncationAndByteSweep) {
  const bytes full = small_animation();
  ASSERT_LT(full.size(), 100u);
  int fds = open_fds();
  for (std::size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE("first " + std::to_string(n) + " bytes");
    expect_the_same_from_every_loader(bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
  }
  for (std::size_t i = 0; i < full.size(); ++i) {
    for (int v : {0, 255, static_cast<int>(~full[i] & 0xFF)}) {
      SCOPED_TRACE("byte " + std::to_string(i) + " = " + std::to_string(v));
      bytes file = full;
      file[i] = static_cast<std::uint8_t>(v);
      expect_the_same_from_every_loader(file);
    }
  }
  EXPECT_EQ(open_fds(), fds);
}

// The kinds that need a graphics mode refuse without one.
TEST_F(Loader, VideoAndSystemBitmapsNeedAGraphicsMode) {
  gif_test::temp_file f(small_animation());
  EXPECT_EQ(load_gif_video(f.path(), nullptr), nullptr);
  EXPECT_EQ(load_gif_system(f.path(), nullptr), nullptr);
  EXPECT_EQ(gifanim::load_gif_ex(f.path(), nullptr, 3), nullptr);
}

}  // namespace
