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
// compose_next() then draws one image after the other on the canvas, in
// final colours at the depth of the frames (see compositor.h): each image
// through its own colour table (its Local Color Table, else the Global
// one; indices beyond that table are black) and its own transparent
// index, and disposed of after it was shown, by its own method. The
// counting pass also shows every table to the palette plan, which says
// what 8-bit frames hold (see palette_plan.h).
#ifndef GIFANIM_GIF_READER_H
#define GIFANIM_GIF_READER_H

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "allegro_ptr.h"
#include "block_walker.h"
#include "compositor.h"
#include "failure.h"
#include "gif_stream.h"
#include "lzw_decoder.h"
#include "palette_plan.h"

namespace gifanim {

// A logical screen of more pixels than this is not loaded: the index layer
// alone would take 256 MiB, and the canvas and every frame up to four
// times as much.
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
  // After the last frame: the images composed brought the same colour
  // tables and transparent indices, in the same order, as the images
  // counted. Always true of an exact count; false of a count by blocks
  // only on a GIF whose image data hides blocks of its own after its end
  // code, where the palette of 8-bit frames must be planned again.
  bool composed_as_counted() const noexcept {
    return exact_ || (next_index_ == delays_.size() && composed_tables_ == counted_tables_);
  }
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
  // The depth of the canvas (8, 15, 16, 24 or 32; 8 until set). Setting
  // another once frames have been composed composes them again, from the
  // first, at the new depth, up to the same frame; false on a failure.
  bool compose_at(int depth) noexcept;
  int depth() const noexcept { return depth_; }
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

  // The last frame composed: the canvas (the logical screen's size, at
  // depth()) and its delay.
  const BITMAP* canvas() const noexcept { return compositor_.canvas(); }
  int delay() const noexcept { return delay_; }
  // The palette of 8-bit frames, the same for every frame of the GIF (see
  // palette_plan.h); known once the reader is open.
  const RGB* palette() const noexcept { return plan_.palette(); }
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
  // What counting learns of each image.
  bool counted(const image_descriptor& d, const graphic_control& c) noexcept;
  // Composing, image by image.
  bool compose_image(const image_descriptor& d, const graphic_control& c) noexcept;
  const std::uint32_t* lookup_for(const image_descriptor& d, int transparent_index) noexcept;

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
  int depth_ = 8;
  bool restores_ = false;  // an image of the GIF has disposal method 3
  // Fingerprints of the tables and transparent indices of every image, in
  // order, as counted and as composed (kept after a count by blocks only).
  std::uint64_t counted_tables_ = 0;
  std::uint64_t composed_tables_ = 0;
  compositor compositor_;
  palette_plan plan_;
  int delay_ = 0;
  RGB start_tables_[PAL_SIZE] = {};
  RGB tables_[PAL_SIZE] = {};
  // The lookup of the last image drawn, kept while the next images bring
  // the same table and transparent index.
  RGB lookup_table_[PAL_SIZE] = {};
  int lookup_transparent_ = -1;
  int lookup_depth_ = 0;  // 0: no lookup made yet
  std::uint32_t lookup_[PAL_SIZE] = {};
  RASTER_DECODER decoder_;
};

}  // namespace gifanim

#endif
