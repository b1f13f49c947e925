// gif_reader.h: one read of one GIF, a frame at a time (private; for the
// loaders, the public reader functions and tests).
//
// A reader holds everything that reading one GIF needs: the input and its
// buffer, the block walker, the LZW decoder's tables, the colour tables,
// the canvas and the Graphic Control Extension in force. Nothing of a read
// lives anywhere else, so reads on different threads run side by side.
//
// Opening counts: the walker goes over the whole GIF once with a handler
// that passes over each image's data exactly as far as decoding it would,
// which gives the frame count and every delay and loop count that
// composing gives, without making a canvas. Where the input cannot be read
// twice (a pipe, a datafile chunk, a compressed packfile, a vtable stream),
// that pass keeps the bytes it takes, and the frames are composed from
// them. A caller's packfile then stands right after the GIF's last byte
// as soon as the reader is closed, whatever happened in between.
//
// compose_next() then draws one image after the other on the 8-bit canvas,
// as the reader composes them: canvas values are colour indices, 0 stands
// for transparent while a transparent index T is in force and T for the
// file's colour 0, and the frame palette of each image says which colour
// each value has (entry T holds the file's colour 0, entry 0 magic pink).
// Readings particular to this loader: the canvas starts, and is disposed
// to, the mask colour (0); one palette buffer takes every colour table and
// a Local Color Table is never undone; disposal methods 2 and 3 both clear
// the image's own rectangle before it is drawn.
#ifndef GIFANIM_GIF_READER_H
#define GIFANIM_GIF_READER_H

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "allegro_ptr.h"
#include "block_walker.h"
#include "failure.h"
#include "gif_stream.h"
#include "lzw_decoder.h"

namespace gifanim {

// A logical screen of more pixels than this is not loaded: the canvas alone
// would take 256 MiB and every frame up to four times as much.
constexpr std::int64_t max_screen_pixels = std::int64_t{1} << 28;

class gif_reader {
 public:
  gif_reader() = default;
  ~gif_reader() { close(); }
  gif_reader(const gif_reader&) = delete;
  gif_reader& operator=(const gif_reader&) = delete;

  // How opening counts the images: exactly, as composing finds them; or,
  // where the input can be read again, by the block structure alone, which
  // costs little more than reading it: an estimate, since the data of an
  // image may hold its end code before its last sub-block, and composing
  // then goes on from there. A reader counted by blocks composes until the
  // GIF ends, whatever the estimate.
  enum class counting { exact, by_blocks };

  // Opens a GIF and counts it: false when the input does not open, is no
  // GIF, holds no image, has a logical screen that no canvas can be made
  // for (no area, or more than max_screen_pixels), or memory runs out. A
  // caller's packfile is read from its present position and stays the
  // caller's; it is always counted exactly, so that it can be put right
  // after the GIF. A block of memory is read in place and must outlive the
  // reader.
  bool open_file(const char* filename, counting how = counting::exact) noexcept;
  bool open_packfile(PACKFILE* file) noexcept;
  bool open_memory(const void* data, std::size_t size, counting how = counting::exact) noexcept;
  // Ends the read: closes the reader's own file, or puts a caller's
  // packfile right after the GIF. Then the reader reads nothing more.
  void close() noexcept;

  // True when frame_count() and delays() are exact (see counting).
  bool counted_exactly() const noexcept { return exact_; }
  // Counts again, exactly, after an open that counted by blocks; back at
  // the first frame afterwards. False on a failure (the reader has failed).
  bool count_exactly() noexcept;

  int width() const noexcept { return screen_w_; }
  int height() const noexcept { return screen_h_; }
  std::size_t frame_count() const noexcept { return delays_.size(); }
  const std::vector<std::uint16_t>& delays() const noexcept { return delays_; }
  int loop_count() const noexcept { return loop_count_; }

  // The colour tables start from these 256 entries instead of zeros (the
  // entries that no table of the file reaches keep them), in the pass that
  // opening makes, from the first frame on, and again after every rewind().
  // Called before opening.
  void start_tables_from(const RGB* palette) noexcept;
  // After an open that failed: the input was a GIF, read to its end, with a
  // usable logical screen but no image; tables() then holds its tables.
  bool holds_no_image() const noexcept;

  // Composes the next frame on the canvas. False after the last frame, when
  // the input ends before the counted frames (a file changed while it was
  // read), and on a failure (no memory for the canvas), after which
  // failed() is true and the reader composes nothing more.
  bool compose_next() noexcept;
  // The frame that the next compose_next() makes, from 0.
  std::size_t next_index() const noexcept { return next_index_; }
  bool failed() const noexcept { return failed_; }
  // Why the last open, count, rewind or compose failed, as found where it
  // failed: the input does not open, is no GIF, is cut before its first
  // image; the screen; memory; a file changed since it was counted.
  const failure_cause& cause() const noexcept { return cause_; }
  // The read has failed beyond the reader (no memory for a frame): nothing
  // more is composed.
  void fail(failure why) noexcept {
    failed_ = true;
    cause_ = {why, 0};
  }
  // Back to the first frame; false when the input cannot be read again.
  bool rewind() noexcept;

  // The last frame composed: the canvas (the logical screen's size, 8-bit),
  // its frame palette and its delay.
  const BITMAP* canvas() const noexcept { return canvas_.get(); }
  const RGB* frame_palette() const noexcept { return frame_palette_; }
  int delay() const noexcept { return delay_; }
  // The colour tables as read so far: the Global Color Table overlaid by
  // every Local Color Table met, as 6-bit components, with no entry moved.
  const RGB* tables() const noexcept { return tables_; }

 private:
  class counter;
  class block_counter;
  class composer;
  friend class counter;
  friend class block_counter;
  friend class composer;

  // Counts from the input's present position; the reader's input must be
  // open. Records what the pass takes where the input cannot be read twice.
  bool count(counting how) noexcept;
  // Walks every block to the GIF's end with a handler of this reader;
  // false when it fails.
  template <class Handler>
  bool walk_all() noexcept;
  bool restart() noexcept;
  bool screen_usable() const noexcept;
  // Composing, image by image.
  bool compose_image(const image_descriptor& d, const graphic_control& c) noexcept;
  void transparency_starts() noexcept;
  void clip_to(int left, int top, int width, int height) noexcept;

  enum class input_kind { none, own_file, caller_packfile, memory };

  input_kind kind_ = input_kind::none;
  packfile_ptr own_file_;  // a file the reader opened itself
  std::vector<std::uint8_t> recorded_;  // the GIF's bytes, where it cannot be read twice
  std::size_t gif_end_ = 0;             // bytes of the GIF, where the count ended
  gif_stream in_;
  block_walker walker_{in_};

  int screen_w_ = 0;
  int screen_h_ = 0;
  std::vector<std::uint16_t> delays_;
  int loop_count_ = -1;
  bool exact_ = true;

  bool composing_ = false;  // the walker stands inside the compose pass
  std::size_t next_index_ = 0;
  bool failed_ = false;
  failure_cause cause_;
  bool holds_no_image_ = false;
  bitmap_ptr canvas_;
  bool canvas_may_hold_zero_ = false;
  int delay_ = 0;
  RGB start_tables_[PAL_SIZE] = {};
  RGB tables_[PAL_SIZE] = {};
  RGB frame_palette_[PAL_SIZE] = {};
  RASTER_DECODER decoder_;
};

}  // namespace gifanim

#endif
