// gif_reader.cpp: the GIF stream reader: the block parser, the composition
// of every image on the canvas, and the public loaders.
//
// Walks a GIF 87a/89a file from the Header to the Trailer, keeps every
// colour table in one 6-bit palette buffer, follows the Graphic Control
// Extension's delay, transparency and disposal, composes each image on an
// 8-bit canvas of the logical screen's size (the LZW decoder draws it) and
// hands the frame store the whole canvas after every image, with the palette
// to convert it through.
//
// Canvas values: while a transparent index T is in force, 0 is transparent
// (Allegro's mask colour) and T stands for the file's colour 0; the frame
// palette is arranged to match (entry T holds colour 0, entry 0 is magic
// pink).
//
// Readings particular to this loader: the Version and the Background Color
// Index are not used (the canvas starts, and is disposed to, the mask
// colour); one palette buffer takes every colour table and a Local Color
// Table is never undone; disposal methods 2 and 3 both clear the image's
// own rectangle before it is drawn; a Graphic Control Extension stays in
// force until the next one; of the other extensions only the looping
// application extension is read, for its loop count, which changes nothing
// else; the end of the file between blocks, or inside an Image Descriptor,
// counts as a Trailer; a colour table that the file ends inside fills the
// entries it reaches whole.
#include "gif_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "allegro_ptr.h"
#include "animation.h"
#include "frame_store.h"
#include "gif_stream.h"
#include "gifanim.h"
#include "lzw_decoder.h"

namespace gifanim {

namespace {

// GIF89a block introducers and labels.
constexpr int image_separator = 0x2C;
constexpr int extension_introducer = 0x21;
constexpr int trailer = 0x3B;
constexpr int graphic_control_label = 0xF9;
constexpr int application_label = 0xFF;

// The looping application extension: its application identifier and
// authentication code (one 11-byte block; two names are in use for the same
// extension), then a data sub-block whose first byte is 1 and whose next two
// hold the loop count, 16-bit little-endian (0: for ever).
constexpr int application_block_size = 11;
constexpr const char* looping_applications[] = {"NETSCAPE2.0", "ANIMEXTS1.0"};
constexpr int loop_sub_block_id = 1;
constexpr int loop_sub_block_size = 3;  // the id and the count
constexpr long gif_signature = 0x474946;  // "GIF"

constexpr int global_table_flag = 0x80;
constexpr int local_table_flag = 0x80;
constexpr int interlace_flag = 0x40;
constexpr int transparent_color_flag = 0x01;

// ------------------------------------------------------------ module state
//
// One load runs at a time. The input belongs to the load that is running:
// input_scope starts it on the load's source and ends it when the load
// ends, however it ends. The canvas and the control block belong to one
// pass over the input: pass_scope sets them when a pass starts and clears
// them when it ends; nothing else does.

// The reader's input buffer; the bytes of the GIF all pass through it.
gif_stream input;

// The composition surface, of the logical screen's size; made at the first
// image.
bitmap_ptr canvas;

// The Graphic Control Extension in force: the last one read applies to
// every later image. Before the first one of a file: delay 0, no
// transparency, disposal 0.
struct graphic_control {
  int delay = 0;               // hundredths of a second
  int transparent_index = -1;  // Transparent Color Index, -1 for none
  int disposal = 0;            // Disposal Method
};
graphic_control control;

class input_scope {
 public:
  input_scope(PACKFILE* file, gif_stream::reading how) noexcept { input.open(file, how); }
  input_scope(const void* data, std::size_t size) noexcept { input.open(data, size); }
  ~input_scope() { input.close(); }
  input_scope(const input_scope&) = delete;
  input_scope& operator=(const input_scope&) = delete;
};

class pass_scope {
 public:
  pass_scope() noexcept { start(); }
  ~pass_scope() { start(); }
  pass_scope(const pass_scope&) = delete;
  pass_scope& operator=(const pass_scope&) = delete;

 private:
  static void start() noexcept {
    canvas.reset();
    control = graphic_control{};
  }
};

// What one pass over the GIF does with its images. A pass that only counts
// makes no canvas and no frame and writes no palette; it ends early once
// the images counted so far would pass the frame store's budget.
enum class pass {
  compose,       // draw every image on the canvas and keep a frame of it
  count_blocks,  // count, passing over each image's data as its sub-blocks
  count_images,  // count, running each image's data through the decoder
                 // (nothing drawn), which ends it where composing would
};

// Reads the GIF that `input` stands at the start of. Composing, it draws
// every image on `canvas` and hands a snapshot of it to `frames` after each
// one.
class loader {
 public:
  loader(RGB* palette, frame_store& frames, pass how) : palette_(palette), frames_(frames), pass_(how) {}

  // The loop count that the file's looping application extension asks for
  // (0 for ever), or -1 when it has none; valid after read().
  int loop_count() const { return loop_count_; }

  // Runs the block loop to the Trailer. Composing: false when the load
  // fails. Counting: false when the images do not fit the budget, or no
  // canvas can be made for the screen (either way the load would fail).
  bool read() {
    input.expect(13);  // Header and Logical Screen Descriptor
    // Header: the signature "GIF"; the Version is not examined.
    long signature = input.mgetw();
    signature = signature * 256 + input.getc();
    if (signature != gif_signature) return false;
    input.skip(3);

    // Logical Screen Descriptor.
    screen_w_ = input.igetw();
    screen_h_ = input.igetw();
    int packed = input.getc();
    input.skip(2);  // Background Color Index, Pixel Aspect Ratio
    if (packed & global_table_flag) {
      input.expect(table_bytes(packed) + 1);  // and the first block's introducer
      read_colour_table(packed);
    }
    if (pass_ != pass::compose && !screen_can_be_made()) return false;

    for (;;) {
      int b = input.getc();
      switch (b) {
        case image_separator:
          switch (read_image()) {
            case image_read::end_of_file:
              return true;
            case image_read::failed:
              return false;
            case image_read::done:
              break;
          }
          break;
        case extension_introducer:
          read_extension();
          break;
        case trailer:
        case -1:  // the end of the file between blocks counts as a Trailer
          return true;
        default:
          break;  // a byte that begins no block is passed over
      }
    }
  }

 private:
  enum class image_read { done, end_of_file, failed };

  static std::size_t table_bytes(int packed) { return std::size_t{3} << ((packed & 7) + 1); }

  // A colour table of 2^k RGB triples (k from the packed byte), as 6-bit
  // components. Without a palette buffer the table is skipped. An entry
  // that the file ends inside, and those after it, keep what they held.
  void read_colour_table(int packed) {
    const int entries = 1 << ((packed & 7) + 1);
    if (!palette_) {
      input.skip(3L * entries);
      return;
    }
    for (int i = 0; i < entries; ++i) {
      const int r = input.getc();
      const int g = input.getc();
      const int b = input.getc();
      if (r < 0 || g < 0 || b < 0) return;
      palette_[i].r = static_cast<unsigned char>(r / 4);
      palette_[i].g = static_cast<unsigned char>(g / 4);
      palette_[i].b = static_cast<unsigned char>(b / 4);
    }
  }

  void skip_sub_blocks() {
    for (int len = input.getc(); len > 0; len = input.getc()) {
      input.expect(static_cast<std::size_t>(len) + 1);  // the sub-block and its successor's length byte
      input.skip(len);
    }
  }

  void read_extension() {
    input.expect(2);  // the label and the first length byte
    const int label = input.getc();
    if (label == application_label) {
      read_application_extension();
      return;
    }
    if (label == graphic_control_label) {
      input.expect(6);  // the fields, read at their fixed places, and the next length byte
      input.skip(1);    // Block Size: the fields are read at their fixed places
      int packed = input.getc();
      control.delay = input.igetw();  // GIF89a: delay in 1/100 s
      if (packed & transparent_color_flag) {
        int old = control.transparent_index;
        control.transparent_index = input.getc();
        if (canvas && old < 0 && control.transparent_index >= 0) transparency_comes_into_force();
      } else {
        control.transparent_index = -1;
        input.skip(1);
      }
      control.disposal = (packed >> 2) & 7;
    }
    skip_sub_blocks();
  }

  // An Application Extension, read as the sub-block skip reads any other
  // extension (its 11-byte identifier block is the first sub-block), so the
  // reader ends at the same byte. The looping extension gives the loop
  // count: the first sub-block of 3 bytes or more whose first byte is 1
  // (bytes beyond the third are skipped). Only the first loop count in the
  // file counts, wherever its extension lies, before the images or after
  // them; later ones are skipped. A count cut off by the end of the file,
  // or a sub-block too short to hold one, gives none.
  void read_application_extension() {
    int len = input.getc();
    if (len <= 0) return;
    input.expect(static_cast<std::size_t>(len) + 1);  // the block and the next length byte
    bool looping = false;
    if (len == application_block_size) {
      char id[application_block_size];
      for (char& c : id) c = static_cast<char>(input.getc());
      for (const char* name : looping_applications) {
        looping = looping || std::memcmp(id, name, application_block_size) == 0;
      }
    } else {
      input.skip(len);
    }
    for (len = input.getc(); len > 0; len = input.getc()) {
      input.expect(static_cast<std::size_t>(len) + 1);
      if (looping && loop_count_ < 0 && len >= loop_sub_block_size) {
        int id = input.getc();
        int count = input.igetw();  // -1 when the file ends inside it
        if (id == loop_sub_block_id && count >= 0) loop_count_ = count;
        len -= loop_sub_block_size;
      }
      input.skip(len);
    }
  }

  // Transparency starts: canvas value 0 means transparent from now on, so
  // whatever holds 0 so far (background and colour-0 pixels) becomes T, the
  // value that now stands for colour 0.
  void transparency_comes_into_force() {
    // A repaint would change nothing when no pixel can hold 0, or when T is
    // 0 itself. The second test matters: extensions that switch T = 0 on
    // and off, a few bytes each, would otherwise repaint the whole canvas
    // every time, and a canvas that holds 0 still holds it afterwards.
    if (!canvas_may_hold_zero_ || control.transparent_index == 0) return;
    auto t = static_cast<std::uint8_t>(control.transparent_index);
    for (int y = 0; y < canvas->h; ++y) {
      std::uint8_t* row = canvas->line[y];
      for (int x = 0; x < canvas->w; ++x) {
        if (row[x] == 0) row[x] = t;
      }
    }
    canvas_may_hold_zero_ = false;
  }

  // Clips the canvas to the part of the rectangle that lies on it. A
  // rectangle that misses the canvas, or has no area, gets an empty clip:
  // Allegro's set_clip_rect would clamp it onto the last column or row.
  static void clip_to(int left, int top, int width, int height) {
    BITMAP* c = canvas.get();
    int x1 = std::max(left, 0);
    int y1 = std::max(top, 0);
    int x2 = std::min(left + width, c->w);
    int y2 = std::min(top + height, c->h);
    if (width <= 0 || height <= 0 || x1 >= x2 || y1 >= y2) {
      set_clip_rect(c, 0, 0, -1, -1);
    } else {
      set_clip_rect(c, x1, y1, x2 - 1, y2 - 1);
    }
    set_clip_state(c, 1);
  }

  bool screen_can_be_made() const {
    return screen_w_ > 0 && screen_h_ > 0 && std::int64_t{screen_w_} * screen_h_ <= max_screen_pixels;
  }

  // An Image Descriptor that the end of the file cuts ends the file, as a
  // Trailer would: no frame for it, no colour table read.
  image_read read_image() {
    input.expect(9);
    const int left = input.igetw();
    const int top = input.igetw();
    const int width = input.igetw();
    const int height = input.igetw();
    const int packed = input.getc();
    if (left < 0 || top < 0 || width < 0 || height < 0 || packed < 0) return image_read::end_of_file;
    // The colour table, the minimum code size and the first length byte.
    input.expect((packed & local_table_flag ? table_bytes(packed) : 0) + 2);

    if (pass_ != pass::compose) {
      if (packed & local_table_flag) read_colour_table(packed);  // skipped: no palette
      count_image_data();
      ++images_;
      return frames_.fits(images_, screen_w_, screen_h_) ? image_read::done : image_read::failed;
    }

    if (!canvas) {
      // Refused before the canvas is made when not even one frame fits.
      if (!screen_can_be_made() || !frames_.fits(1, screen_w_, screen_h_)) return image_read::failed;
      canvas.reset(create_bitmap_ex(8, screen_w_, screen_h_));
      if (!canvas) return image_read::failed;
      clear_to_color(canvas.get(), bitmap_mask_color(canvas.get()));
      canvas_may_hold_zero_ = true;
    }

    // Disposal happens before the image is drawn, on its own rectangle.
    if (control.disposal == 2 || control.disposal == 3) {
      clip_to(left, top, width, height);
      clear_to_color(canvas.get(), bitmap_mask_color(canvas.get()));
      canvas_may_hold_zero_ = true;
    } else {
      clip_to(0, 0, canvas->w, canvas->h);
    }

    int interlaced = packed & interlace_flag;
    if (packed & local_table_flag) read_colour_table(packed);

    lzw_decode(input, canvas.get(), left, top, width, height, interlaced, control.transparent_index);
    if (control.transparent_index < 0) canvas_may_hold_zero_ = true;
    return take_snapshot() ? image_read::done : image_read::failed;
  }

  // Passes over the image data of a counted image: as its sub-blocks, or
  // through the decoder with no canvas, so that the input ends up where
  // composing would leave it even when the data goes on after its end code.
  void count_image_data() {
    if (pass_ == pass::count_blocks) {
      if (input.getc() >= 0) skip_sub_blocks();  // the minimum code size, then the data
      return;
    }
    lzw_decode(input, nullptr, 0, 0, 0, 0, 0, -1);
  }

  // Hands the whole canvas to the frame store with the frame palette: the
  // palette buffer, and with a transparent index T the file's colour 0
  // moved to entry T and magic pink at entry 0, as the canvas values have
  // it.
  bool take_snapshot() {
    PALETTE frame_palette;
    if (palette_) {
      std::memcpy(frame_palette, palette_, sizeof(PALETTE));
    } else {
      std::memset(frame_palette, 0, sizeof(PALETTE));
    }
    const int t = control.transparent_index;
    if (t >= 0) {
      frame_palette[t] = frame_palette[0];
      frame_palette[0].r = 63;  // magic pink in 6-bit components
      frame_palette[0].g = 0;
      frame_palette[0].b = 63;
    }
    return frames_.add(canvas.get(), frame_palette, static_cast<std::uint16_t>(control.delay));
  }

  RGB* palette_;
  frame_store& frames_;
  const pass pass_;
  int screen_w_ = 0;
  int screen_h_ = 0;
  bool canvas_may_hold_zero_ = false;
  std::size_t images_ = 0;  // counting: the images so far
  int loop_count_ = -1;
};

// One pass over the GIF at the input's present position; composing, it
// also gives the GIF's loop count (-1 for none).
bool run_pass(RGB* palette, frame_store& frames, pass how, int* loop_count = nullptr) {
  pass_scope scope;
  loader load(palette, frames, how);
  const bool ok = load.read();
  if (loop_count) *loop_count = load.loop_count();
  return ok;
}

// Puts the input back at the GIF's start for the pass `next`; false when
// that fails.
using restart_input = std::function<bool(pass next)>;

// Reads the GIF that `input` stands at the start of into `frames` and its
// loop count (-1 for none) into `loop_count`; false when the load fails.
// `restart` is given where the input can be read twice. The images are then counted before any frame or canvas is made:
// first by the block structure alone, which costs little more than
// reading the file, and only when that count passes the budget again
// through the decoder, which finds the images exactly as composing would.
// A GIF refused that way would have failed at the frame that passed the
// budget.
bool read_gif(RGB* palette, frame_store& frames, int& loop_count, const restart_input& restart) {
  if (restart) {
    if (!run_pass(nullptr, frames, pass::count_blocks)) {
      if (!restart(pass::count_images) || !run_pass(nullptr, frames, pass::count_images)) return false;
    }
    if (!restart(pass::compose)) return false;
  }
  return run_pass(palette, frames, pass::compose, &loop_count);
}

// What a load gives its caller: null for no frame, the frame itself for one,
// for two or more the display of the animation that the registry makes of
// them. The frames stay in the store, to go with it, unless handed on.
BITMAP* hand_over(frame_store& frames, int loop_count) {
  frames.finish();
  const std::size_t count = frames.size();
  if (count == 0) return nullptr;
  BITMAP* result = count == 1 ? frames.frames()[0]
                              : register_animation(frames.frames(), frames.delays(), static_cast<int>(count),
                                                   loop_count);
  if (result) frames.release();
  return result;
}

// What every loader does around the reading: the palette buffer, the frame
// clock, the checks that Allegro can make frames of this kind, the frame
// store with the budget in force, and the hand-over of the frames. `read`
// opens the input, reads the GIF into the store and its loop count
// (read_gif) and ends the input again before it returns: a file is closed
// before the hand-over.
template <typename Read>
BITMAP* load_frames(RGB* pal, int kind, Read read) {
  try {
    malloc_ptr<RGB> own_palette;
    RGB* palette = pal;
    if (!pal) {
      // Cleared, so that a pixel beyond a table's length has the same colour
      // on every run. If even this fails the load goes on without a buffer.
      own_palette = calloc_array<RGB>(PAL_SIZE);
      palette = own_palette.get();
    }

    install_animation_timer();
    // Nothing of Allegro can be made before it is started, and video or
    // system bitmaps need a graphics mode.
    if (!system_driver) return nullptr;
    if (kind != GIF_MEMORY_BITMAP && kind != GIF_VIDEO_BITMAP && kind != GIF_SYSTEM_BITMAP) return nullptr;
    if (kind != GIF_MEMORY_BITMAP && (!gfx_driver || !screen)) return nullptr;

    frame_store frames(kind, gif_frame_memory_limit());
    int loop_count = -1;
    if (!read(palette, frames, loop_count)) return nullptr;
    return hand_over(frames, loop_count);
  } catch (...) {
    return nullptr;  // out of memory for the frame table: everything is released
  }
}

}  // namespace

BITMAP* load_gif_ex(const char* filename, RGB* pal, int kind) {
  return load_frames(pal, kind, [filename](RGB* palette, frame_store& frames, int& loop_count) {
    if (!filename) return false;
    constexpr auto ahead = gif_stream::reading::ahead;
    packfile_ptr file(pack_fopen(filename, F_READ));
    if (!file) return false;
    input_scope scope(file.get(), ahead);
    // Another pass: a plain file is read again from the start through its
    // descriptor; a datafile object or any other packfile that Allegro
    // reads itself is opened again by its name. A descriptor that cannot
    // seek (a pipe) is read once.
    const bool twice = input.rewind(ahead) || input.read_by_allegro();
    auto restart = [&](pass) {
      if (input.rewind(ahead)) return true;
      input.close();
      file.reset(pack_fopen(filename, F_READ));
      if (!file) return false;
      input.open(file.get(), ahead);
      return true;
    };
    return read_gif(palette, frames, loop_count, twice ? restart_input(restart) : nullptr);
  });
}

BITMAP* load_gif_pf_ex(PACKFILE* file, RGB* pal, int kind) {
  return load_frames(pal, kind, [file](RGB* palette, frame_store& frames, int& loop_count) {
    if (!file) return false;
    constexpr auto ahead = gif_stream::reading::ahead;
    constexpr auto bounded = gif_stream::reading::bounded;
    input_scope scope(file, bounded);
    // A plain file from its present position can be counted too, read
    // ahead, before it is rewound for the pass that takes the GIF from it.
    const bool twice = input.rewind(ahead);
    auto restart = [](pass next) { return input.rewind(next == pass::compose ? bounded : ahead); };
    return read_gif(palette, frames, loop_count, twice ? restart_input(restart) : nullptr);
  });
}

BITMAP* load_memory_gif_ex(const void* buffer, long size, RGB* pal, int kind) {
  return load_frames(pal, kind, [buffer, size](RGB* palette, frame_store& frames, int& loop_count) {
    if (!buffer || size <= 0) return false;
    input_scope scope(buffer, static_cast<std::size_t>(size));
    return read_gif(palette, frames, loop_count, [](pass) { return input.rewind(gif_stream::reading::ahead); });
  });
}

}  // namespace gifanim

using namespace gifanim;

// The public loaders: documented in gifanim.h.

BITMAP* load_gif(AL_CONST char* filename, RGB* pal) { return load_gif_ex(filename, pal, GIF_MEMORY_BITMAP); }

BITMAP* load_gif_video(AL_CONST char* filename, RGB* pal) { return load_gif_ex(filename, pal, GIF_VIDEO_BITMAP); }

BITMAP* load_gif_system(AL_CONST char* filename, RGB* pal) { return load_gif_ex(filename, pal, GIF_SYSTEM_BITMAP); }

BITMAP* load_gif_pf(PACKFILE* f, RGB* pal) { return load_gif_pf_ex(f, pal, GIF_MEMORY_BITMAP); }

BITMAP* load_memory_gif(AL_CONST void* buffer, int size, RGB* pal) {
  return load_memory_gif_ex(buffer, size, pal, GIF_MEMORY_BITMAP);
}

BITMAP* load_bitmap_gif(AL_CONST char* filename, RGB* pal) {
  register_gif_file_type();
  return load_bitmap(filename, pal);
}
