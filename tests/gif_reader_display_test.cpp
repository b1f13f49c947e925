// gif_reader_display_test.cpp: load_gif_video and load_gif_system, which
// need a graphics mode.
//
// Needs an X display (scripts/test runs the suite under Xvfb); every test is
// skipped where Allegro's X11 system driver does not start. Each TEST runs
// in a process of its own under CTest.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "animation.h"
#include "failure_seam.h"
#include "gif_test_support.h"
#include "gif_writer.h"
#include "gifanim.h"

namespace {

using namespace gif_test;

bool allegro_with_display() {
  static const bool started = install_allegro(SYSTEM_AUTODETECT, &errno, atexit) == 0;
  return started;
}

// A windowed graphics mode at the desktop's depth, or at one it converts.
bool windowed_mode() {
  if (gfx_driver && screen) return true;
  int desktop = desktop_color_depth();
  for (int depth : {desktop, 32, 16, 24, 15}) {
    if (depth <= 8) continue;
    set_color_depth(depth);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 64, 48, 0, 0) == 0) return true;
  }
  return false;
}

bytes still_file() {
  return gif_test::gif_writer()
      .screen(3, 2)
      .global_colours(colours(4))
      .gce(0, 3)
      .add(gif_test::image(3, 2, "012 321"))
      .build();
}

bytes animation_file() {
  return gif_test::gif_writer()
      .screen(3, 2)
      .global_colours(colours(4))
      .add(gif_test::image(3, 2, "012 321"))
      .gce(9, -1, 1)
      .add(gif_test::image(1, 1, 1, 1, "3"))
      .build();
}

// The frames the registry holds for an animation's display.
std::vector<BITMAP*> registry_frames(BITMAP* display) {
  std::lock_guard<std::mutex> hold(gifanim::registry_lock);
  for (gifanim::GIF_ANIMATION* a = gifanim::animation_list; a; a = a->next) {
    if (a->display == display) return std::vector<BITMAP*>(a->frames, a->frames + a->frame_count);
  }
  return {};
}

TEST(LoaderDisplay, VideoAndSystemNeedAGraphicsMode) {
  if (!allegro_with_display()) GTEST_SKIP() << "no display";
  if (screen) set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
  ASSERT_EQ(screen, nullptr);
  gif_test::temp_file f(animation_file());
  EXPECT_EQ(load_gif_video(f.path(), nullptr), nullptr);
  EXPECT_EQ(load_gif_system(f.path(), nullptr), nullptr);
  // Memory bitmaps need none.
  set_color_depth(16);
  gif_ptr b(load_gif(f.path(), nullptr));
  EXPECT_EQ(gif_frame_count(b.get()), 2);
}

TEST(LoaderDisplay, VideoAndSystemBitmaps) {
  if (!allegro_with_display()) GTEST_SKIP() << "no display";
  if (!windowed_mode()) GTEST_SKIP() << "no windowed graphics mode";
  struct kind_case {
    const char* name;
    BITMAP* (*loader)(AL_CONST char*, RGB*);
    BITMAP* (*create)(int, int);
  };
  const kind_case kinds[] = {{"video", load_gif_video, create_video_bitmap},
                             {"system", load_gif_system, create_system_bitmap}};
  for (const kind_case& k : kinds) {
    SCOPED_TRACE(k.name);
    // What the driver makes for this kind. Under X11 a system bitmap is a
    // memory bitmap without the system mark, so the frames are compared
    // with the driver's own bitmap of the kind rather than with a flag.
    BITMAP* reference = k.create(3, 2);
    ASSERT_NE(reference, nullptr);
    const int video = is_video_bitmap(reference), system = is_system_bitmap(reference);
    const int memory = is_memory_bitmap(reference);
    const GFX_VTABLE* vtable = reference->vtable;
    destroy_bitmap(reference);
    auto is_kind = [&](BITMAP* b) {
      return is_video_bitmap(b) == video && is_system_bitmap(b) == system && is_memory_bitmap(b) == memory &&
             b->vtable == vtable;
    };
    if (k.create == create_video_bitmap) {
      EXPECT_TRUE(video);
    }
    const long video_before = seam::total_calls(seam::fn::create_video_bitmap);
    const long system_before = seam::total_calls(seam::fn::create_system_bitmap);
    gif_ptr still = load_with(k.loader, still_file());
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(gif_frame_count(still.get()), -1);
    EXPECT_TRUE(is_kind(still.get()));
    EXPECT_EQ(bitmap_color_depth(still.get()), bitmap_color_depth(screen));
    EXPECT_EQ(picture(still.get()), pic({"012", "#21"}));

    gif_ptr anim = load_with(k.loader, animation_file());
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(gif_frame_count(anim.get()), 2);
    std::vector<BITMAP*> frames = registry_frames(anim.get());
    ASSERT_EQ(frames.size(), 2u);
    for (BITMAP* frame : frames) {
      EXPECT_TRUE(is_kind(frame));
      EXPECT_EQ(frame->w, 3);
      EXPECT_EQ(frame->h, 2);
    }
    EXPECT_EQ(frame_pictures(anim.get()), (std::vector<std::string>{pic({"012", "321"}), pic({"012", "331"})}));
    EXPECT_EQ(frame_delays(anim.get()), (std::vector<int>{0, 9}));
    // One bitmap of the kind per frame, made through the kind's own call.
    bool is_video = k.create == create_video_bitmap;
    EXPECT_EQ(seam::total_calls(seam::fn::create_video_bitmap) - video_before, is_video ? 3 : 0);
    EXPECT_EQ(seam::total_calls(seam::fn::create_system_bitmap) - system_before, is_video ? 0 : 3);
  }
}

}  // namespace
