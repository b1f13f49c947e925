// block_walker.h: walks the blocks of a GIF 87a/89a file, from the Header
// to the Trailer, and hands each image to a handler (private; for the
// reader and tests).
//
// The walker reads what every pass over a GIF reads alike: the Header, the
// Logical Screen Descriptor, the extensions (the Graphic Control Extension
// in force, the loop count of the looping application extension), the
// Image Descriptors and the colour tables. What happens to an image's data
// is the handler's: a counting handler passes over it, a composing handler
// draws it. Both leave the input at the same byte, so the walker goes on
// alike.
//
// Readings particular to this loader: the Version and the Background Color
// Index are not used; a Graphic Control Extension applies to the next image
// only; of the other extensions only the looping application extension is
// read, for its loop count; the end of the file between blocks, or inside
// an Image Descriptor, counts as a Trailer; a byte that begins no block is
// passed over; a colour table that the file ends inside fills the entries
// it reaches whole, the others black.
#ifndef GIFANIM_BLOCK_WALKER_H
#define GIFANIM_BLOCK_WALKER_H

#include "gif_stream.h"
#include "raster.h"

namespace gifanim {

// The Graphic Control Extension of the next image: the last one read since
// the image before. An image without one has delay 0, no transparency and
// disposal 0.
struct graphic_control {
  int delay = 0;               // hundredths of a second
  int transparent_index = -1;  // Transparent Color Index, -1 for none
  int disposal = 0;            // Disposal Method
};

// An Image Descriptor, with the colour table in force for its image: its
// Local Color Table, else the Global Color Table; as the file's 8-bit
// components, `table_size` entries of it the file's (0 without a table),
// the rest black.
struct image_descriptor {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  const colour* table = nullptr;  // table_entries entries
  int table_size = 0;
};

class block_walker {
 public:
  explicit block_walker(gif_stream& in) noexcept : in_(in) {}

  // Forgets what an earlier pass found, for a new pass from the start.
  void reset() noexcept {
    screen_w_ = screen_h_ = 0;
    control_ = graphic_control{};
    loop_count_ = -1;
    global_size_ = 0;
    cut_ = false;
    tables_written_ = 0;
  }

  // Reads the Header and the Logical Screen Descriptor, with the Global
  // Color Table, also into `tables` when that is not null. False when the
  // input does not begin with the signature "GIF".
  bool start(colour* tables) noexcept;

  // Passes over an image's data, from its LZW Minimum Code Size on, as its
  // sub-blocks, without looking at the codes: where the data holds an end
  // code before its last sub-block, a decoder stops elsewhere.
  void skip_image_data() noexcept {
    if (in_.getc() >= 0) skip_sub_blocks();
  }

  // The logical screen's size as the file gives it (-1 where the file
  // ended inside the descriptor).
  int screen_w() const noexcept { return screen_w_; }
  int screen_h() const noexcept { return screen_h_; }
  // The loop count of the first looping application extension met that
  // holds one (0: for ever), -1 while there is none.
  int loop_count() const noexcept { return loop_count_; }
  // True once the pass has met the end of the input where a block was to
  // begin, or inside an Image Descriptor: the GIF ended without its
  // Trailer. The pass ends there as at a Trailer; whether that is a
  // failure is the caller's to say.
  bool cut() const noexcept { return cut_; }
  // How many entries of `tables` the colour tables met so far have
  // written, from entry 0 on: the others hold what they held before.
  int tables_written() const noexcept { return tables_written_; }

  enum class step {
    image,   // one image was handed to the handler
    end,     // the Trailer, or the end of the input
    failed,  // the handler failed
  };

  // Walks on to the next image and hands it to `h`, or to the end of the
  // GIF. The handler gives:
  //   colour* tables()                  every colour table is also copied
  //                                  here, one over the other; null for
  //                                  none
  //   bool image(const image_descriptor&, const graphic_control&)
  //                                  reads the image's data, from its LZW
  //                                  Minimum Code Size on; false fails
  template <class Handler>
  step next(Handler& h) noexcept {
    for (;;) {
      switch (in_.getc()) {
        case image_separator: {
          image_descriptor d;
          if (!read_image_descriptor(d, h.tables())) {
            cut_ = true;
            return step::end;
          }
          const graphic_control c = control_;
          control_ = graphic_control{};  // the extension was this image's
          return h.image(d, c) ? step::image : step::failed;
        }
        case extension_introducer:
          read_extension();
          break;
        case trailer:
          return step::end;
        case -1:  // the end of the file between blocks counts as a Trailer
          cut_ = true;
          return step::end;
        default:
          break;  // a byte that begins no block is passed over
      }
    }
  }

 private:
  // GIF89a block introducers.
  static constexpr int image_separator = 0x2C;
  static constexpr int extension_introducer = 0x21;
  static constexpr int trailer = 0x3B;

  // Reads an Image Descriptor and its Local Color Table (also into
  // `tables` when not null), leaving the input at the image data. False
  // when the end of the file cuts the descriptor: that ends the file, as a
  // Trailer would, with no frame and no table read.
  bool read_image_descriptor(image_descriptor& d, colour* tables) noexcept;
  void read_extension() noexcept;
  void read_application_extension() noexcept;
  // Reads a colour table into `own` (256 entries; those the file does not
  // give black) and, when not null, over `tables`; gives its size.
  int read_colour_table(int packed, colour* own, colour* tables) noexcept;
  void skip_sub_blocks() noexcept;

  gif_stream& in_;
  int screen_w_ = 0;
  int screen_h_ = 0;
  graphic_control control_;
  int loop_count_ = -1;
  colour global_[table_entries] = {};
  int global_size_ = 0;
  colour local_[table_entries] = {};
  bool cut_ = false;
  int tables_written_ = 0;
};

}  // namespace gifanim

#endif
