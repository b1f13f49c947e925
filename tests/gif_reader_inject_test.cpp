// gif_reader_inject_test.cpp: the loader when pack_fopen, create_bitmap_ex
// or an allocation (malloc, calloc) fails.
//
// The calls go through the failure-injection seam (failure_seam.h), which
// fails the Nth call of one function while it is armed. Every case checks
// that the load gives null (or, where the failure is one the loader works
// around, a well-formed result), that no file stays open and that every
// bitmap made was destroyed. LeakSanitizer, in the sanitizer build, checks
// the memory.
#include <gtest/gtest.h>

#include <allegro.h>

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

// Loads `file` with the seam armed on `fn`; fail_at 0 only counts the calls.
gif_ptr load_armed(const temp_file& file, RGB* pal, seam::fn fn, int fail_at) {
  seam::armed arm(fn, fail_at);
  return gif_ptr(load_gif(file.path(), pal));
}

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
  struct file_case {
    const char* name;
    gif_test::temp_file file;
  };
  file_case files[] = {{"one image", gif_test::temp_file(still.build())},
                       {"three images", gif_test::temp_file(anim.build())}};
  struct fn_case {
    const char* name;
    seam::fn fn;
  };
  const fn_case fns[] = {{"pack_fopen", seam::fn::pack_fopen},
                         {"create_bitmap_ex", seam::fn::create_bitmap_ex},
                         {"allocation", seam::fn::allocation}};

  for (const file_case& f : files) {
    for (const fn_case& fn : fns) {
      for (bool with_pal : {false, true}) {
        PALETTE pal;
        RGB* p = with_pal ? pal : nullptr;
        long bitmaps = seam::live_bitmaps();
        int calls = 0;
        {
          gif_ptr reference = load_armed(f.file, p, fn.fn, 0);
          ASSERT_NE(reference, nullptr);
          calls = seam::calls();
        }
        EXPECT_EQ(seam::live_bitmaps(), bitmaps);
        // The table of N: each call of the load fails in turn.
        for (int n = 1; n <= calls; ++n) {
          SCOPED_TRACE(std::string(f.name) + ": " + fn.name + " call " + std::to_string(n) +
                       (with_pal ? ", caller's palette" : ", own palette"));
          int fds = open_fds();
          {
            gif_ptr b = load_armed(f.file, p, fn.fn, n);
            // The loader's own palette buffer is the one allocation it goes
            // on without (the first one when no palette is given).
            bool survives = fn.fn == seam::fn::allocation && !with_pal && n == 1;
            if (survives) {
              ASSERT_NE(b, nullptr);
              expect_well_formed(b.get());
            } else {
              EXPECT_EQ(b, nullptr);
            }
          }
          EXPECT_EQ(open_fds(), fds);
          EXPECT_EQ(seam::live_bitmaps(), bitmaps);
        }
      }
    }
  }
}

// The calls that the table above goes through, for a file of three images
// loaded without a palette: one open, the canvas and three frames, the
// palette buffer and the registry's four allocations (its record, delays,
// frame table and display block).
TEST_F(LoaderFailures, CallsOfOneLoad) {
  temp_file f(gif_writer()
                            .screen(2, 1)
                            .global_colours(gif_test::distinct_palette(2))
                            .add(gif_test::image(2, 1, "01"))
                            .add(gif_test::image(2, 1, "10"))
                            .add(gif_test::image(2, 1, "11"))
                            .build());
  const std::pair<seam::fn, int> want[] = {
      {seam::fn::pack_fopen, 1}, {seam::fn::create_bitmap_ex, 4}, {seam::fn::allocation, 5}};
  for (auto [fn, count] : want) {
    gif_ptr b = load_armed(f, nullptr, fn, 0);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(seam::calls(), count);
  }
}

}  // namespace
