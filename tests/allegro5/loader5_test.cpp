// loader5_test.cpp: the add-on registered with Allegro 5: al_load_bitmap,
// al_load_bitmap_f and al_load_bitmap_flags give the first frame of every
// fixture kind as a browser shows it, al_identify_bitmap(_f) knows a GIF
// by its signature, the new-bitmap format is honoured, a caller's file is
// left right after the GIF, and every failure is clean and worded.
#include <allegro5/allegro.h>
#include <allegro5/allegro_memfile.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bitmap_loader.h"
#include "fixtures5.h"
#include "gif_writer.h"
#include "gifanim5.h"

namespace {

using gif5_test::fixtures;
using gif5_test::pixels_of;

struct bitmap_deleter {
  void operator()(ALLEGRO_BITMAP* b) const { al_destroy_bitmap(b); }
};
using bitmap = std::unique_ptr<ALLEGRO_BITMAP, bitmap_deleter>;
struct file_closer {
  void operator()(ALLEGRO_FILE* f) const { al_fclose(f); }
};
using file = std::unique_ptr<ALLEGRO_FILE, file_closer>;

class Loader5 : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gif5_test::start_allegro5()); }
};

TEST_F(Loader5, FirstFrameOfEveryKindByNameFileAndFlags) {
  for (const auto& f : fixtures()) {
    if (f.frames.empty()) continue;
    SCOPED_TRACE(f.name);
    const auto expected = pixels_of(f.frames[0]);
    gif_test::temp_file tmp(f.gif);
    bitmap by_name(al_load_bitmap(tmp.path()));
    ASSERT_TRUE(by_name) << al_get_gif_error();
    EXPECT_EQ(al_get_bitmap_width(by_name.get()), f.w);
    EXPECT_EQ(al_get_bitmap_height(by_name.get()), f.h);
    EXPECT_EQ(pixels_of(by_name.get()), expected);

    file fp(al_open_memfile(const_cast<std::uint8_t*>(f.gif.data()), static_cast<int64_t>(f.gif.size()), "r"));
    bitmap by_file(al_load_bitmap_f(fp.get(), ".gif"));
    ASSERT_TRUE(by_file) << al_get_gif_error();
    EXPECT_EQ(pixels_of(by_file.get()), expected);

    bitmap by_flags(al_load_bitmap_flags(tmp.path(), ALLEGRO_NO_PREMULTIPLIED_ALPHA));
    ASSERT_TRUE(by_flags) << al_get_gif_error();
    EXPECT_EQ(pixels_of(by_flags.get()), expected);
  }
}

// A file named otherwise is known by its signature; a file of another
// kind named .gif is refused with its reason.
TEST_F(Loader5, IdentifiesBySignature) {
  const auto gif = fixtures()[0].gif;
  gif_test::temp_file named_png(gif, ".png");
  EXPECT_STREQ(al_identify_bitmap(named_png.path()), ".gif");
  bitmap loaded(al_load_bitmap(named_png.path()));
  EXPECT_TRUE(loaded);

  for (const char* signature : {"GIF87a", "GIF89a"}) {
    gif_test::bytes b(gif);
    std::memcpy(b.data(), signature, 6);
    file fp(al_open_memfile(b.data(), static_cast<int64_t>(b.size()), "r"));
    EXPECT_STREQ(al_identify_bitmap_f(fp.get()), ".gif") << signature;
    // Allegro puts the file back where it stood.
    EXPECT_EQ(al_ftell(fp.get()), 0);
  }
  for (const char* other : {"GIF88a", "GIF8", "", "\x89PNG\r\n"}) {
    gif_test::temp_file tmp(gif_test::bytes(other, other + std::strlen(other)), ".gif");
    EXPECT_EQ(al_identify_bitmap(tmp.path()), nullptr) << other;
    EXPECT_FALSE(bitmap(al_load_bitmap(tmp.path()))) << other;
  }
  gif_test::temp_file text(gif_test::bytes{'h', 'e', 'l', 'l', 'o', '\n'}, ".gif");
  EXPECT_FALSE(bitmap(al_load_bitmap(text.path())));
  EXPECT_STREQ(al_get_gif_error(), "Not a GIF file (it does not begin with \"GIF\")");
}

// The bitmap is made in the thread's new-bitmap format; the pixels are the
// same in every format that holds 8 bits a component and alpha.
TEST_F(Loader5, HonoursTheNewBitmapFormat) {
  const auto f = fixtures()[0];
  gif_test::temp_file tmp(f.gif);
  // Formats written by the add-on itself (the 32-bit ones of 8 bits a
  // component) and formats that Allegro converts to; those without alpha
  // show a transparent pixel as opaque black.
  for (int format : {ALLEGRO_PIXEL_FORMAT_ARGB_8888, ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, ALLEGRO_PIXEL_FORMAT_ABGR_8888,
                     ALLEGRO_PIXEL_FORMAT_XRGB_8888, ALLEGRO_PIXEL_FORMAT_XBGR_8888, ALLEGRO_PIXEL_FORMAT_RGBA_8888,
                     ALLEGRO_PIXEL_FORMAT_ABGR_F32, ALLEGRO_PIXEL_FORMAT_RGBX_8888}) {
    al_set_new_bitmap_format(format);
    bitmap b(al_load_bitmap(tmp.path()));
    ASSERT_TRUE(b) << format;
    EXPECT_EQ(al_get_bitmap_format(b.get()), format);
    EXPECT_EQ(al_get_bitmap_flags(b.get()) & ALLEGRO_MEMORY_BITMAP, ALLEGRO_MEMORY_BITMAP);
    auto want = pixels_of(f.frames[0]);
    if (format == ALLEGRO_PIXEL_FORMAT_XRGB_8888 ||
        format == ALLEGRO_PIXEL_FORMAT_XBGR_8888 || format == ALLEGRO_PIXEL_FORMAT_RGBX_8888) {
      for (auto& v : want) v |= 0xFF000000u;
    }
    EXPECT_EQ(pixels_of(b.get()), want) << format;
  }
  // ALLEGRO_KEEP_BITMAP_FORMAT: the canvas's own format, whatever the
  // thread's.
  al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_RGB_565);
  bitmap kept(al_load_bitmap_flags(tmp.path(), ALLEGRO_KEEP_BITMAP_FORMAT));
  ASSERT_TRUE(kept);
  EXPECT_EQ(al_get_bitmap_format(kept.get()), ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE);
  EXPECT_EQ(al_get_new_bitmap_format(), ALLEGRO_PIXEL_FORMAT_RGB_565);
}

// al_load_bitmap_f reads from the file's position and leaves it right
// after the GIF, whether the file was read ahead (a memfile, which seeks)
// or not.
TEST_F(Loader5, LeavesTheCallersFileAfterTheGif) {
  const auto gif = fixtures()[2].gif;
  gif_test::bytes b = {'x', 'y', 'z'};
  b.insert(b.end(), gif.begin(), gif.end());
  b.insert(b.end(), {'A', 'B', 'C', 'D'});
  file fp(al_open_memfile(b.data(), static_cast<int64_t>(b.size()), "r"));
  ASSERT_TRUE(al_fseek(fp.get(), 3, ALLEGRO_SEEK_SET));
  bitmap loaded(al_load_bitmap_f(fp.get(), ".gif"));
  ASSERT_TRUE(loaded) << al_get_gif_error();
  EXPECT_EQ(al_ftell(fp.get()), static_cast<int64_t>(3 + gif.size()));
  EXPECT_EQ(al_fgetc(fp.get()), 'A');
}

TEST_F(Loader5, FailuresAreCleanAndWorded) {
  EXPECT_FALSE(bitmap(gifanim::gifanim5_load_bitmap("/nonexistent/dir/x.gif", 0)));
  EXPECT_EQ(std::string(al_get_gif_error()).rfind("Cannot open the file: ", 0), 0u) << al_get_gif_error();
  EXPECT_FALSE(bitmap(gifanim::gifanim5_load_bitmap(nullptr, 0)));
  EXPECT_STREQ(al_get_gif_error(), "No file name was given (NULL)");
  EXPECT_FALSE(bitmap(gifanim::gifanim5_load_bitmap_f(nullptr, 0)));
  EXPECT_STREQ(al_get_gif_error(), "No ALLEGRO_FILE was given (NULL)");

  const auto gif = fixtures()[0].gif;
  struct {
    std::size_t keep;
    const char* message;
  } const cuts[] = {
      {0, "The input is empty"},
      {10, "The GIF is cut short before its first image"},
      {20, "The GIF is cut short before its first image"},
  };
  for (const auto& c : cuts) {
    gif_test::bytes b(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(c.keep));
    gif_test::temp_file tmp(b);
    EXPECT_FALSE(bitmap(gifanim::gifanim5_load_bitmap(tmp.path(), 0))) << c.keep;
    EXPECT_STREQ(al_get_gif_error(), c.message) << c.keep;
  }
  // No image at all; a logical screen of no area.
  gif_test::temp_file empty(gif_test::gif_writer().screen(2, 2).build());
  EXPECT_FALSE(bitmap(al_load_bitmap(empty.path())));
  EXPECT_STREQ(al_get_gif_error(), "The GIF holds no image");
  gif_test::temp_file no_area(gif_test::gif_writer().screen(0, 2).add(gif_test::image(0, 0, 1, 1, "0")).build());
  EXPECT_FALSE(bitmap(al_load_bitmap(no_area.path())));
  EXPECT_STREQ(al_get_gif_error(), "The GIF's logical screen has no area");
}

// Allegro's allocator failing, through its memory interface: a file that
// cannot be opened. (Allegro 5.2 itself does not survive a bitmap whose
// allocation fails; the display test makes bitmaps fail another way.)
bool refusing = false;
void* refusing_malloc(size_t n, int, const char*, const char*) { return refusing ? nullptr : std::malloc(n); }
void refusing_free(void* p, int, const char*, const char*) { std::free(p); }
void* refusing_realloc(void* p, size_t n, int, const char*, const char*) {
  return refusing ? nullptr : std::realloc(p, n);
}
void* refusing_calloc(size_t c, size_t n, int, const char*, const char*) {
  return refusing ? nullptr : std::calloc(c, n);
}

TEST_F(Loader5, FileThatCannotBeOpenedForWantOfMemory) {
  gif_test::temp_file tmp(fixtures()[2].gif);
  ALLEGRO_MEMORY_INTERFACE refuse = {refusing_malloc, refusing_free, refusing_realloc, refusing_calloc};
  al_set_memory_interface(&refuse);
  refusing = true;
  bitmap by_name(gifanim::gifanim5_load_bitmap(tmp.path(), 0));
  const std::string error = al_get_gif_error();
  refusing = false;
  al_set_memory_interface(nullptr);
  EXPECT_FALSE(by_name);
  EXPECT_EQ(error, "Cannot open the file: Cannot allocate memory");
}

TEST(Addon5, InitShutdownVersionAndErrorPerThread) {
  // From a process where Allegro has not been started (ctest runs each test
  // alone; a run of the whole program has started it before).
  al_shutdown_gifanim_addon();
  al_uninstall_system();
  EXPECT_FALSE(al_init_gifanim_addon());  // before al_init()
  EXPECT_STREQ(al_get_gif_error(), "Allegro has not been started (al_init)");
  EXPECT_FALSE(al_is_gifanim_addon_initialized());
  ASSERT_TRUE(al_init());
  gif_test::temp_file tmp(fixtures()[0].gif, ".gif");
  EXPECT_FALSE(bitmap(al_load_bitmap(tmp.path())));  // not registered yet
  ASSERT_TRUE(al_init_gifanim_addon());
  EXPECT_TRUE(al_init_gifanim_addon());
  EXPECT_TRUE(al_is_gifanim_addon_initialized());
  EXPECT_TRUE(bitmap(al_load_bitmap(tmp.path())));
  al_shutdown_gifanim_addon();
  EXPECT_FALSE(al_is_gifanim_addon_initialized());
  EXPECT_EQ(al_identify_bitmap(tmp.path()), nullptr);
  EXPECT_FALSE(bitmap(al_load_bitmap(tmp.path())));
  // After al_uninstall_system() the add-on is shut down with Allegro.
  ASSERT_TRUE(al_init_gifanim_addon());
  al_uninstall_system();
  EXPECT_FALSE(al_is_gifanim_addon_initialized());
  ASSERT_TRUE(al_init());
  ASSERT_TRUE(al_init_gifanim_addon());
  EXPECT_STREQ(al_identify_bitmap(tmp.path()), ".gif");

  const uint32_t v = al_get_gifanim_version();
  EXPECT_EQ(v & 0xFF, 0u);
  EXPECT_EQ(v >> 24, static_cast<uint32_t>(GIFANIM_TEST_VERSION_MAJOR));
  EXPECT_EQ(v >> 16 & 0xFF, static_cast<uint32_t>(GIFANIM_TEST_VERSION_MINOR));
  EXPECT_EQ(v >> 8 & 0xFF, static_cast<uint32_t>(GIFANIM_TEST_VERSION_PATCH));

  // Each thread has its message.
  EXPECT_FALSE(bitmap(gifanim::gifanim5_load_bitmap(nullptr, 0)));
  std::string other;
  ALLEGRO_THREAD* t = al_create_thread(
      [](ALLEGRO_THREAD*, void* out) -> void* {
        auto* s = static_cast<std::string*>(out);
        *s = al_get_gif_error();
        s->append("|");
        gifanim::gifanim5_load_bitmap_f(nullptr, 0);
        s->append(al_get_gif_error());
        return nullptr;
      },
      &other);
  ASSERT_NE(t, nullptr);
  al_start_thread(t);
  al_join_thread(t, nullptr);
  al_destroy_thread(t);
  EXPECT_EQ(other, "|No ALLEGRO_FILE was given (NULL)");
  EXPECT_STREQ(al_get_gif_error(), "No file name was given (NULL)");
}

}  // namespace
