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
// the colours that the front end's colour_target gives (see compositor.h
// and colour_target.h): each image
// through its own colour table (its Local Color Table, else the Global
// one; indices beyond that table are black) and its own transparent
// index, and disposed of after it was shown, by its own method. The
// counting pass also shows every table to the colour target, which may
// plan a palette for all frames from them.
#ifndef GIFANIM_GIF_READER_H
#define GIFANIM_GIF_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "block_walker.h"
#include "byte_source.h"
#include "colour_target.h"
#include "compositor.h"
#include "failure.h"
#include "gif_stream.h"
#include "lzw_decoder.h"
#include "raster.h"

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

  // The colours of the canvas: set before opening; the target outlives
  // the reader's use of it.
  void use_colours(colour_target* target) noexcept { target_ = target; }
  // The target's colours changed (another pixel format): the frames
  // composed so far are composed again, from the first, up to the same
  // frame; false on a failure.
  bool colours_changed() noexcept;

  // Opens a GIF and counts it: false when the input is no GIF, holds no
  // image, has a logical screen that no canvas can be made for (no area,
  // or more than max_screen_pixels), or memory runs out.
  // - A source is read from its present position and must outlive the
  //   reader's reading. A caller's source (`callers`) is always counted
  //   exactly and is told to stand right after the GIF when the reader
  //   closes; a source of the front end's own is read ahead.
  // - A block of memory is read in place and must outlive the reader.
  bool open_source(byte_source* source, bool callers, counting how = counting::exact) noexcept;
  bool open_memory(const void* data, std::size_t size, counting how = counting::exact) noexcept;
  // Ends the read: a source is told where to stand (see byte_source.h).
  // Then the reader reads nothing more.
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

  // The colour tables start from these table_entries entries instead of
  // zeros (the entries that no table of the file reaches keep them), in the
  // pass that opening makes, from the first frame on, and again after every
  // rewind(). Called before opening.
  void start_tables_from(const colour* table) noexcept;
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
  void fail(failure why) noexcept { fail(failure_cause{why, 0}); }
  void fail(const failure_cause& why) noexcept {
    failed_ = true;
    cause_ = why;
  }
  // Back to the first frame; false when the input cannot be read again.
  bool rewind() noexcept;

  // The last frame composed: the canvas (the logical screen's size, in
  // the target's pixels) and its delay.
  const raster& canvas() const noexcept { return compositor_.canvas(); }
  int delay() const noexcept { return delay_; }
  // The colour tables as read so far: the Global Color Table overlaid by
  // every Local Color Table met, with no entry moved.
  const colour* tables() const noexcept { return tables_; }
  // How many entries of tables(), from the first, a table of the file has
  // written; the others hold what start_tables_from() gave.
  int tables_written() const noexcept { return walker_.tables_written(); }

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

  enum class input_kind { none, own_source, caller_source, memory };

  input_kind kind_ = input_kind::none;
  colour_target* target_ = nullptr;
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
  bool restores_ = false;  // an image of the GIF has disposal method 3
  // Fingerprints of the tables and transparent indices of every image, in
  // order, as counted and as composed (kept after a count by blocks only).
  std::uint64_t counted_tables_ = 0;
  std::uint64_t composed_tables_ = 0;
  compositor compositor_;
  int delay_ = 0;
  colour start_tables_[table_entries] = {};
  colour tables_[table_entries] = {};
  // The lookup of the last image drawn, kept while the next images bring
  // the same table and transparent index and the target's colours stay.
  colour lookup_table_[table_entries] = {};
  int lookup_transparent_ = -1;
  bool lookup_made_ = false;
  std::uint32_t lookup_[table_entries] = {};
  RASTER_DECODER decoder_;
};

}  // namespace gifanim

#endif
