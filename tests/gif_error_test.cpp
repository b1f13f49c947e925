// gif_error_test.cpp: gif_error() after each way a load, a reader, a save or
// a writer fails: a table of failing calls and the words their message must
// hold; the message of each thread its own; a success leaving it alone.
//
// Allocations and bitmaps fail through the failure-injection seam
// (failure_seam.h); Allegro runs with the "none" system driver.
#include <gtest/gtest.h>

#include <allegro.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "failure_seam.h"
#include "gif_test_support.h"
#include "gif_writer.h"
#include "gifanim.h"
#include "memory_packfile.h"

namespace {

using namespace gif_test;

// Allegro starts headless and each test sets 16-bit colour. TearDown sets the frame memory limit
// back to 0, the same value the limit case restores, so a case that stops early cannot leave its
// limit set for the next test.
class GifError : public ::testing::Test {
 protected:
  void SetUp() override {
    start_allegro_headless();
    set_color_depth(16);
  }
  void TearDown() override { gif_set_frame_memory_limit(0); }
};

// A 4 x 2 screen with a 4-colour global table and two full-screen images, each after a gce(5). The
// truncation cases below count bytes into this layout.
bytes two_frames() {
  gif_writer g;
  g.screen(4, 2).global_colours(colours(4));
  g.gce(5).add(at(0, 0, 4, 2, "01230123"));
  g.gce(5).add(at(0, 0, 4, 2, "32103210"));
  return g.build();
}

// Holds a screen, a colour table and a comment, but no image. With the trailer it is a complete
// GIF that "holds no image"; without it, the data just stops and is "cut short".
bytes no_image(bool trailer) {
  gif_writer g;
  g.screen(4, 2).global_colours(colours(4)).comment("no picture here").trailer(trailer);
  return g.build();
}

// Only the logical screen size varies, and the single 2 x 1 image stays the same, so the failure
// comes from the screen fields alone. These fields are 16-bit, which is why 65535 is the largest
// size that can be written.
bytes screen_of(int w, int h) {
  gif_writer g;
  g.screen(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)).global_colours(colours(2));
  g.add(at(0, 0, 2, 1, "01"));
  return g.build();
}

// strlen stops at the first NUL, so "GIF89a\4\0" gives 7 bytes. That is the 6-byte header plus one
// byte of the 7-byte screen descriptor.
bytes bytes_of(const char* text) { return bytes(text, text + std::strlen(text)); }

// The folder must not exist, so that both opening and creating fail with ENOENT.
std::string missing_path() { return "/nonexistent-gifanim-folder/x.gif"; }

BITMAP* load_bytes(const bytes& b) { return load_memory_gif(b.data(), static_cast<int>(b.size()), nullptr); }

// A failing call: true when it reported a failure by its result.
struct failing_call {
  const char* name;
  // Returns true when the call reported failure through its result. This keeps "did not fail"
  // apart from "wrong message".
  std::function<bool()> fails;
  // Matched as a substring. A pointer from c_str() must outlive expect_failures, as the test-local
  // strings do.
  const char* message;  // what gif_error() must hold afterwards
};

::testing::AssertionResult says(const char* want) {
  const std::string got = gif_error();
  // A substring search lets a message carry more text, such as the strerror wording after a
  // prefix.
  if (got.find(want) == std::string::npos) {
    return ::testing::AssertionFailure() << "gif_error() is \"" << got << "\", not holding \"" << want << "\"";
  }
  return ::testing::AssertionSuccess();
}

void expect_failures(const std::vector<failing_call>& calls) {
  for (const failing_call& c : calls) {
    SCOPED_TRACE(c.name);
    // A message from before, which each failure must replace.
    ASSERT_EQ(load_gif(nullptr, nullptr), nullptr);
    // The case's own failure must overwrite this earlier message. Cases that expect "No file name"
    // themselves cannot tell the two apart.
    ASSERT_TRUE(says("No file name"));
    // This is EXPECT rather than ASSERT, so the message is still checked after a call that did not
    // fail.
    EXPECT_TRUE(c.fails()) << "the call did not fail";
    EXPECT_TRUE(says(c.message));
  }
}

TEST_F(GifError, LoadsSayWhyTheyFailed) {
  const bytes good = two_frames();
  // Built from strerror(ENOENT) so that it matches the platform's own wording.
  const std::string no_such_file = std::string("Cannot open the file: ") + std::strerror(ENOENT);
  // The cut at 13 + 12 + 8 + 4 passes the 13-byte header and screen descriptor, the 12-byte
  // 4-colour table and an 8-byte graphic control extension, then stops 4 bytes into the 10-byte
  // image descriptor.
  expect_failures({
      {"a file that is not there", [] { return !gif_ptr(load_gif(missing_path().c_str(), nullptr)); },
       no_such_file.c_str()},
      {"the same by load_bitmap_gif()", [] { return !gif_ptr(load_bitmap_gif(missing_path().c_str(), nullptr)); },
       no_such_file.c_str()},
      {"a name load_bitmap() gives another loader",
       [] { return !gif_ptr(load_bitmap_gif("/nonexistent-gifanim-folder/x.bmp", nullptr)); },
       "load_bitmap() did not load the file"},
      {"an empty file", [] { return !load(bytes{}); }, "The input is empty"},
      {"no GIF", [] { return !load(bytes_of("\x89PNG\r\n\x1a\n and so on")); }, "Not a GIF file"},
      {"two bytes", [] { return !load(bytes_of("GI")); }, "Not a GIF file"},
      {"cut inside the screen descriptor", [] { return !load(bytes_of("GIF89a\4\0")); }, "cut short"},
      {"cut before the first image", [] { return !load(no_image(/*trailer=*/false)); }, "cut short"},
      {"cut inside the first image descriptor",
       [&] { return !load(bytes(good.begin(), good.begin() + 13 + 12 + 8 + 4)); }, "cut short"},
      {"a whole GIF without an image", [] { return !load(no_image(/*trailer=*/true)); }, "holds no image"},
      {"a screen of no area", [] { return !load(screen_of(0, 7)); }, "no area"},
      {"a screen too large", [] { return !load(screen_of(65535, 65535)); }, "too large"},
      {"over the frame memory limit",
       [&] {
         gif_set_frame_memory_limit(20);  // one 4 x 2 16-bit frame fits, two do not
         // At 2 bytes a pixel, one frame is 4 x 2 x 2 = 16 bytes, so the two frames need 32.
         gif_ptr b(load_from_memory(good));
         // The limit is reset before returning, so the destruction of b and the later cases run
         // without it.
         gif_set_frame_memory_limit(0);
         return !b;
       },
       "gif_frame_memory_limit()"},
      {"no memory for the reader",
       [&] {
         seam::armed arm(seam::fn::allocation, 1);
         return !load_bytes(good);
       },
       "Not enough memory"},
      {"no memory for the frames",
       [&] {
         seam::armed arm(seam::fn::create_bitmap_ex, 1);
         return !load_bytes(good);
       },
       "Not enough memory"},
      {"a null file name", [] { return !load_gif(nullptr, nullptr); }, "No file name"},
      {"a null packfile", [] { return !load_gif_pf(nullptr, nullptr); }, "No packfile"},
      {"a null buffer", [] { return !load_memory_gif(nullptr, 10, nullptr); }, "No GIF data"},
      {"a size of 0", [&] { return !load_memory_gif(good.data(), 0, nullptr); }, "No GIF data"},
      {"video bitmaps without a graphics mode",
       [] { return !gif_ptr(load_gif_video(missing_path().c_str(), nullptr)); }, "graphics mode"},
  });
}

TEST_F(GifError, ReadersSayWhyTheyFailed) {
  const bytes good = two_frames();
  // The file lives for the whole test, so the truncation case can cut it and then restore it.
  temp_file file(good);
  expect_failures({
      {"a file that is not there", [] { return !open_gif_reader(missing_path().c_str()); },
       "Cannot open the file"},
      {"no GIF", [] {
         const bytes b = bytes_of("BM and a bitmap");
         return !open_memory_gif_reader(b.data(), static_cast<int>(b.size()));
       },
       "Not a GIF file"},
      {"cut before the first image", [] {
         const bytes b = no_image(false);
         return !open_memory_gif_reader(b.data(), static_cast<int>(b.size()));
       },
       "cut short"},
      {"a null packfile", [] { return !open_gif_reader_pf(nullptr); }, "No packfile"},
      {"a negative size", [&] { return !open_memory_gif_reader(good.data(), -1); }, "No GIF data"},
      {"no reader", [] { return gif_reader_frame_count(nullptr) == -1; }, "Not an open GIF reader"},
      {"a closed reader",
       [&] {
         GIF_READER* r = open_memory_gif_reader(good.data(), static_cast<int>(good.size()));
         close_gif_reader(r);
         // r stays a dangling handle after the close. The test relies on the reader calls
         // recognising a handle that is no longer open; `r &&` covers a failed open.
         return r && !gif_reader_next_frame(r, nullptr, nullptr, nullptr);
       },
       "Not an open GIF reader"},
      {"no array for the delays",
       [&] {
         GIF_READER* r = open_memory_gif_reader(good.data(), static_cast<int>(good.size()));
         // A null array makes gif_reader_frame_delays return 0.
         const bool failed = r && gif_reader_frame_delays(r, nullptr) == 0;
         close_gif_reader(r);
         return failed;
       },
       "No array"},
      {"no memory for the lent frame, and every later call",
       [&] {
         GIF_READER* r = open_memory_gif_reader(good.data(), static_cast<int>(good.size()));
         bool failed;
         {
           // Scoped in a block so the seam is disarmed before the later calls.
           seam::armed arm(seam::fn::create_bitmap_ex, 2);  // the canvas, then the lent frame
           failed = r && !gif_reader_next_frame(r, nullptr, nullptr, nullptr);
         }
         // Sets "No file name". The final check then only passes if gif_reader_width, with the
         // seam now off, both fails and writes the memory message again.
         load_gif(nullptr, nullptr);  // another message between
         failed = failed && gif_reader_width(r) == -1;
         close_gif_reader(r);
         return failed;
       },
       "Not enough memory"},
      {"a file cut after it was opened",
       [&] {
         GIF_READER* r = open_gif_reader(file.path());
         // 13 + 12 + 30 = 55 bytes keeps the header, screen descriptor and table, but only 30
         // bytes of the frames.
         const bool cut = truncate(file.path(), 13 + 12 + 30) == 0;
         bool failed = r && cut;
         // The loop body is empty; it reads frames until next_frame returns NULL.
         while (failed && gif_reader_next_frame(r, nullptr, nullptr, nullptr)) {
         }
         // An index under 2 shows that the reader stopped before the last frame, rather than
         // finishing normally.
         failed = failed && gif_reader_frame_index(r) < 2;
         close_gif_reader(r);
         // Writes the full GIF back into the temp file.
         write_file(file.path(), good);
         return failed;
       },
       "ended before its last frame"},
  });
}

TEST_F(GifError, SavesAndWritersSayWhyTheyFailed) {
  // A 4 x 3 bitmap of one colour. The writers below are opened at 4 x 3 to match it.
  gif_ptr bmp(create_bitmap_ex(16, 4, 3));
  ASSERT_TRUE(bmp);
  clear_to_color(bmp.get(), makecol16(10, 200, 30));
  BITMAP* b = bmp.get();
  const std::string no_folder = std::string("Cannot create the file: ") + std::strerror(ENOENT);
  gif_ptr small(create_bitmap_ex(16, 2, 2));
  ASSERT_TRUE(small);
  const bytes animation = two_frames();
  // A writer with one frame, for the failing call to come; closing it then
  // succeeds and leaves the failure's message.
  memory_packfile written;
  // If the first add fails, the writer is closed and NULL returned, so the callers' `w &&` guards
  // skip the case. The cast gives both return statements one type.
  auto writer_with_a_frame = [&] {
    GIF_WRITER* w = open_gif_writer_pf(written.get(), 4, 3, 0, 0);
    // The add must return 0 for a frame that was accepted; any other value is treated as failure.
    if (w && gif_writer_add_frame(w, b, nullptr, 1) != 0) {
      close_gif_writer(w);
      return static_cast<GIF_WRITER*>(nullptr);
    }
    return w;
  };
  expect_failures({
      {"a null name", [&] { return save_gif(nullptr, b, nullptr) != 0; }, "No file name"},
      {"a null bitmap", [] { return save_gif("x.gif", nullptr, nullptr) != 0; }, "The bitmap is NULL"},
      {"a folder that is not there", [&] { return save_gif(missing_path().c_str(), b, nullptr) != 0; },
       no_folder.c_str()},
      {"a write refused midway",
       [&] {
         // The 20 passed to memory_packfile limits how much it accepts, so the save is refused
         // partway through.
         memory_packfile out(20);
         return save_gif_pf(out.get(), b, nullptr) != 0;
       },
       "A write failed"},
      {"a name held by a FIFO",
       [&] {
         // The process id keeps concurrently running test processes from sharing a FIFO name.
         const std::string fifo = "/tmp/gif_error_test-" + std::to_string(getpid()) + ".fifo";
         // If mkfifo fails, the case reports "did not fail" rather than being skipped.
         if (mkfifo(fifo.c_str(), 0600) != 0) return false;
         const bool failed = save_gif(fifo.c_str(), b, nullptr) != 0;
         unlink(fifo.c_str());
         return failed;
       },
       "folder, device, FIFO or socket"},
      {"a null packfile", [&] { return save_gif_pf(nullptr, b, nullptr) != 0; }, "No packfile"},
      {"no place for the size", [&] { return save_memory_gif(b, nullptr, 0, nullptr) == nullptr; }, "No place"},
      {"no memory for the GIF in memory",
       [&] {
         // save_memory_gif stores the GIF's length through this pointer. The case before passes
         // NULL here to get "No place".
         int size = 0;
         seam::armed arm(seam::fn::allocation, 1);
         return save_memory_gif(b, nullptr, 0, &size) == nullptr;
       },
       "Not enough memory"},
      {"a writer of no width", [] { return !open_gif_writer("x.gif", 0, 5, 0, 0); }, "width or height"},
      {"a loop count too large", [] { return !open_gif_writer("x.gif", 5, 5, 70000, 0); }, "loop count"},
      {"a writer in a folder that is not there",
       [] { return !open_gif_writer(missing_path().c_str(), 5, 5, 0, 0); }, no_folder.c_str()},
      {"no writer", [&] { return gif_writer_add_frame(nullptr, b, nullptr, 1) != 0; }, "No GIF writer"},
      {"a frame smaller than the writer",
       [&] {
         GIF_WRITER* w = writer_with_a_frame();
         const bool failed = w && gif_writer_add_frame(w, small.get(), nullptr, 1) != 0;
         // The close comes first in the && so it always runs and frees w. Its 0 shows that a
         // refused add does not make the close fail.
         return close_gif_writer(w) == 0 && failed;
       },
       "smaller than the animation"},
      {"a delay out of range",
       [&] {
         GIF_WRITER* w = writer_with_a_frame();
         const bool failed = w && gif_writer_add_frame(w, b, nullptr, 70000) != 0;
         return close_gif_writer(w) == 0 && failed;
       },
       "delay"},
      {"no frame added",
       [&] {
         memory_packfile out;
         // The writer is closed with no frame added, and the close itself must report the error.
         return close_gif_writer(open_gif_writer_pf(out.get(), 4, 3, 0, 0)) != 0;
       },
       "No frame was added"},
      {"a writer's write refused, then every call",
       [&] {
         // Frames whose colours fit one table wait in memory for the
         // header; a frame of more colours than a table holds sends them
         // out, at the call that codes it (each frame is coded when the
         // next one comes).
         gif_ptr few(create_bitmap_ex(32, 20, 15));
         // Pixel (x, y) gets red x*12 and green y*16, so each of the 20 x 15 = 300 pixels differs.
         // That is more colours than a 256-entry table holds; all components stay under 256 (at
         // most 228, 224, 231).
         gif_ptr many(create_bitmap_ex(32, 20, 15));
         if (!few || !many) return false;
         clear_to_color(few.get(), makecol32(10, 20, 30));
         for (int y = 0; y < 15; ++y) {
           for (int x = 0; x < 20; ++x) putpixel(many.get(), x, y, makecol32(x * 12, y * 16, (x + y) * 7));
         }
         // Accepts only 10 bytes, less than the pending header and frames need.
         memory_packfile out(10);
         GIF_WRITER* w = open_gif_writer_pf(out.get(), 20, 15, 0, 0);
         // Adding many codes few, which fits a table, so nothing is written yet and both adds
         // succeed.
         bool failed = w && gif_writer_add_frame(w, few.get(), nullptr, 1) == 0 &&
                       gif_writer_add_frame(w, many.get(), nullptr, 1) == 0;
         // This add codes many, which sends the waiting data out, and the write is refused.
         failed = failed && gif_writer_add_frame(w, few.get(), nullptr, 1) != 0 && says("A write failed");
         // After the refused write, the next add reports the earlier failure instead of trying
         // again.
         failed = failed && gif_writer_add_frame(w, few.get(), nullptr, 1) != 0 && says("failed earlier");
         // The close is evaluated first so it runs even when an earlier step did not fail.
         failed = close_gif_writer(w) != 0 && failed;
         return failed;
       },
       "failed earlier"},
      {"an animation saved into a folder that is not there",
       [&] {
         // A loaded animation gives save_gif_animation a real multi-frame bitmap. `anim &&` covers
         // a load that failed.
         gif_ptr anim(load_from_memory(animation));
         return anim && save_gif_animation(missing_path().c_str(), anim.get(), nullptr) != 0;
       },
       no_folder.c_str()},
      {"an animation saved with a null name", [&] { return save_gif_animation(nullptr, b, nullptr) != 0; },
       "No file name"},
  });
}

// Each thread has its own message, "" before its first failure; a success
// leaves the message as it was.
TEST_F(GifError, EachThreadHasItsOwnMessage) {
  const bytes good = two_frames();
  const bytes not_gif = bytes_of("not a GIF at all");
  std::string fresh = "(not run)";
  // A thread that has not failed yet reads "", even though the main thread already holds messages
  // from the tests before.
  std::thread([&] { fresh = gif_error(); }).join();
  EXPECT_EQ(fresh, "");

  // Two threads fail in different ways over and over, side by side.
  std::string seen[2];
  // Each thread fails 200 times in its own way. If the other thread's message ever showed through,
  // the text would differ from the previous round and be recorded as "changed: ". A load that
  // unexpectedly succeeds returns early, and the EXPECTs below then fail.
  auto fail_often = [&](int t) {
    for (int i = 0; i < 200; ++i) {
      gif_ptr b(t == 0 ? load_bytes(not_gif) : load_gif(missing_path().c_str(), nullptr));
      if (b) return;
      const std::string now = gif_error();
      // The first round has nothing earlier to compare with.
      if (i > 0 && now != seen[t]) {
        seen[t] = "changed: " + now;
        return;
      }
      seen[t] = now;
    }
  };
  // Each slot of seen is written by one thread only, and is read only after both joins.
  std::thread first(fail_often, 0);
  std::thread second(fail_often, 1);
  first.join();
  second.join();
  EXPECT_NE(seen[0].find("Not a GIF file"), std::string::npos) << seen[0];
  EXPECT_NE(seen[1].find("Cannot open the file"), std::string::npos) << seen[1];

  ASSERT_EQ(load_bytes(not_gif), nullptr);
  // The successful load must keep the message that the failure just before it set.
  gif_ptr loaded(load_bytes(good));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(says("Not a GIF file"));
}

}  // namespace
