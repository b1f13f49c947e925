// fixtures5.cpp: the fixtures, built with the fixture writer.
#include "fixtures5.h"

#include <algorithm>
#include <cstring>

#include "gifanim5.h"

namespace gif5_test {

using gif_test::gif_writer;
using gif_test::image;
using gif_test::rgb;

// Built once, on the first call, as 16 distinct colours; it is every fixture's global table except
// the noise fixture's, which has 256.
const std::vector<rgb>& palette() {
  static const std::vector<rgb> colours = gif_test::distinct_palette(16);
  return colours;
}

namespace {

// Local indices 0..3 are the palette's 8..11, so a local-table pixel '1' reads the same colour as
// global '9'.
std::vector<rgb> local_table() {
  const auto& all = palette();
  return {all[8], all[9], all[10], all[11]};
}

// Packs red into the low byte, then green and blue, with alpha 255 on top. For example, r=0x12,
// g=0x34, b=0x56 gives 0xFF563412, which is ABGR_8888_LE read as a little-endian word.
std::uint32_t value(const rgb& c) {
  return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | 0xFF000000u;
}

gif_writer screen(int w, int h) {
  gif_writer g;
  g.screen(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)).global_colours(palette());
  return g;
}

}  // namespace

// '.' gives 0, fully transparent black. Any other character is looked up by index with at(), so an
// index past the chosen table throws std::out_of_range rather than reading past its end.
std::uint32_t pixel_of(char c, bool local) {
  if (c == '.') return 0;
  const int i = gif_test::char_index(c);
  return local ? value(local_table().at(static_cast<std::size_t>(i))) : value(palette().at(static_cast<std::size_t>(i)));
}

std::vector<std::uint32_t> pixels_of(const std::string& picture, bool local) {
  std::vector<std::uint32_t> out;
  for (char c : picture) out.push_back(pixel_of(c, local));
  return out;
}

// Rebuilt on every call. The tests pick fixtures by position (0 is transparency, 2 is disposal_3),
// so reordering this list breaks them.
std::vector<fixture> fixtures() {
  std::vector<fixture> all;
  {
    // Index 2 transparent; a pixel no image covers is transparent too.
    fixture f{"transparency", {}, 4, 3, {"01.3" "1.30" "...."}, {7}, -1};
    // The image covers only the top two of three rows, so the bottom row is "....". Index 2 in the
    // data shows as '.'.
    f.gif = screen(4, 3).gce(7, 2).add(image(0, 0, 4, 2, "0123 1230")).build();
    all.push_back(f);
  }
  {
    // Frame 0 disposed of by method 2: its area becomes transparent.
    fixture f{"disposal_2", {}, 4, 2, {"1111" "1111", ".33." "...."}, {5, 6}, -1};
    // Each braced GCE reads as delay, transparent index (-1 for none) and disposal method,
    // matching the delays {5, 6} and the disposal this fixture names.
    f.gif = screen(4, 2)
                .gce({5, -1, 2})
                .add(image(0, 0, 4, 2, "1111 1111"))
                .gce(6)
                .add(image(1, 0, 2, 1, "33"))
                .build();
    all.push_back(f);
  }
  {
    // Frame 1 disposed of by method 3: frame 2 is drawn on frame 0.
    fixture f{"disposal_3", {}, 4, 2, {"1111" "1111", "2211" "1111", "1111" "1114"}, {0, 1, 2}, 0};
    // The frame drawn under disposal 3 is undone before frame 2 is drawn, so frame 2 is frame 0
    // with a '4' at (3,1), and the "22" is gone.
    f.gif = screen(4, 2)
                .netscape_loop(0)
                .gce({0, -1, 1})
                .add(image(0, 0, 4, 2, "1111 1111"))
                .gce({1, -1, 3})
                .add(image(0, 0, 2, 1, "22"))
                .gce(2)
                .add(image(3, 1, 1, 1, "4"))
                .build();
    all.push_back(f);
  }
  {
    // Rows stored in interlaced order come out in picture order.
    const std::string rows = "0123456789abcdef";
    std::string picture;
    // Each row is one index repeated twice ("00", "11" … "ff"), so a row put in the wrong place
    // shows as a wrong colour.
    for (char c : rows) picture += std::string(2, c);
    fixture f{"interlace", {}, 2, 16, {picture}, {0}, -1};
    image img(0, 0, 2, 16, picture);
    img.interlaced = true;
    f.gif = screen(2, 16).add(img).build();
    all.push_back(f);
  }
  {
    // The second image has a local table; the third goes back to the
    // global one. Frame 1's pixels are local colours, written here in
    // global characters 8..b.
    fixture f{"local_tables", {}, 2, 1, {"12", "89", "8c"}, {0, 0, 0}, 3};
    // The local data "01" names local colours 0 and 1, which are palette 8 and 9, hence the
    // expected "89". The third image then paints 'c' over x=1.
    image local(0, 0, 2, 1, "01");
    local.local_colours = local_table();
    f.gif = screen(2, 1)
                .netscape_loop(3)
                .add(image(0, 0, 2, 1, "12"))
                .add(local)
                .add(image(1, 0, 1, 1, "c"))
                .build();
    all.push_back(f);
  }
  {
    // Cut inside the data of its second image: the first frame whole.
    fixture f{"cut", {}, 8, 8, {}, {}, -1};
    gif_writer g = screen(8, 8).gce(4).add(image(0, 0, 8, 8, gif_test::pattern_pixels(8, 8, 16, 1, gif_test::pattern::noise)));
    g.gce(4).add(image(0, 0, 8, 8, gif_test::pattern_pixels(8, 8, 16, 2, gif_test::pattern::noise)));
    // The whole file's length is measured first, so cutting 12 bytes lands inside the second
    // image's data.
    const std::size_t whole = g.build().size();
    f.gif = g.truncate(whole - 12).build();
    all.push_back(f);
  }
  {
    // Larger, many colours: the comparison with the Allegro 4 library.
    fixture f{"noise", {}, 40, 30, {}, {}, -1};
    gif_writer g;
    g.screen(40, 30).global_colours(gif_test::distinct_palette(256));
    for (unsigned i = 0; i < 3; ++i) {
      // For i=2 this is delay 6, transparent index 80 and disposal 2, with a 30×20 image at
      // (10,6); that image ends at x=39 and y=25, inside the 40×30 screen.
      g.gce({static_cast<std::uint16_t>(i * 3), static_cast<int>(i * 40), static_cast<int>(i)});
      g.add(image(static_cast<std::uint16_t>(i * 5), static_cast<std::uint16_t>(i * 3), 30, 20,
                  gif_test::pattern_pixels(30, 20, 256, i, gif_test::pattern::shapes)));
    }
    f.gif = g.build();
    all.push_back(f);
  }
  return all;
}

std::vector<std::uint32_t> pixels_of(ALLEGRO_BITMAP* bitmap) {
  const int w = al_get_bitmap_width(bitmap);
  const int h = al_get_bitmap_height(bitmap);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
  // Locking in ABGR_8888_LE makes Allegro convert from any bitmap format. If the lock fails, the
  // result is empty, which never equals a fixture's pixels.
  ALLEGRO_LOCKED_REGION* r = al_lock_bitmap(bitmap, ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, ALLEGRO_LOCK_READONLY);
  if (!r) return {};
  for (int y = 0; y < h; ++y) {
    // Rows are copied one at a time, w*4 bytes each, because the pitch can differ from the row's
    // width.
    std::memcpy(&out[static_cast<std::size_t>(y) * w], static_cast<const char*>(r->data) + y * r->pitch,
                static_cast<std::size_t>(w) * 4);
  }
  al_unlock_bitmap(bitmap);
  return out;
}

namespace {

one_way_stream& stream_of(ALLEGRO_FILE* f) { return *static_cast<one_way_stream*>(al_get_file_userdata(f)); }

size_t one_way_read(ALLEGRO_FILE* f, void* into, size_t n) {
  one_way_stream& s = stream_of(f);
  // Gives at most `piece` bytes. With 100 bytes, at=98 and 20 asked, it gives 2, so the reader
  // must loop over short reads.
  const std::size_t give = std::min({n, s.piece, s.data.size() - s.at});
  std::memcpy(into, s.data.data() + s.at, give);
  s.at += give;
  return give;
}
bool one_way_close(ALLEGRO_FILE*) { return true; }
size_t one_way_write(ALLEGRO_FILE*, const void*, size_t) { return 0; }
bool one_way_flush(ALLEGRO_FILE*) { return true; }
int64_t one_way_tell(ALLEGRO_FILE*) { return -1; }
bool one_way_seek(ALLEGRO_FILE*, int64_t, int) { return false; }
bool one_way_eof(ALLEGRO_FILE* f) { return stream_of(f).at == stream_of(f).data.size(); }
int one_way_error(ALLEGRO_FILE*) { return 0; }
const char* one_way_errmsg(ALLEGRO_FILE*) { return ""; }
void one_way_clearerr(ALLEGRO_FILE*) {}
int one_way_ungetc(ALLEGRO_FILE*, int) { return -1; }
off_t one_way_size(ALLEGRO_FILE*) { return -1; }

// The fields follow ALLEGRO_FILE_INTERFACE's order. Opening is null because handles are made only
// by open_one_way, and closing frees nothing.
const ALLEGRO_FILE_INTERFACE one_way_interface = {
    nullptr,       one_way_close, one_way_read,    one_way_write,    one_way_flush,
    one_way_tell,  one_way_seek,  one_way_eof,     one_way_error,    one_way_errmsg,
    one_way_clearerr, one_way_ungetc, one_way_size,
};

}  // namespace

ALLEGRO_FILE* open_one_way(one_way_stream& stream) { return al_create_file_handle(&one_way_interface, &stream); }

// al_init must come first. Memory bitmaps let the add-on's tests run without a display.
bool start_allegro5() {
  if (!al_init()) return false;
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ANY);
  return al_init_gifanim_addon();
}

}  // namespace gif5_test
