// frame_store.h: the frames of one load, within the memory that the frames
// may take (private; for the loaders and tests).
//
// The loader counts the GIF first, so the store makes every frame at once,
// before the first is composed. Memory frames share one block per load (in
// pieces of at most 1 GiB), whose rows the frames point into: one
// allocation instead of one per frame.
// Video and system frames are made one by one, as Allegro makes them.
//
// The loader then hands the frames on (to its caller or to the registry)
// and releases them from the store; frames not released are destroyed with
// it.
#ifndef GIFANIM_FRAME_STORE_H
#define GIFANIM_FRAME_STORE_H

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "allegro_ptr.h"

namespace gifanim {

// Half of the physical memory (4 GiB where it cannot be found): the budget
// of a load's frames unless the program sets another one with
// gif_set_frame_memory_limit().
std::size_t default_frame_memory_limit() noexcept;

// The largest piece of a load's block of memory frames.
constexpr std::size_t frame_block_bytes = std::size_t{1} << 30;

// Has the kernel back a memory bitmap's pixels with pages in one call,
// before they are first written, instead of one page fault per page. The
// pixels are not changed; where the call is not known it does nothing.
void make_pages_ready(BITMAP* bmp) noexcept;

class frame_store {
 public:
  // kind: GIF_MEMORY_BITMAP, GIF_VIDEO_BITMAP or GIF_SYSTEM_BITMAP; the
  // depth of the frames follows from it once, here. budget: the bytes that
  // the frames may take, 0 for half of the physical memory.
  frame_store(int kind, std::size_t budget);
  ~frame_store();
  frame_store(const frame_store&) = delete;
  frame_store& operator=(const frame_store&) = delete;

  // Bits per pixel of the frames.
  int depth() const noexcept { return depth_; }
  // Bytes of pixels of one w x h frame at the store's depth.
  std::size_t frame_bytes(int w, int h) const noexcept;
  // True when `count` frames of w x h fit into the budget.
  bool fits(std::size_t count, int w, int h) const noexcept;

  // Makes `count` frames of w x h (none yet made), their pixels not yet
  // set. A single memory frame is a bitmap of its own. False, keeping
  // nothing, when they do not fit the budget or cannot be made.
  bool make(std::size_t count, int w, int h);

  // Makes `more` frames of w x h after those made (none fit the budget
  // unchecked: the caller checks with fits()). False, keeping those made
  // before, when they cannot be made.
  bool grow(std::size_t more, int w, int h);

  std::size_t size() const noexcept { return frames_.size(); }
  BITMAP* frame(std::size_t i) const noexcept { return frames_[i]; }
  // Destroys every frame from the n-th on: the GIF gave fewer images than
  // it was counted with.
  void keep_first(std::size_t n) noexcept;

  // What a load gives its caller: null for no frame; for one, the frame as
  // a bitmap of its own; for two or more, the display of the animation that
  // the registry makes of them with `delays` and `loop_count`. The frames
  // then belong to the caller or the registry; null when memory runs out,
  // and the frames stay in the store.
  BITMAP* hand_over(const std::uint16_t* delays, int loop_count);

 private:
  BITMAP* create_frame(int w, int h) const;
  bool make_frames(std::size_t count, int w, int h);
  bool make_in_blocks(std::size_t count, int w, int h);
  void release() noexcept;

  int kind_;
  int depth_;           // bits per pixel of the frames
  std::size_t budget_;  // bytes that the frames may take
  std::vector<BITMAP*> frames_;  // owned: destroyed with the store unless handed over
  std::vector<BITMAP*> blocks_;  // owned: the memory frames' pixels, when they share blocks
};

}  // namespace gifanim

#endif
