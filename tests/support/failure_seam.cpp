// failure_seam.cpp: the link-time wrappers behind failure_seam.h.
#include "failure_seam.h"

#include <allegro.h>

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace gif_test::seam {

namespace {

constexpr int fn_count = 7;

struct seam_state {
  bool armed = false;
  fn target = fn::allocation;
  int calls = 0;
  int fail_at = 0;
  void (*then)() = nullptr;  // runs after call fail_at instead of failing it
  long live_bitmaps = 0;
  long totals[fn_count] = {};
  // Blocks from allocations while armed; a test arms the seam around a few
  // calls, never around more blocks than this.
  static constexpr int capacity = 4096;
  void* live[capacity] = {};
};
seam_state state;

// Counts a call of f; true when this call is to fail.
bool fails(fn f) {
  ++state.totals[static_cast<int>(f)];
  if (!state.armed || state.target != f) return false;
  return ++state.calls == state.fail_at && !state.then;
}

// After a call of f that went through: the armed action, once.
void after(fn f) {
  if (state.armed && state.target == f && state.then && state.calls == state.fail_at) {
    void (*then)() = state.then;
    state.then = nullptr;
    then();
  }
}

void track(void* p) {
  if (!state.armed || state.target != fn::allocation || !p) return;
  for (void*& slot : state.live) {
    if (!slot) {
      slot = p;
      return;
    }
  }
  std::abort();  // more live blocks than any armed scope makes
}

void untrack(void* p) {
  if (!p) return;
  for (void*& slot : state.live) {
    if (slot == p) slot = nullptr;
  }
}

}  // namespace

armed::armed(fn f, int fail_at) : armed(f, fail_at, nullptr) {}

armed::armed(fn f, int at, void (*then)()) {
  state.target = f;
  state.calls = 0;
  state.fail_at = at;
  state.then = then;
  state.armed = true;
}

armed::~armed() {
  state.armed = false;
  state.then = nullptr;
}

int calls() { return state.calls; }

int live_blocks() {
  int n = 0;
  for (void* p : state.live) n += p != nullptr;
  return n;
}

long live_bitmaps() { return state.live_bitmaps; }

long total_calls(fn f) { return state.totals[static_cast<int>(f)]; }

}  // namespace gif_test::seam

using gif_test::seam::fn;

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t n, std::size_t size);
void __real_free(void* p);
PACKFILE* __real_pack_fopen(AL_CONST char* filename, AL_CONST char* mode);
BITMAP* __real_create_bitmap_ex(int depth, int w, int h);
BITMAP* __real_create_video_bitmap(int w, int h);
BITMAP* __real_create_system_bitmap(int w, int h);
BITMAP* __real_create_sub_bitmap(BITMAP* parent, int x, int y, int w, int h);
void __real_destroy_bitmap(BITMAP* bmp);
ssize_t __real_read(int fd, void* into, std::size_t n);
long __real_pack_fread(void* into, long n, PACKFILE* f);

void* __wrap_malloc(std::size_t size) {
  if (gif_test::seam::fails(fn::allocation)) return nullptr;
  void* p = __real_malloc(size);
  gif_test::seam::track(p);
  return p;
}
void* __wrap_calloc(std::size_t n, std::size_t size) {
  if (gif_test::seam::fails(fn::allocation)) return nullptr;
  void* p = __real_calloc(n, size);
  gif_test::seam::track(p);
  return p;
}
void __wrap_free(void* p) {
  gif_test::seam::untrack(p);
  __real_free(p);
}
PACKFILE* __wrap_pack_fopen(AL_CONST char* filename, AL_CONST char* mode) {
  if (gif_test::seam::fails(fn::pack_fopen)) return nullptr;
  return __real_pack_fopen(filename, mode);
}
BITMAP* __wrap_create_bitmap_ex(int depth, int w, int h) {
  if (gif_test::seam::fails(fn::create_bitmap_ex)) return nullptr;
  BITMAP* b = __real_create_bitmap_ex(depth, w, h);
  if (b) ++gif_test::seam::state.live_bitmaps;
  return b;
}
BITMAP* __wrap_create_video_bitmap(int w, int h) {
  if (gif_test::seam::fails(fn::create_video_bitmap)) return nullptr;
  BITMAP* b = __real_create_video_bitmap(w, h);
  if (b) ++gif_test::seam::state.live_bitmaps;
  return b;
}
BITMAP* __wrap_create_system_bitmap(int w, int h) {
  if (gif_test::seam::fails(fn::create_system_bitmap)) return nullptr;
  BITMAP* b = __real_create_system_bitmap(w, h);
  if (b) ++gif_test::seam::state.live_bitmaps;
  return b;
}
BITMAP* __wrap_create_sub_bitmap(BITMAP* parent, int x, int y, int w, int h) {
  if (gif_test::seam::fails(fn::create_sub_bitmap)) return nullptr;
  BITMAP* b = __real_create_sub_bitmap(parent, x, y, w, h);
  if (b) ++gif_test::seam::state.live_bitmaps;
  return b;
}
void __wrap_destroy_bitmap(BITMAP* bmp) {
  if (bmp) --gif_test::seam::state.live_bitmaps;
  __real_destroy_bitmap(bmp);
}
ssize_t __wrap_read(int fd, void* into, std::size_t n) {
  if (gif_test::seam::fails(fn::file_read)) {
    errno = EIO;
    return -1;
  }
  ssize_t got = __real_read(fd, into, n);
  gif_test::seam::after(fn::file_read);
  return got;
}
long __wrap_pack_fread(void* into, long n, PACKFILE* f) {
  if (gif_test::seam::fails(fn::file_read)) return 0;
  long got = __real_pack_fread(into, n, f);
  gif_test::seam::after(fn::file_read);
  return got;
}
}

// The C++ allocations of the executable's own objects go through the same
// malloc and free, so that they are counted, failed and tracked as
// allocations too: a failure is std::bad_alloc, as from the standard one.
void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
