// pixel_buffer.h: w x h pixels of a few bytes each in memory of their own
// (private; for the compositor and the front ends).
//
// The pixels are not set when the buffer is made: the compositor clears
// what it shows before it shows it.
#ifndef GIFANIM_PIXEL_BUFFER_H
#define GIFANIM_PIXEL_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "raster.h"

namespace gifanim {

class pixel_buffer {
 public:
  // Makes room for w x h pixels of `bytes` bytes, the rows one after the
  // other; false, holding nothing, when memory runs out.
  bool make(int w, int h, int bytes) noexcept {
    reset();
    if (w <= 0 || h <= 0 || bytes <= 0) return false;
    const std::size_t pitch = static_cast<std::size_t>(w) * static_cast<std::size_t>(bytes);
    if (static_cast<std::size_t>(h) > SIZE_MAX / pitch) return false;
    pixels_.reset(static_cast<std::uint8_t*>(std::malloc(pitch * static_cast<std::size_t>(h))));
    if (!pixels_) return false;
    view_.pixels = pixels_.get();
    view_.pitch = static_cast<std::ptrdiff_t>(pitch);
    view_.w = w;
    view_.h = h;
    view_.bytes = bytes;
    view_.clip_all();
    return true;
  }
  void reset() noexcept {
    pixels_.reset();
    view_ = raster{};
  }
  explicit operator bool() const noexcept { return static_cast<bool>(pixels_); }
  raster& view() noexcept { return view_; }
  const raster& view() const noexcept { return view_; }

 private:
  struct freer {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, freer> pixels_;
  raster view_;
};

}  // namespace gifanim

#endif
