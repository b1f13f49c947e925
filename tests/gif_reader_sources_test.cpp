// gif_reader_sources_test.cpp: what load_gif_pf and load_memory_gif do with
// their input beyond the frames (gif_reader_test compares the frames of
// every loader): where a packfile stands afterwards, how far it was read,
// a stream that ends early, bad arguments, and GIF objects of datafiles
// made with Allegro's dat tool.
//
// Allegro runs with the "none" system driver; frames are 16-bit.
#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gif_test_support.h"
#include "gif_writer.h"
#include "gifanim.h"

namespace {

using namespace gif_test;

class Sources : public ::testing::Test {
 protected:
  void SetUp() override {
    start_allegro_headless();
    set_color_depth(16);
  }
};

// Bytes in memory as a pack_fopen_vtable stream that records how it is
// read. After `shrink_after` reads it holds only its first `shrunk_to`
// bytes, as a file cut while it is read.
struct memory_stream {
  bytes data;
  std::size_t pos = 0;
  std::size_t furthest = 0;  // the end of the furthest byte read
  int reads = 0;
  int shrink_after = -1;
  std::size_t shrunk_to = 0;
  int reads_after_a_short_one = 0;
  bool short_read = false;

  std::size_t size() const {
    return shrink_after >= 0 && reads > shrink_after ? std::min(shrunk_to, data.size()) : data.size();
  }

  static memory_stream& of(void* p) { return *static_cast<memory_stream*>(p); }
  static int fclose(void*) { return 0; }
  static int getc(void* p) {
    unsigned char c;
    return fread(&c, 1, p) == 1 ? c : EOF;
  }
  static int ungetc(int, void*) { return EOF; }
  static long fread(void* into, long n, void* p) {
    memory_stream& s = of(p);
    if (s.short_read) ++s.reads_after_a_short_one;
    ++s.reads;
    const std::size_t end = s.size();
    const std::size_t got = s.pos < end ? std::min(static_cast<std::size_t>(n), end - s.pos) : 0;
    std::copy_n(s.data.begin() + static_cast<std::ptrdiff_t>(s.pos), got, static_cast<std::uint8_t*>(into));
    s.pos += got;
    s.furthest = std::max(s.furthest, s.pos);
    if (got < static_cast<std::size_t>(n)) s.short_read = true;
    return static_cast<long>(got);
  }
  static int putc(int, void*) { return EOF; }
  static long fwrite(const void*, long, void*) { return 0; }
  static int fseek(void* p, int offset) {
    memory_stream& s = of(p);
    s.pos = std::min(s.pos + static_cast<std::size_t>(offset), s.size());
    return 0;
  }
  static int feof(void* p) { return of(p).pos >= of(p).size(); }
  static int ferror(void*) { return 0; }
};

const PACKFILE_VTABLE memory_vtable = {
    memory_stream::fclose, memory_stream::getc,   memory_stream::ungetc,
    memory_stream::fread,  memory_stream::putc,   memory_stream::fwrite,
    memory_stream::fseek,  memory_stream::feof,   memory_stream::ferror,
};

bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const bytes tail{'t', 'a', 'i', 'l'};

bytes rest_of(PACKFILE* f) {
  bytes out;
  for (int c = pack_getc(f); c != EOF; c = pack_getc(f)) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

bytes two_frames() {
  return gif_writer()
      .screen(3, 2)
      .global_colours(colours(4))
      .netscape_loop(0)
      .gce(5, 3, 2)
      .add(at(0, 0, 3, 2, "012 123"))
      .comment("between")
      .gce(7, -1, 1)
      .add(at(1, 1, 2, 1, "30"))
      .build();
}
const std::vector<std::string> two_frames_pictures{pic({"012", "12#"}), pic({"###", "#30"})};

// A well-formed GIF read from a packfile leaves it right after its
// Trailer, having read no byte beyond it: a stream, a plain file, a chunk
// (stored and compressed). Two GIFs one after the other load in turn.
TEST_F(Sources, PackfileStandsRightAfterTheTrailer) {
  const bytes gif = two_frames();
  {
    SCOPED_TRACE("vtable stream, two GIFs and a tail");
    memory_stream s{gif + gif + tail};
    PACKFILE* f = pack_fopen_vtable(&memory_vtable, &s);
    ASSERT_NE(f, nullptr);
    gif_ptr a(load_gif_pf(f, nullptr));
    EXPECT_EQ(frame_pictures(a.get()), two_frames_pictures);
    EXPECT_EQ(s.furthest, gif.size());
    gif_ptr b(load_gif_pf(f, nullptr));
    EXPECT_EQ(frame_pictures(b.get()), two_frames_pictures);
    EXPECT_EQ(s.furthest, 2 * gif.size());
    EXPECT_EQ(rest_of(f), tail);
    pack_fclose(f);
  }
  {
    SCOPED_TRACE("plain file");
    temp_file file(gif + tail);
    PACKFILE* f = pack_fopen(file.path(), F_READ);
    ASSERT_NE(f, nullptr);
    gif_ptr a(load_gif_pf(f, nullptr));
    EXPECT_EQ(frame_pictures(a.get()), two_frames_pictures);
    EXPECT_FALSE(pack_feof(f));
    EXPECT_EQ(rest_of(f), tail);
    EXPECT_TRUE(pack_feof(f));
    pack_fclose(f);
  }
  for (int packed : {0, 1}) {
    SCOPED_TRACE(packed ? "compressed chunk" : "chunk");
    temp_file file(bytes{});
    PACKFILE* out = pack_fopen(file.path(), F_WRITE);
    ASSERT_NE(out, nullptr);
    pack_mputl(42, out);
    out = pack_fopen_chunk(out, packed);
    const bytes content = gif + tail;
    pack_fwrite(content.data(), static_cast<long>(content.size()), out);
    out = pack_fclose_chunk(out);
    pack_mputl(43, out);
    pack_fclose(out);

    PACKFILE* f = pack_fopen(file.path(), F_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pack_mgetl(f), 42);
    f = pack_fopen_chunk(f, 0);
    ASSERT_NE(f, nullptr);
    gif_ptr a(load_gif_pf(f, nullptr));
    EXPECT_EQ(frame_pictures(a.get()), two_frames_pictures);
    EXPECT_EQ(rest_of(f), tail);
    f = pack_fclose_chunk(f);
    EXPECT_EQ(pack_mgetl(f), 43);
    pack_fclose(f);
  }
}

// A GIF that is refused, by the frame memory limit or for a logical screen
// that no canvas can be made for, or that holds no image, still leaves the
// packfile right after its last byte, its Trailer, with nothing beyond
// taken: from a plain file, a vtable stream and a chunk alike.
TEST_F(Sources, RefusedGifLeavesThePackfileAfterIt) {
  const bytes many_frames = gif_writer()
                                .screen(64, 64)
                                .global_colours(colours(2))
                                .add(image(1, 1, "1"))
                                .add(image(1, 1, "1"))
                                .comment(std::string(100000, 'x'))
                                .add(image(1, 1, "1"))
                                .build();
  const struct {
    const char* name;
    bytes gif;
    std::size_t limit;
  } refusals[] = {
      {"frames past the memory limit", many_frames, 100},
      {"a screen of no area", gif_writer().screen(0, 0).global_colours(colours(2)).add(image(1, 1, "1")).build(), 0},
      {"a screen of too many pixels",
       gif_writer().screen(65535, 65535).global_colours(colours(2)).add(image(1, 1, "1")).add(image(1, 1, "1")).build(), 0},
      {"no image", gif_writer().screen(4, 4).global_colours(colours(2)).comment("none").build(), 0},
  };
  for (const auto& r : refusals) {
    gif_set_frame_memory_limit(r.limit);
    const bytes content = r.gif + tail;
    {
      SCOPED_TRACE(std::string(r.name) + ", plain file");
      temp_file file(content);
      PACKFILE* f = pack_fopen(file.path(), F_READ);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(load_gif_pf(f, nullptr), nullptr);
      EXPECT_EQ(rest_of(f), tail);
      pack_fclose(f);
    }
    {
      SCOPED_TRACE(std::string(r.name) + ", vtable stream");
      memory_stream s{content};
      PACKFILE* f = pack_fopen_vtable(&memory_vtable, &s);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(load_gif_pf(f, nullptr), nullptr);
      EXPECT_EQ(s.furthest, r.gif.size());
      EXPECT_EQ(rest_of(f), tail);
      pack_fclose(f);
    }
    {
      SCOPED_TRACE(std::string(r.name) + ", compressed chunk");
      temp_file file(bytes{});
      PACKFILE* out = pack_fopen(file.path(), F_WRITE);
      ASSERT_NE(out, nullptr);
      out = pack_fopen_chunk(out, 1);
      pack_fwrite(content.data(), static_cast<long>(content.size()), out);
      out = pack_fclose_chunk(out);
      pack_fclose(out);
      PACKFILE* f = pack_fopen(file.path(), F_READ);
      ASSERT_NE(f, nullptr);
      f = pack_fopen_chunk(f, 0);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(load_gif_pf(f, nullptr), nullptr);
      EXPECT_EQ(rest_of(f), tail);
      f = pack_fclose_chunk(f);
      pack_fclose(f);
    }
  }
  gif_set_frame_memory_limit(0);
}

// A read that gives less than it asked for ends the GIF there, as the end
// of the file does, even when the stream would give more to a later read;
// the loader then reads no more. The result is what that many bytes give.
TEST_F(Sources, AShortReadEndsTheInput) {
  auto px = pattern_pixels(200, 100, 62, 3, pattern::noise);
  const bytes gif =
      gif_writer().screen(200, 100).global_colours(colours(62)).add(image(200, 100, px)).add(at(0, 0, 2, 1, "ab")).build();
  for (std::size_t length : {std::size_t{6000}, gif.size() - 20}) {
    SCOPED_TRACE("cut to " + std::to_string(length));
    memory_stream s{gif};
    s.shrink_after = 2;  // the header and the colour table come whole
    s.shrunk_to = length;
    PACKFILE* f = pack_fopen_vtable(&memory_vtable, &s);
    ASSERT_NE(f, nullptr);
    gif_ptr b(load_gif_pf(f, nullptr));
    s.shrink_after = -1;  // the whole GIF again, for any further read
    gif_ptr want = load_from_memory(bytes(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(length)));
    ASSERT_NE(want, nullptr);
    EXPECT_EQ(frame_pictures(b.get()), frame_pictures(want.get()));
    EXPECT_EQ(s.reads_after_a_short_one, 0);
    pack_fclose(f);
  }
}

// A stream that cannot be read twice is counted too, from the bytes that
// the loader keeps: refused by the frame memory limit when its frames
// would pass it, loaded when they stay within it.
TEST_F(Sources, FrameMemoryLimitOnAStream) {
  auto file_with = [](int images) {
    gif_writer w;
    w.screen(64, 64).global_colours(colours(2));
    for (int i = 0; i < images; ++i) w.add(image(1, 1, "1"));
    return w.build();
  };
  gif_set_frame_memory_limit(3 * 64 * 64 * 2);  // three 16-bit frames
  for (int images : {3, 4}) {
    SCOPED_TRACE(std::to_string(images) + " images");
    memory_stream s{file_with(images)};
    PACKFILE* f = pack_fopen_vtable(&memory_vtable, &s);
    ASSERT_NE(f, nullptr);
    gif_ptr b(load_gif_pf(f, nullptr));
    if (images == 3) {
      EXPECT_EQ(gif_frame_count(b.get()), 3);
    } else {
      EXPECT_EQ(b, nullptr);
    }
    pack_fclose(f);
  }
  gif_set_frame_memory_limit(0);
}

TEST_F(Sources, BadArguments) {
  const bytes gif = two_frames();
  int fds = open_fds();
  EXPECT_EQ(load_gif_pf(nullptr, nullptr), nullptr);
  EXPECT_EQ(load_memory_gif(nullptr, static_cast<int>(gif.size()), nullptr), nullptr);
  for (int size : {0, -1, -100000}) {
    SCOPED_TRACE("size " + std::to_string(size));
    PALETTE pal;
    for (RGB& e : pal) e = RGB{1, 2, 3, 4};
    EXPECT_EQ(load_memory_gif(gif.data(), size, pal), nullptr);
    EXPECT_EQ(pal[0].r, 1);  // nothing read
  }
  EXPECT_EQ(open_fds(), fds);
}

// ------------------------------------------------------------ datafiles

// Runs Allegro's dat tool (DAT_PROGRAM) with `arguments`; true on success.
bool dat(const std::string& arguments) {
  const std::string command = std::string(DAT_PROGRAM) + " " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

class Datafiles : public Sources {
 protected:
  void SetUp() override {
    Sources::SetUp();
    if (std::string(DAT_PROGRAM).find("NOTFOUND") != std::string::npos) GTEST_SKIP() << "no dat tool";
    ASSERT_EQ(gifanim_init(), 0);
  }
};

// GIFs added to a datafile with the dat tool as type GIF load with
// load_datafile() as DAT_GIF objects, stored, compressed one by one or
// compressed as a whole; load_gif() reads one by its datafile name; and
// unload_datafile() frees them all (LeakSanitizer checks it).
TEST_F(Datafiles, GifObjectsLoadAndUnload) {
  const bytes still = gif_writer().screen(2, 1).global_colours(colours(4)).add(at(0, 0, 2, 1, "12")).build();
  temp_file walk(two_frames());
  temp_file stop(still);
  for (const char* compression : {"-c0", "-c1", "-c2"}) {
    SCOPED_TRACE(compression);
    temp_file game(bytes{}, ".dat");
    std::remove(game.path());
    ASSERT_TRUE(dat(std::string(compression) + " -t GIF " + game.path() + " -a " + walk.path() + " " + stop.path()));

    DATAFILE* data = load_datafile(game.path());
    ASSERT_NE(data, nullptr);
    int gifs = 0;
    for (DATAFILE* d = data; d->type != DAT_END; ++d) {
      if (d->type != DAT_GIF) continue;  // the dat tool's own settings object
      auto* bmp = static_cast<BITMAP*>(d->dat);
      ++gifs;
      if (gif_frame_count(bmp) == 2) {
        EXPECT_EQ(frame_pictures(bmp), two_frames_pictures);
      } else {
        EXPECT_EQ(frame_pictures(bmp), std::vector<std::string>{pic({"12"})});
      }
    }
    EXPECT_EQ(gifs, 2);
    unload_datafile(data);

    // One object by its name, as the dat tool names it from the file name.
    std::string name = walk.path();
    name = name.substr(name.rfind('/') + 1);
    std::replace(name.begin(), name.end(), '.', '_');
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    gif_ptr one(load_gif((std::string(game.path()) + "#" + name).c_str(), nullptr));
    EXPECT_EQ(frame_pictures(one.get()), two_frames_pictures);
    DATAFILE* object = load_datafile_object(game.path(), name.c_str());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(frame_pictures(static_cast<BITMAP*>(object->dat)), two_frames_pictures);
    unload_datafile_object(object);
  }
}

// A GIF object whose bytes give no GIF (not a GIF, cut before its first
// image, frames over the memory limit) loads as a bitmap of no size, beside
// the objects that load: Allegro's load_datafile() frees memory twice when
// any object's loader fails, so this loader never does.
TEST_F(Datafiles, ObjectsThatGiveNoGif) {
  const bytes gif = two_frames();
  const bytes cases[] = {
      bytes{'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f'},
      bytes(gif.begin(), gif.begin() + 30),
      gif_writer().screen(10, 10).global_colours(colours(2)).add(at(0, 0, 1, 1, "1")).add(at(0, 0, 1, 1, "0")).build(),
  };
  const std::size_t limit = 2 * 3 * 2 * 2;  // the good object's two 16-bit frames of 3 x 2, not two of 10 x 10
  temp_file good(gif);
  for (const bytes& contents : cases) {
    temp_file junk(contents);
    temp_file game(bytes{}, ".dat");
    std::remove(game.path());
    ASSERT_TRUE(dat(std::string("-t GIF ") + game.path() + " -a " + junk.path() + " " + good.path()));
    gif_set_frame_memory_limit(limit);
    DATAFILE* data = load_datafile(game.path());
    gif_set_frame_memory_limit(0);
    ASSERT_NE(data, nullptr);
    std::vector<int> sizes;
    for (DATAFILE* d = data; d->type != DAT_END; ++d) {
      if (d->type != DAT_GIF) continue;
      auto* bmp = static_cast<BITMAP*>(d->dat);
      sizes.push_back(bmp->w * bmp->h);
      if (bmp->w == 0) {
        EXPECT_EQ(bmp->h, 0);
        EXPECT_EQ(gif_frame_count(bmp), -1);
      } else {
        EXPECT_EQ(frame_pictures(bmp), two_frames_pictures);
      }
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{0, 6}));
    unload_datafile(data);
  }
}

TEST_F(Datafiles, RegistrationsAreIdempotent) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(register_gif_file_type(), 0);
    EXPECT_EQ(register_gif_datafile_object(), 0);
    EXPECT_EQ(gifanim_init(), 0);
  }
  EXPECT_EQ(DAT_GIF, DAT_ID('G', 'I', 'F', ' '));
}

}  // namespace
