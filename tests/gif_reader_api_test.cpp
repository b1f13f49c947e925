// gif_reader_api_test.cpp: the public frame-by-frame reader (GIF_READER):
// its frames against load_gif()'s, the bitmaps it writes into, its life
// from open to close, packfiles, and failures.
//
// Allegro runs with the "none" system driver. Frames are compared byte for
// byte with load_gif()'s at every colour depth.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "failure_seam.h"
#include "gif_test_support.h"
#include "gif_writer.h"
#include "gifanim.h"

namespace {

using namespace gif_test;

class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    start_allegro_headless();
    set_color_conversion(COLORCONV_TOTAL);
    set_color_depth(16);
  }
  void TearDown() override {
    gif_set_frame_memory_limit(0);
    set_color_depth(16);
  }
};

struct reader_closer {
  void operator()(GIF_READER* r) const noexcept { close_gif_reader(r); }
};
using reader_ptr = std::unique_ptr<GIF_READER, reader_closer>;

// The bytes of every row of a bitmap.
std::string pixels_of(BITMAP* b) {
  std::string out;
  if (!b) return "(null)";
  const std::size_t row = static_cast<std::size_t>(b->w) * static_cast<std::size_t>((bitmap_color_depth(b) + 7) / 8);
  for (int y = 0; y < b->h; ++y) out.append(reinterpret_cast<const char*>(b->line[y]), row);
  return out;
}

// The frames of a load, as bytes, one after the other.
std::vector<std::string> loaded_frames(BITMAP* b) {
  std::vector<std::string> out;
  if (!b) return out;
  const int n = gif_frame_count(b);
  if (n < 0) {
    out.push_back(pixels_of(b));
    return out;
  }
  for (int i = 0; i < n; ++i) {
    gif_ptr copy(gif_copy_frame(b, i));
    out.push_back(pixels_of(copy.get()));
  }
  return out;
}

// The GIFs of the comparison: transparency that comes and goes, every
// disposal, local tables, interlacing, an image off the screen, a file cut
// inside an image, and frames large enough for the loader's second thread.
std::vector<std::pair<std::string, bytes>> test_gifs() {
  std::vector<std::pair<std::string, bytes>> out;
  image local = at(1, 1, 6, 4, pattern_pixels(6, 4, 4, 2, pattern::noise));
  local.local_colours = colours({9, 10, 11, 12});
  image laced = at(0, 0, 8, 9, pattern_pixels(8, 9, 8, 3, pattern::bands));
  laced.interlaced = true;
  out.emplace_back("mixed", gif_writer()
                                .screen(8, 9)
                                .global_colours(colours(8))
                                .netscape_loop(3)
                                .gce(5)
                                .add(at(0, 0, 8, 9, pattern_pixels(8, 9, 8, 1, pattern::shapes)))
                                .gce(6, 2, 1)
                                .add(at(2, 2, 4, 4, "0123 3210 0000 2222"))
                                .gce(7, 0, 2)
                                .add(local)
                                .gce(8, -1, 3)
                                .add(laced)
                                .gce(9, 5, 0)
                                .add(at(6, 7, 5, 5, pattern_pixels(5, 5, 8, 4, pattern::noise)))
                                .build());
  bytes cut = out.back().second;
  cut.resize(cut.size() - 30);
  out.emplace_back("cut inside its last image", cut);
  out.emplace_back("one image", gif_writer().screen(5, 3).global_colours(colours(4)).add(at(0, 0, 5, 3, "012 301 111 22")).build());
  gif_writer large;
  large.screen(400, 330).global_colours(colours(16));
  for (int i = 0; i < 4; ++i) {
    large.gce(static_cast<std::uint16_t>(i + 1), i == 2 ? 3 : -1, i == 3 ? 2 : 1)
        .add(at(i * 20, i * 10, 300, 250, pattern_pixels(300, 250, 16, i, pattern::noise)));
  }
  out.emplace_back("large frames", large.build());
  return out;
}

// The reader gives load_gif()'s frames, delays, loop count and (at depth
// 8) palette, from a file, memory and a packfile, at every depth, into the
// bitmap it lends and into bitmaps of the caller's.
TEST_F(Reader, GivesTheFramesOfLoadGif) {
  for (const auto& [name, data] : test_gifs()) {
    temp_file file(data);
    for (int depth : {8, 15, 16, 24, 32}) {
      SCOPED_TRACE(name + ", " + std::to_string(depth) + "-bit");
      set_color_depth(depth);
      PALETTE load_pal{};  // zeros, as a reader's tables start
      gif_ptr loaded(load_gif(file.path(), load_pal));
      ASSERT_NE(loaded, nullptr);
      const std::vector<std::string> want = loaded_frames(loaded.get());
      const std::vector<int> delays = gif_frame_count(loaded.get()) > 0 ? frame_delays(loaded.get()) : std::vector<int>{0};

      PACKFILE* pf = pack_fopen(file.path(), F_READ);
      const bytes copy(data.begin(), data.end());
      GIF_READER* opened[] = {open_gif_reader(file.path()), open_memory_gif_reader(copy.data(), static_cast<int>(copy.size())),
                              open_gif_reader_pf(pf)};
      for (GIF_READER* handle : opened) {
        reader_ptr r(handle);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(gif_reader_frame_count(r.get()), static_cast<int>(want.size()));
        EXPECT_EQ(gif_reader_width(r.get()), loaded->w);
        EXPECT_EQ(gif_reader_height(r.get()), loaded->h);
        if (want.size() > 1) {
          EXPECT_EQ(gif_reader_loop_count(r.get()), gif_loop_count(loaded.get()));
        }
        std::vector<int> got_delays(want.size());
        EXPECT_EQ(gif_reader_frame_delays(r.get(), got_delays.data()), 1);
        if (want.size() > 1) {
          EXPECT_EQ(got_delays, delays);
        }

        // Lent, then into a bitmap of the caller's, after a rewind.
        for (bool own : {false, true}) {
          gif_ptr mine(own ? create_bitmap_ex(depth, loaded->w, loaded->h) : nullptr);
          PALETTE pal;
          for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i) + (own ? ", caller's bitmap" : ", lent"));
            EXPECT_EQ(gif_reader_frame_index(r.get()), static_cast<int>(i));
            int delay = -1;
            BITMAP* frame = gif_reader_next_frame(r.get(), mine.get(), pal, &delay);
            ASSERT_NE(frame, nullptr);
            if (own) {
              EXPECT_EQ(frame, mine.get());
            }
            EXPECT_EQ(bitmap_color_depth(frame), depth);
            EXPECT_EQ(pixels_of(frame), want[i]);
            if (want.size() > 1) {
              EXPECT_EQ(delay, delays[i]);
            }
          }
          EXPECT_EQ(gif_reader_next_frame(r.get(), mine.get(), nullptr, nullptr), nullptr);
          EXPECT_EQ(gif_reader_frame_index(r.get()), static_cast<int>(want.size()));
          // At depth 8, load_gif's palette is the last frame's.
          if (depth == 8) {
            EXPECT_EQ(std::memcmp(pal, load_pal, sizeof(PALETTE)), 0);
          }
          EXPECT_EQ(gif_reader_rewind(r.get()), 0);
        }
      }
      if (pf) pack_fclose(pf);
    }
  }
}

// Into an 8-bit bitmap: the indices of the GIF's 8-bit palette, whatever
// the colour depth, with that palette; into a smaller or larger bitmap: at
// its top-left, clipped, the rest untouched.
TEST_F(Reader, WritesIntoTheCallersBitmap) {
  const bytes data = gif_writer()
                         .screen(3, 2)
                         .global_colours(colours(4))
                         .gce(5, 3, 2)
                         .add(at(0, 0, 3, 2, "012 123"))
                         .gce(7, -1, 1)
                         .add(at(1, 1, 2, 1, "30"))
                         .build();
  reader_ptr r(open_memory_gif_reader(data.data(), static_cast<int>(data.size())));
  ASSERT_NE(r, nullptr);
  gif_ptr indices(create_bitmap_ex(8, 3, 2));
  PALETTE pal;
  ASSERT_EQ(gif_reader_next_frame(r.get(), indices.get(), pal, nullptr), indices.get());
  // Transparency that changes from image to image: entry 0, magic pink,
  // for transparent pixels (colour 3 here), then the table's colours from
  // entry 1 on.
  EXPECT_EQ(picture(indices.get()), pic({"123", "230"}));
  EXPECT_EQ(pal[0].r, 63);
  EXPECT_EQ(pal[0].g, 0);
  EXPECT_EQ(pal[0].b, 63);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pal[i + 1].r, colours(4)[static_cast<std::size_t>(i)].r / 4) << i;

  // The frames as load_gif() makes them, for the bitmaps below.
  gif_ptr loaded = load(data);
  gif_ptr second(gif_copy_frame(loaded.get(), 1));
  gif_ptr big(create_bitmap_ex(16, 5, 4));
  const int filler = makecol(1, 2, 3);
  clear_to_color(big.get(), filler);
  ASSERT_EQ(gif_reader_next_frame(r.get(), big.get(), nullptr, nullptr), big.get());
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(getpixel(big.get(), x, y), x < 3 && y < 2 ? getpixel(second.get(), x, y) : filler) << x << "," << y;
    }
  }

  ASSERT_EQ(gif_reader_rewind(r.get()), 0);
  gif_ptr small(create_bitmap_ex(16, 2, 1));
  ASSERT_EQ(gif_reader_next_frame(r.get(), small.get(), nullptr, nullptr), small.get());
  EXPECT_EQ(picture(small.get()), pic({"01"}));

}

// A handle that is not an open reader fails every call; closing one twice,
// or NULL, does nothing. Bad arguments open nothing.
TEST_F(Reader, HandlesThatAreNotOpen) {
  const bytes data = gif_writer().screen(2, 1).global_colours(colours(2)).add(at(0, 0, 2, 1, "01")).build();
  GIF_READER* r = open_memory_gif_reader(data.data(), static_cast<int>(data.size()));
  ASSERT_NE(r, nullptr);
  close_gif_reader(r);
  close_gif_reader(r);
  close_gif_reader(nullptr);
  for (GIF_READER* gone : {r, static_cast<GIF_READER*>(nullptr)}) {
    int delays[1] = {-7};
    EXPECT_EQ(gif_reader_frame_count(gone), -1);
    EXPECT_EQ(gif_reader_frame_delays(gone, delays), 0);
    EXPECT_EQ(delays[0], -7);
    EXPECT_EQ(gif_reader_loop_count(gone), -1);
    EXPECT_EQ(gif_reader_width(gone), -1);
    EXPECT_EQ(gif_reader_height(gone), -1);
    EXPECT_EQ(gif_reader_frame_index(gone), -1);
    EXPECT_EQ(gif_reader_next_frame(gone, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(gif_reader_rewind(gone), -1);
  }
  // A new reader is not taken for the closed one.
  reader_ptr fresh(open_memory_gif_reader(data.data(), static_cast<int>(data.size())));
  ASSERT_NE(fresh, nullptr);
  close_gif_reader(r);
  EXPECT_EQ(gif_reader_frame_count(fresh.get()), 1);

  const bytes no_image = gif_writer().screen(2, 1).global_colours(colours(2)).build();
  const bytes no_area = gif_writer().screen(0, 1).global_colours(colours(2)).add(at(0, 0, 1, 1, "1")).build();
  EXPECT_EQ(open_gif_reader(nullptr), nullptr);
  EXPECT_EQ(open_gif_reader("/nonexistent/x.gif"), nullptr);
  EXPECT_EQ(open_gif_reader_pf(nullptr), nullptr);
  EXPECT_EQ(open_memory_gif_reader(nullptr, 10), nullptr);
  EXPECT_EQ(open_memory_gif_reader(data.data(), 0), nullptr);
  EXPECT_EQ(open_memory_gif_reader(data.data(), -5), nullptr);
  EXPECT_EQ(open_memory_gif_reader(no_image.data(), static_cast<int>(no_image.size())), nullptr);
  EXPECT_EQ(open_memory_gif_reader(no_area.data(), static_cast<int>(no_area.size())), nullptr);
  EXPECT_EQ(open_memory_gif_reader("GIF", 3), nullptr);
}

// Each allocation, bitmap and file open of a reader's life fails in turn:
// opening gives NULL, or a frame call gives NULL and every later call
// fails; nothing stays behind. Otherwise the frames are the real ones.
TEST_F(Reader, FailuresEndTheReaderCleanly) {
  const bytes data = gif_writer()
                         .screen(20, 10)
                         .global_colours(colours(4))
                         .add(at(0, 0, 20, 10, pattern_pixels(20, 10, 4, 1, pattern::noise)))
                         .add(at(3, 3, 5, 5, pattern_pixels(5, 5, 4, 2, pattern::noise)))
                         .build();
  temp_file file(data);
  // Frames as checksums, kept where the test allocates nothing while the
  // seam is armed.
  auto checksum = [](BITMAP* b) {
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < b->h; ++y) {
      for (int x = 0; x < b->w * 2; ++x) h = (h ^ b->line[y][x]) * 1099511628211ull;
    }
    return h;
  };
  auto run = [&](seam::fn fn, int fail_at) {
    std::vector<std::uint64_t> frames;
    frames.reserve(4);
    bool failed_cleanly = true;
    {
      seam::armed arm(fn, fail_at);
      reader_ptr r(open_gif_reader(file.path()));
      if (r) {
        for (BITMAP* b; (b = gif_reader_next_frame(r.get(), nullptr, nullptr, nullptr));) frames.push_back(checksum(b));
        if (frames.size() < 2) {
          failed_cleanly = gif_reader_frame_count(r.get()) == -1 &&
                           !gif_reader_next_frame(r.get(), nullptr, nullptr, nullptr) && gif_reader_rewind(r.get()) == -1;
        }
      }
    }
    EXPECT_TRUE(failed_cleanly);
    return frames;
  };
  for (seam::fn fn : {seam::fn::allocation, seam::fn::create_bitmap_ex, seam::fn::pack_fopen}) {
    const std::vector<std::uint64_t> want = run(fn, 0);
    ASSERT_EQ(want.size(), 2u);
    const int calls = seam::calls();
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(static_cast<int>(fn)) + " fails");
      const long bitmaps = seam::live_bitmaps();
      const int fds = open_fds();
      const std::vector<std::uint64_t> got = run(fn, n);
      if (got.size() == 2) {
        EXPECT_EQ(got, want);
      }
      EXPECT_EQ(seam::live_bitmaps(), bitmaps);
      EXPECT_EQ(open_fds(), fds);
    }
  }
}

// A reader on a packfile: the packfile stands right after the GIF once the
// reader is closed, whether all frames, some or none were read, from a
// plain file and from a stream that cannot be read twice.
TEST_F(Reader, PackfileStandsAfterTheGifOnceClosed) {
  const bytes gif = gif_writer()
                        .screen(3, 2)
                        .global_colours(colours(4))
                        .add(at(0, 0, 3, 2, "012 123"))
                        .add(at(1, 1, 2, 1, "30"))
                        .build();
  const bytes tail{'T', 'A', 'I', 'L'};
  for (int frames_read : {0, 1, 2}) {
    for (bool packed : {false, true}) {
      SCOPED_TRACE(std::to_string(frames_read) + " frames read" + (packed ? ", compressed packfile" : ", plain file"));
      temp_file f(bytes{});
      {
        PACKFILE* out = pack_fopen(f.path(), packed ? F_WRITE_PACKED : F_WRITE);
        ASSERT_NE(out, nullptr);
        bytes content = gif;
        content.insert(content.end(), tail.begin(), tail.end());
        pack_fwrite(content.data(), static_cast<long>(content.size()), out);
        pack_fclose(out);
      }
      PACKFILE* in = pack_fopen(f.path(), packed ? F_READ_PACKED : F_READ);
      ASSERT_NE(in, nullptr);
      GIF_READER* r = open_gif_reader_pf(in);
      ASSERT_NE(r, nullptr);
      for (int i = 0; i < frames_read; ++i) EXPECT_NE(gif_reader_next_frame(r, nullptr, nullptr, nullptr), nullptr);
      close_gif_reader(r);
      char rest[8] = {};
      EXPECT_EQ(pack_fread(rest, sizeof rest, in), 4);
      EXPECT_EQ(std::string(rest, 4), "TAIL");
      pack_fclose(in);
    }
  }
}

}  // namespace
