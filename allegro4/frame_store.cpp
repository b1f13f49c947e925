// frame_store.cpp: the frames of one load: one block of memory for all
// memory frames; the budget.
#include "frame_store.h"

#include <allegro/internal/aintern.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "animation.h"
#include "memory_budget.h"
#include "gifanim.h"

namespace gifanim {

namespace {

// The budget that gif_set_frame_memory_limit() set; 0 for the default.
// Read once by every load, set from any thread.
std::atomic<std::size_t> frame_memory_limit_set{0};

// Sub-bitmap ids for the blocks, counted down from the top of Allegro's id
// range while Allegro counts its own up from 1. A block gets its id before
// its frames are made, so that create_sub_bitmap() does not count its
// own, unguarded, sequence on two loading threads at once.
std::atomic<unsigned long> next_block_id{BMP_ID_MASK};

unsigned long block_id() noexcept {
  const unsigned long id = next_block_id.fetch_sub(1) & BMP_ID_MASK;
  return id ? id : BMP_ID_MASK;
}

// The whole pages that a memory bitmap's pixels cover, where its rows lie
// one after the other; false when there is none.
bool whole_pages(BITMAP* bmp, std::uintptr_t& begin, std::uintptr_t& end) noexcept {
  if (!is_memory_bitmap(bmp) || bmp->h <= 0) return false;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return false;
  const auto first = reinterpret_cast<std::uintptr_t>(bmp->line[0]);
  const auto last = reinterpret_cast<std::uintptr_t>(bmp->line[bmp->h - 1]) +
                    static_cast<std::uintptr_t>(bmp->w) * static_cast<std::uintptr_t>(BYTES_PER_PIXEL(bitmap_color_depth(bmp)));
  begin = (first + page - 1) & ~(page - 1);
  end = last & ~(page - 1);
  return last >= first && end > begin;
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

void make_pages_ready(BITMAP* bmp) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  std::uintptr_t begin, end;
  if (whole_pages(bmp, begin, end)) {
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);  // a failure only costs the faults
  }
#else
  (void)bmp;
#endif
}

std::size_t default_frame_memory_limit() noexcept { return base::half_of_physical_memory(); }

frame_store::frame_store(int kind, std::size_t budget)
    : kind_(kind), depth_(depth_of_kind(kind)), budget_(budget ? budget : default_frame_memory_limit()) {}

frame_store::~frame_store() { release(); }

void frame_store::release() noexcept {
  for (BITMAP* f : frames_) destroy_bitmap(f);
  for (BITMAP* b : blocks_) destroy_bitmap(b);
  frames_.clear();
  blocks_.clear();
}

std::size_t frame_store::frame_bytes(int w, int h) const noexcept {
  return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>((depth_ + 7) / 8);
}

bool frame_store::fits(std::size_t count, int w, int h) const noexcept {
  const std::size_t bytes = frame_bytes(w, h);
  return bytes == 0 || count <= budget_ / bytes;
}

BITMAP* frame_store::create_frame(int w, int h) const {
  switch (kind_) {
    case GIF_VIDEO_BITMAP:
      return create_video_bitmap(w, h);
    case GIF_SYSTEM_BITMAP:
      return create_system_bitmap(w, h);
    default:
      return create_bitmap_ex(depth_, w, h);
  }
}

// Blocks of whole frames, each of at most frame_block_bytes (and of rows
// that Allegro's int arithmetic can count), then the frames as sub-bitmaps
// of them.
bool frame_store::make_in_blocks(std::size_t count, int w, int h) {
  const std::size_t per_frame = std::max<std::size_t>(frame_bytes(w, h), 1);
  const std::size_t per_block =
      std::min({std::max<std::size_t>(frame_block_bytes / per_frame, 1), count,
                static_cast<std::size_t>(INT_MAX) / static_cast<std::size_t>(h)});
  for (std::size_t made = 0; made < count;) {
    const std::size_t n = std::min(per_block, count - made);
    bitmap_ptr block(create_bitmap_ex(depth_, w, static_cast<int>(n) * h));
    if (!block) return false;
    block->id |= block_id();
    blocks_.push_back(block.get());
    BITMAP* parent = block.release();
    for (std::size_t i = 0; i < n; ++i) {
      bitmap_ptr frame(create_sub_bitmap(parent, 0, static_cast<int>(i) * h, w, h));
      if (!frame) return false;
      frames_.push_back(frame.get());
      frame.release();
    }
    made += n;
  }
  return true;
}

bool frame_store::make(std::size_t count, int w, int h) {
  release();
  if (!fits(count, w, h) || w <= 0 || h <= 0) return false;
  if (!make_frames(count, w, h)) {
    release();
    return false;
  }
  return true;
}

bool frame_store::grow(std::size_t more, int w, int h) {
  const std::size_t had = frames_.size();
  const std::size_t blocks_had = blocks_.size();
  if (make_frames(more, w, h)) return true;
  // Back to the frames made before.
  while (frames_.size() > had) {
    destroy_bitmap(frames_.back());
    frames_.pop_back();
  }
  while (blocks_.size() > blocks_had) {
    destroy_bitmap(blocks_.back());
    blocks_.pop_back();
  }
  return false;
}

bool frame_store::make_frames(std::size_t count, int w, int h) {
  try {
    frames_.reserve(frames_.size() + count);
    blocks_.reserve(blocks_.size() + count / std::max<std::size_t>(frame_block_bytes / std::max<std::size_t>(frame_bytes(w, h), 1), 1) + 1);
    // A single memory frame, the whole load's, is a bitmap of its own, for
    // the caller to destroy as any other.
    if (kind_ == GIF_MEMORY_BITMAP && (count > 1 || !frames_.empty())) return make_in_blocks(count, w, h);
    for (std::size_t i = 0; i < count; ++i) {
      bitmap_ptr frame(create_frame(w, h));
      if (!frame) return false;
      frames_.push_back(frame.get());
      frame.release();
    }
    return true;
  } catch (...) {
    return false;  // out of memory for the tables
  }
}

void frame_store::keep_first(std::size_t n) noexcept {
  while (frames_.size() > n) {
    destroy_bitmap(frames_.back());
    frames_.pop_back();
  }
}

BITMAP* frame_store::hand_over(const std::uint16_t* delays, int loop_count) {
  const std::size_t count = frames_.size();
  if (count == 0) return nullptr;
  if (count == 1) {
    BITMAP* only = frames_[0];
    if (blocks_.empty()) {
      frames_.clear();
      return only;
    }
    // A frame of a block: a bitmap of its own for the caller, who frees it
    // with destroy_bitmap().
    BITMAP* copy = create_bitmap_ex(depth_, only->w, only->h);
    if (copy) blit(only, copy, 0, 0, 0, 0, only->w, only->h);
    return copy;
  }
  BITMAP* display = register_animation(frames_.data(), delays, static_cast<int>(count), loop_count, blocks_.data(),
                                       static_cast<int>(blocks_.size()));
  if (display) {
    frames_.clear();
    blocks_.clear();
  }
  return display;
}

}  // namespace gifanim

// The public budget: documented in gifanim.h.

void gif_set_frame_memory_limit(size_t bytes) { gifanim::frame_memory_limit_set.store(bytes); }

size_t gif_frame_memory_limit(void) {
  std::size_t bytes = gifanim::frame_memory_limit_set.load();
  return bytes ? bytes : gifanim::default_frame_memory_limit();
}
