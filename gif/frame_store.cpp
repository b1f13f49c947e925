// frame_store.cpp: snapshots of the canvas as the frames of one load, kept
// within a memory budget, with their pixels prefaulted.
#include "frame_store.h"

#include <allegro/internal/aintern.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "allegro_ptr.h"
#include "gifanim.h"

namespace gifanim {

std::size_t frame_memory_limit = 0;

namespace {

std::size_t default_frame_memory_limit() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return std::size_t{1} << 32;
  return static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page_size);
}

// Has the kernel back a new memory bitmap's pixels with pages in one call,
// before the snapshot blit writes them, instead of one page fault per page
// in the blit. The pixels are not changed; where the call is not known it
// is left out.
void prefault_pixels(BITMAP* bmp) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (!is_memory_bitmap(bmp) || bmp->h <= 0) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  const auto first = reinterpret_cast<std::uintptr_t>(bmp->line[0]);
  const auto last = reinterpret_cast<std::uintptr_t>(bmp->line[bmp->h - 1]) +
                    static_cast<std::uintptr_t>(bmp->w) * static_cast<std::uintptr_t>(BYTES_PER_PIXEL(bitmap_color_depth(bmp)));
  const std::uintptr_t begin = (first + page - 1) & ~(page - 1);
  const std::uintptr_t end = last & ~(page - 1);
  if (last < first || end <= begin) return;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);  // a failure only costs the faults
#else
  (void)bmp;
#endif
}

// Bits per pixel of the frames of a load of this kind: memory frames at the
// depth that Allegro's colour conversion gives a loaded 8-bit image, video
// and system frames at the screen's.
int depth_of_kind(int kind) {
  if (kind == GIF_MEMORY_BITMAP) {
    int depth = _color_load_depth(8, 0);
    return depth ? depth : 8;
  }
  return bitmap_color_depth(screen);
}

}  // namespace

frame_store::frame_store(int kind, std::size_t budget)
    : kind_(kind), depth_(depth_of_kind(kind)), budget_(budget ? budget : default_frame_memory_limit()) {
  frames_.reserve(GIF_FRAME_CAPACITY);
  delays_.reserve(GIF_FRAME_CAPACITY);
}

std::size_t frame_store::frame_bytes(int w, int h) const noexcept {
  return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>((depth_ + 7) / 8);
}

bool frame_store::fits(std::size_t count, int w, int h) const noexcept {
  const std::size_t bytes = frame_bytes(w, h);
  const std::size_t room = budget_ - std::min(budget_, used_);
  return bytes == 0 || count <= room / bytes;
}

BITMAP* frame_store::create_snapshot(int w, int h) const {
  switch (kind_) {
    case GIF_VIDEO_BITMAP:
      return create_video_bitmap(w, h);
    case GIF_SYSTEM_BITMAP:
      return create_system_bitmap(w, h);
    default:
      return create_bitmap_ex(depth_, w, h);
  }
}

bool frame_store::add(BITMAP* canvas, const RGB* palette, std::uint16_t delay) {
  const int w = canvas->w;
  const int h = canvas->h;
  if (!fits(1, w, h)) return false;
  bitmap_ptr snapshot(create_snapshot(w, h));
  if (!snapshot) return false;
  const std::size_t bytes = frame_bytes(w, h);
  used_ += bytes;
  prefault_pixels(snapshot.get());

  select_palette(palette);
  blit(canvas, snapshot.get(), 0, 0, 0, 0, w, h);
  unselect_palette();

  delays_.push_back(delay);
  frames_.push_back(snapshot.get());
  snapshot.release();  // the store's now
  return true;
}

frame_store::~frame_store() {
  for (BITMAP* f : frames_) destroy_bitmap(f);
}

}  // namespace gifanim
