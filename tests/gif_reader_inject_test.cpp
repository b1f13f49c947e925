// gif_reader_inject_test.cpp: the loader when pack_fopen, create_bitmap_ex
// or calloc fails.
//
// The executable is linked with
// --wrap=pack_fopen,--wrap=create_bitmap_ex,--wrap=calloc,--wrap=destroy_bitmap,
// which sends the calls made by our own objects (the library is linked in
// statically) through the wrappers below; Allegro's calls inside its shared
// library are not seen. While a countdown is armed, the wrapper of one
// function fails its Nth call. Every case checks that the load gives null
// (or, where the failure is one the loader works around, a well-formed
// result), that no file stays open and that every bitmap made was
// destroyed. LeakSanitizer, in the sanitizer build, checks the memory.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "gif_reader_support.h"
#include "gif_writer.h"
#include "gifanim.h"

namespace {

enum class seam_fn { none, pack_fopen, create_bitmap_ex, calloc };

struct seam_state {
  seam_fn armed = seam_fn::none;  // the function whose calls are counted
  int calls = 0;
  int fail_at = 0;  // 1-based; 0 counts without failing
  long live_bitmaps = 0;  // made minus destroyed, over the whole run
};
seam_state seam;

bool seam_fails(seam_fn fn) { return seam.armed == fn && ++seam.calls == seam.fail_at; }

}  // namespace

extern "C" {
PACKFILE* __real_pack_fopen(AL_CONST char* filename, AL_CONST char* mode);
BITMAP* __real_create_bitmap_ex(int depth, int w, int h);
void __real_destroy_bitmap(BITMAP* bmp);
void* __real_calloc(std::size_t n, std::size_t size);

PACKFILE* __wrap_pack_fopen(AL_CONST char* filename, AL_CONST char* mode) {
  if (seam_fails(seam_fn::pack_fopen)) return nullptr;
  return __real_pack_fopen(filename, mode);
}
BITMAP* __wrap_create_bitmap_ex(int depth, int w, int h) {
  if (seam_fails(seam_fn::create_bitmap_ex)) return nullptr;
  BITMAP* b = __real_create_bitmap_ex(depth, w, h);
  if (b) ++seam.live_bitmaps;
  return b;
}
void __wrap_destroy_bitmap(BITMAP* bmp) {
  if (bmp) --seam.live_bitmaps;
  __real_destroy_bitmap(bmp);
}
void* __wrap_calloc(std::size_t n, std::size_t size) {
  if (seam_fails(seam_fn::calloc)) return nullptr;
  return __real_calloc(n, size);
}
}

namespace {

using namespace gif_reader_test;

class LoaderFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    static const int started = install_allegro(SYSTEM_NONE, &errno, atexit);
    ASSERT_EQ(started, 0);
    set_color_depth(16);
  }
};

// Loads `file` with the seam on `fn`; fail_at 0 only counts the calls.
gif_ptr load_armed(const gif_test::temp_file& file, RGB* pal, seam_fn fn, int fail_at) {
  seam.armed = fn;
  seam.calls = 0;
  seam.fail_at = fail_at;
  gif_ptr result(load_gif(file.path(), pal));
  seam.armed = seam_fn::none;
  return result;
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
    seam_fn fn;
  };
  const fn_case fns[] = {{"pack_fopen", seam_fn::pack_fopen},
                         {"create_bitmap_ex", seam_fn::create_bitmap_ex},
                         {"calloc", seam_fn::calloc}};

  for (const file_case& f : files) {
    for (const fn_case& fn : fns) {
      for (bool with_pal : {false, true}) {
        PALETTE pal;
        RGB* p = with_pal ? pal : nullptr;
        long bitmaps = seam.live_bitmaps;
        int calls = 0;
        {
          gif_ptr reference = load_armed(f.file, p, fn.fn, 0);
          ASSERT_NE(reference, nullptr);
          calls = seam.calls;
        }
        EXPECT_EQ(seam.live_bitmaps, bitmaps);
        // The table of N: each call of the load fails in turn.
        for (int n = 1; n <= calls; ++n) {
          SCOPED_TRACE(std::string(f.name) + ": " + fn.name + " call " + std::to_string(n) +
                       (with_pal ? ", caller's palette" : ", own palette"));
          int fds = open_fds();
          {
            gif_ptr b = load_armed(f.file, p, fn.fn, n);
            // The loader's own palette buffer is the one allocation it goes
            // on without (the first calloc when no palette is given).
            bool survives = fn.fn == seam_fn::calloc && !with_pal && n == 1;
            if (survives) {
              ASSERT_NE(b, nullptr);
              expect_well_formed(b.get());
            } else {
              EXPECT_EQ(b, nullptr);
            }
          }
          EXPECT_EQ(open_fds(), fds);
          EXPECT_EQ(seam.live_bitmaps, bitmaps);
        }
      }
    }
  }
}

// The calls that the table above goes through, for a file of three images
// loaded without a palette: one open, the canvas and three frames, the
// palette buffer and the registry's three allocations.
TEST_F(LoaderFailures, CallsOfOneLoad) {
  gif_test::temp_file f(gif_test::gif_writer()
                            .screen(2, 1)
                            .global_colours(gif_test::distinct_palette(2))
                            .add(gif_test::image(2, 1, "01"))
                            .add(gif_test::image(2, 1, "10"))
                            .add(gif_test::image(2, 1, "11"))
                            .build());
  const std::pair<seam_fn, int> want[] = {
      {seam_fn::pack_fopen, 1}, {seam_fn::create_bitmap_ex, 4}, {seam_fn::calloc, 4}};
  for (auto [fn, count] : want) {
    gif_ptr b = load_armed(f, nullptr, fn, 0);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(seam.calls, count);
  }
}

}  // namespace
