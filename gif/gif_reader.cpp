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
// else; the end of the file between blocks counts as a Trailer.
#include "gif_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
// One load runs at a time. The names below belong to the load that is
// running: load_scope sets every one of them when a load starts and clears
// them when it ends, however it ends; nothing else does.

// The reader's input buffer; the bytes of the file all pass through it.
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

// Sets every per-load name above for the load of one file, and clears them
// all again when it goes.
class load_scope {
 public:
  explicit load_scope(PACKFILE* file) noexcept { start(file); }
  ~load_scope() { start(nullptr); }
  load_scope(const load_scope&) = delete;
  load_scope& operator=(const load_scope&) = delete;

 private:
  static void start(PACKFILE* file) noexcept {
    input.open(file);
    canvas.reset();
    control = graphic_control{};
  }
};

// Set by the first load_bitmap_gif(), for the rest of the process.
bool gif_type_registered = false;

// Reads the file that `input` stands at the start of, composing every image
// on `canvas` and handing a snapshot of it to `frames` after each one.
class loader {
 public:
  loader(RGB* palette, frame_store& frames) : palette_(palette), frames_(frames) {}

  // The loop count that the file's looping application extension asks for
  // (0 for ever), or -1 when it has none; valid after read().
  int loop_count() const { return loop_count_; }

  // Runs the block loop to the Trailer; false when the load fails.
  bool read() {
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
    if (packed & global_table_flag) read_colour_table((packed & 7) + 1);

    for (;;) {
      int b = input.getc();
      if (input.at_end()) b = trailer;
      switch (b) {
        case image_separator:
          if (!read_image() || !take_snapshot()) return false;
          break;
        case extension_introducer:
          read_extension();
          break;
        case trailer:
          return true;
        default:
          break;  // a byte that begins no block is passed over
      }
    }
  }

 private:
  // A colour table of 2^k RGB triples, as 6-bit components. Without a
  // palette buffer the table is skipped.
  void read_colour_table(int k) {
    int entries = 1 << k;
    if (!palette_) {
      input.skip(3L * entries);
      return;
    }
    for (int i = 0; i < entries; ++i) {
      palette_[i].r = static_cast<unsigned char>(std::max(input.getc(), 0) / 4);
      palette_[i].g = static_cast<unsigned char>(std::max(input.getc(), 0) / 4);
      palette_[i].b = static_cast<unsigned char>(std::max(input.getc(), 0) / 4);
    }
  }

  void skip_sub_blocks() {
    for (int len = input.getc(); len > 0; len = input.getc()) input.skip(len);
  }

  void read_extension() {
    int label = input.getc();
    if (label == application_label) {
      read_application_extension();
      return;
    }
    if (label == graphic_control_label) {
      input.skip(1);  // Block Size: the fields are read at their fixed places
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

  bool read_image() {
    int left = input.igetw();
    int top = input.igetw();
    int width = input.igetw();
    int height = input.igetw();

    if (!canvas) {
      if (screen_w_ <= 0 || screen_h_ <= 0 ||
          std::int64_t{screen_w_} * screen_h_ > max_screen_pixels) {
        return false;  // no canvas can be made for this screen
      }
      canvas.reset(create_bitmap_ex(8, screen_w_, screen_h_));
      if (!canvas) return false;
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

    int packed = input.getc();
    int interlaced = packed & interlace_flag;
    if (packed & local_table_flag) read_colour_table((packed & 7) + 1);

    lzw_decode(input, canvas.get(), left, top, width, height, interlaced, control.transparent_index);
    if (control.transparent_index < 0) canvas_may_hold_zero_ = true;
    return true;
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
  int screen_w_ = 0;
  int screen_h_ = 0;
  bool canvas_may_hold_zero_ = false;
  int loop_count_ = -1;
};

// Reads the GIF of `file` into `frames` and its loop count (-1 for none)
// into `loop_count`; false when the load fails. Every per-load module name
// is set for the read and cleared afterwards.
bool read_gif(PACKFILE* file, RGB* palette, frame_store& frames, int& loop_count) {
  load_scope scope(file);
  loader load(palette, frames);
  bool ok = load.read();
  loop_count = load.loop_count();
  return ok;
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

}  // namespace

BITMAP* load_gif_ex(const char* filename, RGB* pal, int kind) {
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
    if (!filename) return nullptr;

    packfile_ptr file(pack_fopen(filename, F_READ));
    if (!file) return nullptr;
    frame_store frames(kind, frame_memory_limit);
    int loop_count = -1;
    bool ok = read_gif(file.get(), palette, frames, loop_count);
    file.reset();  // closed exactly once, before any hand-off
    return ok ? hand_over(frames, loop_count) : nullptr;
  } catch (...) {
    return nullptr;  // out of memory for the frame table: everything is released
  }
}

}  // namespace gifanim

using namespace gifanim;

// The public loaders: documented in gifanim.h.

BITMAP* load_gif(AL_CONST char* filename, RGB* pal) { return load_gif_ex(filename, pal, GIF_MEMORY_BITMAP); }

BITMAP* load_gif_video(AL_CONST char* filename, RGB* pal) { return load_gif_ex(filename, pal, GIF_VIDEO_BITMAP); }

BITMAP* load_gif_system(AL_CONST char* filename, RGB* pal) { return load_gif_ex(filename, pal, GIF_SYSTEM_BITMAP); }

BITMAP* load_bitmap_gif(AL_CONST char* filename, RGB* pal) {
  if (!gif_type_registered) {
    register_bitmap_file_type("gif", load_gif, nullptr);
    gif_type_registered = true;
  }
  return load_bitmap(filename, pal);
}
