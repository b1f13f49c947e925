// frame_store.h: the frames of one load, with their delays, within the
// memory that the frames may take (private; for the loader and for tests).
//
// After each image the loader hands the store its canvas and the palette to
// convert it with; the store makes the snapshot in the bitmap kind of the
// load, prefaults a memory snapshot's pixels, copies the
// canvas in and keeps the snapshot with its delay. The loader then hands the
// frames on (to its caller or to the registry) and releases them from the
// store; frames not released are destroyed with it.
#ifndef GIFANIM_FRAME_STORE_H
#define GIFANIM_FRAME_STORE_H

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace gifanim {

// The frame table starts with room for this many frames and grows beyond.
constexpr int GIF_FRAME_CAPACITY = 4096;

// Half of the physical memory (4 GiB where it cannot be found): the budget
// of a load's frames unless the program sets another one with
// gif_set_frame_memory_limit().
std::size_t default_frame_memory_limit() noexcept;

// Memory frames of at least this many bytes are converted on a second
// thread beside the decoder (smaller ones cost more to hand over than to
// convert). A variable so that tests can send every frame either way.
extern std::size_t snapshot_thread_min_bytes;

class snapshot_converter;

class frame_store {
 public:
  // kind: GIF_MEMORY_BITMAP, GIF_VIDEO_BITMAP or GIF_SYSTEM_BITMAP; the
  // depth of the frames follows from it once, here. budget: the bytes that
  // the frames may take, 0 for half of the physical memory.
  frame_store(int kind, std::size_t budget);
  ~frame_store();
  frame_store(const frame_store&) = delete;
  frame_store& operator=(const frame_store&) = delete;

  // Bytes of pixels of one w x h frame at the store's depth.
  std::size_t frame_bytes(int w, int h) const noexcept;
  // True when `count` more frames of w x h fit into what is left of the
  // budget.
  bool fits(std::size_t count, int w, int h) const noexcept;

  // Makes a snapshot of the whole canvas, converted through `palette`, and
  // keeps it as the next frame with `delay`. False, keeping nothing, when
  // the frame would not fit the budget or cannot be made. Large memory
  // frames are converted on a second thread while the caller goes on with
  // the canvas: their pixels are there after finish().
  bool add(BITMAP* canvas, const RGB* palette, std::uint16_t delay);
  // Waits until every frame added holds its pixels.
  void finish();

  std::size_t size() const noexcept { return frames_.size(); }
  // The frames in file order, still owned by the store, and their delays;
  // their pixels once finish() has returned.
  BITMAP* const* frames() const noexcept { return frames_.data(); }
  const std::uint16_t* delays() const noexcept { return delays_.data(); }
  // Gives up every frame: the caller has handed them on.
  void release() noexcept { frames_.clear(); }

 private:
  BITMAP* create_snapshot(int w, int h) const;
  // Starts the second thread for frames of w x h, where it pays and can be
  // had; false otherwise.
  bool converter_for(int w, int h);

  int kind_;
  int depth_;           // bits per pixel of the frames
  std::size_t budget_;  // bytes that the frames may take
  std::size_t used_ = 0;
  std::vector<BITMAP*> frames_;  // owned: destroyed with the store unless released
  std::vector<std::uint16_t> delays_;
  std::unique_ptr<snapshot_converter> converter_;  // the second thread, once started
  bool converter_tried_ = false;
};

}  // namespace gifanim

#endif
