// write_out_of_memory5_test.cpp: the saver, a writer session and
// al_save_gif_animation() when each of their allocations fails in turn:
// every one fails cleanly ("Not enough memory"), leaves no file and no
// temporary file, and leaks nothing (the sanitizer builds check that).
// The executable's operator new fails the allocation chosen
// (failing_new.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "bitmap_saver.h"
#include "failing_new.h"
#include "gifanim5.h"
#include "write5_support.h"

namespace {

using namespace a5_test;

class WriteInject : public ::testing::Test {
 protected:
  void SetUp() override {
    start_allegro();
    for (int i = 0; i < 3; ++i) {
      pixels p = i == 1 ? gradient(40, 30, 7) : pixels(40 * 30, numbered_colour(i * 9));
      p[static_cast<std::size_t>(i) * 7] = 0;
      frames.push_back(make_bitmap(40, 30, p));
    }
  }

  // Runs `op` (true on success) with allocation 1, 2, ... failing until
  // it succeeds; each failure must say "Not enough memory" first and leave
  // no file, or with `may_write` no other file than the one named (a
  // writer that refused a frame for want of memory writes the others), and
  // never a temporary file. `op` gets a fresh memory file and notes its
  // first failure with note(); it allocates nothing of its own.
  void sweep(const std::function<bool(ALLEGRO_FILE*)>& op, bool may_write = false) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(n);
      memory_file mem(1 << 20);
      first_error[0] = '\0';
      bool ok;
      int made;
      {
        failing_allocation failing(n);
        ok = op(mem.get());
        made = failing_allocation::calls();
      }
      if (ok) {
        EXPECT_LT(made, n);  // succeeded only once no allocation failed
        EXPECT_GT(n, 1);
        std::filesystem::remove(name);
        return;
      }
      EXPECT_STREQ(first_error, "Not enough memory");
      if (may_write) std::filesystem::remove(name);
      EXPECT_TRUE(folder.names().empty()) << folder.names().front();
      ASSERT_LT(n, 100000);
    }
  }

  // Keeps the message of the first failure of an op; gives `ok`.
  bool note(bool ok) {
    if (!ok && first_error[0] == '\0') std::snprintf(first_error, sizeof first_error, "%s", al_get_gif_error());
    return ok;
  }

  // A writer session, by name or on the file: true when every call
  // succeeded.
  bool session(bool by_name, ALLEGRO_FILE* fp) {
    ALLEGRO_GIF_WRITER* w = by_name ? al_open_gif_writer(name.c_str(), 40, 30, 0) : al_open_gif_writer_f(fp, 40, 30, 0);
    if (!note(w != nullptr)) return false;
    bool ok = true;
    for (const bitmap_ptr& b : frames) ok = note(al_add_gif_frame(w, b.get(), 3)) && ok;
    return note(al_close_gif_writer(w)) && ok;
  }

  scratch_folder folder;
  const std::string name = folder.file("out.gif");
  std::vector<bitmap_ptr> frames;
  char first_error[256] = "";
};

TEST_F(WriteInject, Saver) {
  for (bool by_name : {true, false}) {
    SCOPED_TRACE(by_name);
    for (const bitmap_ptr& b : frames) {
      sweep([&](ALLEGRO_FILE* fp) {
        return note(by_name ? gifanim::gifanim5_save_bitmap(name.c_str(), b.get()) : gifanim::gifanim5_save_bitmap_f(fp, b.get()));
      });
    }
  }
}

TEST_F(WriteInject, WriterSession) {
  for (bool by_name : {true, false}) {
    SCOPED_TRACE(by_name);
    sweep([&](ALLEGRO_FILE* fp) { return session(by_name, fp); }, /*may_write=*/true);
  }
}

TEST_F(WriteInject, SaveAnimation) {
  memory_file written(1 << 20);
  ASSERT_TRUE(session(false, written.get()));
  const bytes gif = written.written();
  const std::unique_ptr<ALLEGRO_GIF_ANIMATION, void (*)(ALLEGRO_GIF_ANIMATION*)> owner(
      al_load_gif_animation_memory(gif.data(), gif.size()), al_destroy_gif_animation);
  ALLEGRO_GIF_ANIMATION* anim = owner.get();
  ASSERT_TRUE(anim);
  for (bool by_name : {true, false}) {
    SCOPED_TRACE(by_name);
    sweep([&](ALLEGRO_FILE* fp) {
      return note(by_name ? al_save_gif_animation(name.c_str(), anim) : al_save_gif_animation_f(fp, anim));
    });
  }
}

}  // namespace
