// out_of_memory5_test.cpp: the add-on when the C++ allocator fails: the
// program's operator new fails its Nth call within one load or read, for
// every N up to the call's success. Each call then fails cleanly ("Not
// enough memory" or a failure of its own that it met first) or succeeds;
// nothing crashes, leaks (under LeakSanitizer) or hangs.
#include <allegro5/allegro.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "fixtures5.h"
#include "gifanim5.h"

namespace {

// Allocations left before one fails; negative: none fails.
long allocations_left = -1;

void* allocate(std::size_t n) {
  if (allocations_left == 0) throw std::bad_alloc();
  if (allocations_left > 0) --allocations_left;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Runs `call` with the Nth allocation failing, N = 0, 1, ... until it
// succeeds; `ok` tells success. Every failure must say why. Gives the
// number of calls that failed.
template <class Call, class Ok>
long sweep(Call call, Ok ok) {
  for (long n = 0; n < 10000; ++n) {
    allocations_left = n;
    auto result = call();
    allocations_left = -1;
    if (ok(result)) return n;
    EXPECT_NE(std::string(al_get_gif_error()), "") << "allocation " << n;
  }
  ADD_FAILURE() << "no success";
  return 0;
}

TEST(OutOfMemory5, EveryAllocationOfLoadsAndReads) {
  ASSERT_TRUE(gif5_test::start_allegro5());
  for (const auto& f : gif5_test::fixtures()) {
    SCOPED_TRACE(f.name);
    EXPECT_GT(sweep([&] { return al_load_gif_animation_memory(f.gif.data(), f.gif.size()); },
          [](ALLEGRO_GIF_ANIMATION* a) {
            al_destroy_gif_animation(a);
            return a != nullptr;
          }),
              0);
    gif_test::temp_file tmp(f.gif);
    sweep([&] { return al_load_bitmap(tmp.path()); },
          [](ALLEGRO_BITMAP* b) {
            al_destroy_bitmap(b);
            return b != nullptr;
          });
    ALLEGRO_BITMAP* into = al_create_bitmap(f.w, f.h);
    sweep(
        [&] {
          ALLEGRO_GIF_READER* r = al_open_gif_reader(tmp.path());
          bool all = r != nullptr;
          while (r && al_read_gif_frame(r, into, nullptr)) {
          }
          if (r && al_get_gif_reader_position(r) < al_get_gif_reader_frame_count(r)) all = false;
          al_close_gif_reader(r);
          return all;
        },
        [](bool all) { return all; });
    al_destroy_bitmap(into);
  }
}

}  // namespace
