// gif_reader_inject_test.cpp: the loaders when pack_fopen, create_bitmap_ex,
// create_sub_bitmap or an allocation (malloc, calloc, operator new) fails,
// when the file is cut while it loads, and what a load refused by the frame
// memory limit makes.
//
// The calls go through the failure-injection seam (failure_seam.h), which
// fails the Nth call of one function while it is armed, or runs an action
// right after it. Every case checks that the load gives null (or, where the
// failure is one the loader works around, a well-formed result), that no
// file stays open and that every bitmap made was destroyed. LeakSanitizer,
// in the sanitizer build, checks the memory.
#include <gtest/gtest.h>

#include <allegro.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "failure_seam.h"
#include "gif_test_support.h"
#include "gif_writer.h"
#include "gifanim.h"

namespace {

using namespace gif_test;

class LoaderFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    start_allegro_headless();
    set_color_depth(16);
  }
};

// Where a load reads the GIF from.
enum class source { file, memory, packfile };

// A GIF as bytes and as a file.
struct gif_file {
  const char* name;
  bytes data;
  temp_file file{data};
};

// Loads `gif` from `from` with the seam armed on `fn` around the loader
// alone; fail_at 0 only counts the calls.
gif_ptr load_armed(source from, const gif_file& gif, RGB* pal, seam::fn fn, int fail_at) {
  switch (from) {
    case source::memory: {
      seam::armed arm(fn, fail_at);
      return gif_ptr(load_memory_gif(gif.data.data(), static_cast<int>(gif.data.size()), pal));
    }
    case source::packfile: {
      PACKFILE* pf = pack_fopen(gif.file.path(), F_READ);
      gif_ptr b;
      {
        seam::armed arm(fn, fail_at);
        b.reset(load_gif_pf(pf, pal));
      }
      pack_fclose(pf);
      return b;
    }
    case source::file:
      break;
  }
  seam::armed arm(fn, fail_at);
  return gif_ptr(load_gif(gif.file.path(), pal));
}
gif_ptr load_armed(const temp_file& file, RGB* pal, seam::fn fn, int fail_at) {
  seam::armed arm(fn, fail_at);
  return gif_ptr(load_gif(file.path(), pal));
}

const std::pair<const char*, source> sources[] = {
    {"load_gif", source::file}, {"load_memory_gif", source::memory}, {"load_gif_pf", source::packfile}};

// Each call of a load fails in turn, for every loader, with and without a
// palette: the load gives null or exactly what it gives when nothing fails,
// and leaves no file open and no bitmap behind (LeakSanitizer sees to the
// memory in the sanitizer build). Twenty images of 96x64 make memory
// frames that share a block of pixels; four of 400x330 are converted on
// the loader's second thread, which must stop cleanly whichever call
// fails.
TEST_F(LoaderFailures, EveryCallFailingInTurn) {
  auto pal_colours = gif_test::distinct_palette(4);
  gif_test::gif_writer still;
  still.screen(3, 2).global_colours(pal_colours).add(gif_test::image(3, 2, "012 321"));
  gif_test::gif_writer anim;
  anim.screen(3, 2)
      .global_colours(pal_colours)
      .gce(4, 3, 2)
      .add(gif_test::image(3, 2, "012 321"))
      .add(gif_test::image(1, 1, 1, 1, "2"))
      .add(gif_test::image(2, 1, 1, 1, "1"));
  gif_test::gif_writer many;
  many.screen(96, 64).global_colours(pal_colours).netscape_loop(0);
  for (int i = 0; i < 20; ++i) {
    many.gce(static_cast<std::uint16_t>(i), i % 3 == 0 ? 2 : -1, i % 4 == 0 ? 2 : 1)
        .add(at(i, i, 40, 30, pattern_pixels(40, 30, 4, i, pattern::noise)));
  }
  gif_test::gif_writer large;
  large.screen(400, 330).global_colours(pal_colours);
  for (int i = 0; i < 4; ++i) large.gce(1, i == 2 ? 1 : -1).add(at(i * 9, i * 7, 300, 250, pattern_pixels(300, 250, 4, i, pattern::noise)));
  const gif_file files[] = {{"one image", still.build()},
                            {"three images", anim.build()},
                            {"twenty images", many.build()},
                            {"four large images", large.build()}};
  struct fn_case {
    const char* name;
    seam::fn fn;
  };
  const fn_case fns[] = {{"pack_fopen", seam::fn::pack_fopen},
                         {"create_bitmap_ex", seam::fn::create_bitmap_ex},
                         {"create_sub_bitmap", seam::fn::create_sub_bitmap},
                         {"allocation", seam::fn::allocation}};

  for (auto [source_name, from] : sources) {
    for (const gif_file& f : files) {
      for (const fn_case& fn : fns) {
        for (bool with_pal : {false, true}) {
          PALETTE pal;
          RGB* p = with_pal ? pal : nullptr;
          long bitmaps = seam::live_bitmaps();
          int calls = 0;
          std::vector<std::string> want;
          {
            gif_ptr reference = load_armed(from, f, p, fn.fn, 0);
            ASSERT_NE(reference, nullptr);
            calls = seam::calls();
            want = frame_pictures(reference.get());
          }
          EXPECT_EQ(seam::live_bitmaps(), bitmaps);
          // The table of N: each call of the load fails in turn.
          for (int n = 1; n <= calls; ++n) {
            SCOPED_TRACE(std::string(source_name) + ", " + f.name + ": " + fn.name + " call " + std::to_string(n) +
                         (with_pal ? ", caller's palette" : ", own palette"));
            int fds = open_fds();
            {
              gif_ptr b = load_armed(from, f, p, fn.fn, n);
              if (b) {
                expect_well_formed(b.get());
                EXPECT_EQ(frame_pictures(b.get()), want);
              }
            }
            EXPECT_EQ(open_fds(), fds);
            EXPECT_EQ(seam::live_bitmaps(), bitmaps);
          }
        }
      }
    }
  }
}

// The calls that the table above goes through, for a file of three images
// loaded without a palette: one open; the canvas and one block for the
// three frames, which are sub-bitmaps of it. The index layer and the buffer
// of disposal method 3 are allocations of the reader's (the allocation
// sweep above fails each of them).
TEST_F(LoaderFailures, CallsOfOneLoad) {
  temp_file f(gif_writer()
                            .screen(2, 1)
                            .global_colours(gif_test::distinct_palette(2))
                            .add(gif_test::image(2, 1, "01"))
                            .add(gif_test::image(2, 1, "10"))
                            .add(gif_test::image(2, 1, "11"))
                            .build());
  const std::pair<seam::fn, int> want[] = {
      {seam::fn::pack_fopen, 1}, {seam::fn::create_bitmap_ex, 2}, {seam::fn::create_sub_bitmap, 3}};
  for (auto [fn, count] : want) {
    gif_ptr b = load_armed(f, nullptr, fn, 0);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(seam::calls(), count);
  }
}

// Ends the test program with a failure when the test is still running
// after `seconds`: a load that spins never returns by itself.
class watchdog {
 public:
  explicit watchdog(unsigned seconds) {
    signal(SIGALRM, expired);
    alarm(seconds);
  }
  ~watchdog() { alarm(0); }
  watchdog(const watchdog&) = delete;
  watchdog& operator=(const watchdog&) = delete;

 private:
  static void expired(int) {
    static const char message[] = "watchdog: the load did not end\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(1);
  }
};

// The file that cut_file() cuts, and the length it cuts it to.
const char* cut_path = nullptr;
off_t cut_length = 0;
void cut_file() { ASSERT_EQ(truncate(cut_path, cut_length), 0); }

// A file that another process cuts while it loads ends where it was cut,
// as at its end: the load reads the file as it is from then on and gives
// what that many bytes give. The cut comes right after the loader's first
// read of the file (a whole buffer by name, the header from a packfile).
// The caller's packfile is at its end afterwards and says so at once.
TEST_F(LoaderFailures, FileCutWhileItLoads) {
  watchdog guard(60);
  auto px = pattern_pixels(300, 200, 62, 5, pattern::noise);
  gif_writer head;
  head.screen(300, 200).global_colours(colours(62)).add(at(0, 0, 4, 4, "1234 5678 9abc defg"));
  head.comment(std::string(100000, 'c'));
  const std::size_t big_image = head.build().size() - 1;  // where its Trailer is
  const bytes file = head.add(image(300, 200, px)).add(at(1, 1, 2, 1, "ab")).build();
  ASSERT_GT(file.size(), std::size_t{2} * 65536);
  for (std::size_t length : {std::size_t{0}, std::size_t{70000}, big_image + 5000, file.size() - 1}) {
    const std::vector<std::string> want =
        frame_pictures(load_from_memory(bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length))).get());
    for (source from : {source::file, source::packfile}) {
      SCOPED_TRACE(std::string(from == source::file ? "load_gif" : "load_gif_pf") + ", cut to " +
                   std::to_string(length) + " bytes");
      temp_file f(file);
      cut_path = f.path();
      cut_length = static_cast<off_t>(length);
      int fds = open_fds();
      PACKFILE* pf = from == source::packfile ? pack_fopen(f.path(), F_READ) : nullptr;
      gif_ptr b;
      {
        seam::armed cut_after_first_read(seam::fn::file_read, 1, cut_file);
        b.reset(from == source::file ? load_gif(f.path(), nullptr) : load_gif_pf(pf, nullptr));
      }
      EXPECT_EQ(frame_pictures(b.get()), want);
      if (pf) {
        EXPECT_EQ(pack_getc(pf), EOF);
        EXPECT_TRUE(pack_feof(pf));
        pack_fclose(pf);
      }
      EXPECT_EQ(open_fds(), fds);
    }
  }
}

// The frame memory limit: a GIF whose frames would pass it is refused
// before any bitmap is made, from every source. The images are counted as
// the loader reads them: a file whose sub-blocks hold four images but whose
// loader meets a Trailer inside the second image's data, after its end
// code, has two frames and is not refused.
TEST_F(LoaderFailures, FrameMemoryLimitRefusesEarly) {
  auto file_with = [](int images) {
    gif_writer w;
    w.screen(64, 64).global_colours(colours(2));
    for (int i = 0; i < images; ++i) w.add(image(1, 1, "1"));
    return w.build();
  };
  image trailer_inside(0, 0, 1, 1, "");
  trailer_inside.min_code_size = 2;
  bytes lzw = pack_codes({4, 1, 5}, 2);  // clear, pixel 1, end
  lzw.insert(lzw.end(), {0x3B, 0x00});
  trailer_inside.raw_data = sub_blocks(lzw);
  const bytes two_as_read = gif_writer()
                                .screen(64, 64)
                                .global_colours(colours(2))
                                .add(image(1, 1, "1"))
                                .add(trailer_inside)
                                .add(image(1, 1, "1"))
                                .add(image(1, 1, "1"))
                                .build();
  // One image whose data sub-block holds, after its end code, four whole
  // images of its own: counted by blocks, one image; as read, five.
  bytes hidden_lzw = pack_codes({4, 1, 5}, 2);  // clear, pixel 1, end
  const bytes hidden_image{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0};  // clear, 1, end; terminator
  for (int i = 0; i < 4; ++i) hidden_lzw.insert(hidden_lzw.end(), hidden_image.begin(), hidden_image.end());
  image holder(0, 0, 1, 1, "");
  holder.min_code_size = 2;
  holder.raw_data = sub_blocks(hidden_lzw);
  const bytes five_as_read = gif_writer().screen(64, 64).global_colours(colours(2)).add(holder).build();
  const std::size_t frame = 64 * 64 * 2;  // 16-bit
  gif_set_frame_memory_limit(3 * frame);
  const struct {
    const char* name;
    bytes data;
    int frames;  // 0: refused before any bitmap is made; -1: refused
  } cases[] = {
      {"four images", file_with(4), 0},
      {"three images", file_with(3), 3},
      {"four by sub-blocks, two as read", two_as_read, 2},
      {"one by sub-blocks, five as read", five_as_read, -1},
  };
  for (const auto& c : cases) {
    gif_file gif{c.name, c.data};
    for (auto [source_name, from] : sources) {
      SCOPED_TRACE(std::string(c.name) + ", " + source_name);
      long bitmaps = seam::total_calls(seam::fn::create_bitmap_ex);
      gif_ptr b = load_armed(from, gif, nullptr, seam::fn::create_bitmap_ex, 0);
      const long made = seam::total_calls(seam::fn::create_bitmap_ex) - bitmaps;
      if (c.frames == 0) {
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(made, 0);
      } else if (c.frames < 0) {
        // Refused once the frames pass the limit (those of a file or
        // memory, counted by blocks, as they are decoded).
        EXPECT_EQ(b, nullptr);
      } else {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(gif_frame_count(b.get()), c.frames);
        // The canvas and one block for all frames (the index layer and
        // the method-3 buffer are allocations of the reader's).
        EXPECT_EQ(made, 2);
      }
    }
  }
  gif_set_frame_memory_limit(0);
}

}  // namespace
