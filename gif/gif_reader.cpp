// gif_reader.cpp: the GIF stream reader and the public loaders.
//
// Walks a GIF 87a/89a file from the Header to the Trailer, keeps every
// colour table in one 6-bit palette buffer, follows the Graphic Control
// Extension's delay, transparency and disposal, composes each image on an
// 8-bit canvas of the logical screen's size (the LZW decoder draws it) and
// takes a snapshot of the whole canvas after every image as one frame.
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
// force until the next one; no other extension is interpreted; the end of
// the file between blocks counts as a Trailer.
#include "gif_reader.h"

#include <allegro/internal/aintern.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "allegro_ptr.h"
#include "animation.h"
#include "gif_stream.h"
#include "gifanim.h"
#include "lzw_decoder.h"

namespace gifanim {

PACKFILE* stream = nullptr;
BITMAP* canvas = nullptr;
int transparent_index = -1;
int disposal = 0;
std::size_t frame_memory_limit = 0;

namespace {

// GIF89a block introducers and labels.
constexpr int image_separator = 0x2C;
constexpr int extension_introducer = 0x21;
constexpr int trailer = 0x3B;
constexpr int graphic_control_label = 0xF9;
constexpr long gif_signature = 0x474946;  // "GIF"

constexpr int global_table_flag = 0x80;
constexpr int local_table_flag = 0x80;
constexpr int interlace_flag = 0x40;
constexpr int transparent_color_flag = 0x01;

// Huge page rounding may add at most 1/huge_page_extra_divisor to the
// memory of a load's frames.
constexpr std::size_t huge_page_extra_divisor = 10;

// The reader's input buffer; the bytes of the file all pass through it.
gif_stream input;

bool gif_type_registered = false;

std::size_t default_frame_memory_limit() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return std::size_t{1} << 32;
  return static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page_size);
}

// The size of a transparent huge page, or 0 when the kernel gives none.
// Read once.
std::size_t huge_page_size() {
  static const std::size_t size = [] {
    std::size_t found = 0;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
      char mode[128] = {};
      bool never = !std::fgets(mode, sizeof mode, f) || std::strstr(mode, "[never]");
      std::fclose(f);
      std::FILE* g = never ? nullptr : std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r");
      if (g) {
        unsigned long v = 0;
        if (std::fscanf(g, "%lu", &v) == 1 && v != 0 && (v & (v - 1)) == 0) found = v;
        std::fclose(g);
      }
    }
#endif
    return found;
  }();
  return size;
}

// Moves the pixels of a new memory bitmap of `bytes` pixel bytes into a
// block of their own that starts on a huge page boundary, and asks for
// huge pages there. A frame on 4 KiB pages costs a page fault for every
// page the first time it is written, and inside a virtual machine that
// fault stays dear even after the pages were populated: for 200 frames of
// 1280 x 720 at 16 bits it took 0.5 to 0.6 s of CPU, against 0.05 s on
// huge pages.
//
// The block comes from posix_memalign, so destroy_bitmap, which frees a
// memory bitmap's `dat` with free(), releases it as it would its own.
// Huge pages cover whole huge pages only: the block is rounded up to the
// next whole one when the rounding costs at most `max_extra` bytes, and
// otherwise only its whole huge pages get them (none for a bitmap smaller
// than one). Returns the bytes added by rounding; 0 also when the bitmap
// was left as it was.
std::size_t move_to_huge_pages(BITMAP* bmp, std::size_t bytes, std::size_t max_extra) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::size_t huge = huge_page_size();
  if (huge == 0 || !is_memory_bitmap(bmp) || bmp->h <= 0) return 0;
  const std::size_t pitch = static_cast<std::size_t>(bmp->w) * static_cast<std::size_t>(BYTES_PER_PIXEL(bitmap_color_depth(bmp)));
  if (pitch * static_cast<std::size_t>(bmp->h) != bytes || bmp->dat != bmp->line[0]) return 0;  // not the layout create_bitmap_ex makes
  const std::size_t rounded = (bytes + huge - 1) / huge * huge;
  const std::size_t size = rounded - bytes <= max_extra ? rounded : bytes;
  const std::size_t huge_part = size / huge * huge;
  if (huge_part == 0) return 0;
  void* block = nullptr;
  if (posix_memalign(&block, huge, size) != 0 || !block) return 0;
  madvise(block, huge_part, MADV_HUGEPAGE);  // a failure only costs the faults
  std::free(bmp->dat);
  bmp->dat = block;
  auto* row = static_cast<unsigned char*>(block);
  for (int y = 0; y < bmp->h; ++y) bmp->line[y] = row + static_cast<std::size_t>(y) * pitch;
  return size - bytes;
#else
  (void)bmp;
  (void)bytes;
  (void)max_extra;
  return 0;
#endif
}

// Has the kernel back a new memory bitmap's pixels with pages in one call,
// before the snapshot blit writes them, instead of one page fault per page
// in the blit. The pixels are not changed; where the call is not known it
// is left out.
void prefault_pixels(BITMAP* bmp) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (!is_memory_bitmap(bmp) || bmp->h <= 0) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  const auto first = reinterpret_cast<std::uintptr_t>(bmp->line[0]);
  const auto last = reinterpret_cast<std::uintptr_t>(bmp->line[bmp->h - 1]) +
                    static_cast<std::uintptr_t>(bmp->w) * static_cast<std::uintptr_t>(BYTES_PER_PIXEL(bitmap_color_depth(bmp)));
  const std::uintptr_t begin = (first + page - 1) & ~(page - 1);
  const std::uintptr_t end = last & ~(page - 1);
  if (last < first || end <= begin) return;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);  // a failure only costs the faults
#else
  (void)bmp;
#endif
}

// Clears the module pointers when a load ends, however it ends; the owners
// of the file and the canvas are locals of the load.
struct module_state_reset {
  ~module_state_reset() {
    stream = nullptr;
    canvas = nullptr;
    input.open(nullptr);
  }
};

class loader {
 public:
  loader(RGB* palette, int kind)
      : palette_(palette),
        kind_(kind),
        frame_limit_(frame_memory_limit ? frame_memory_limit : default_frame_memory_limit()) {
    frames_.reserve(GIF_FRAME_CAPACITY);
    delays_.reserve(GIF_FRAME_CAPACITY);
  }

  // Runs the block loop over the opened input; false when the load fails.
  bool read_file() {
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

    canvas = nullptr;
    transparent_index = -1;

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

  std::vector<bitmap_ptr>& frames() { return frames_; }
  std::vector<std::uint16_t>& delays() { return delays_; }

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
    if (input.getc() == graphic_control_label) {
      input.skip(1);  // Block Size: the fields are read at their fixed places
      int packed = input.getc();
      delay_ = input.igetw();  // GIF89a: delay in 1/100 s
      if (packed & transparent_color_flag) {
        int old = transparent_index;
        transparent_index = input.getc();
        if (canvas && old < 0 && transparent_index >= 0) transparency_comes_into_force();
      } else {
        transparent_index = -1;
        input.skip(1);
      }
      disposal = (packed >> 2) & 7;
    }
    skip_sub_blocks();
  }

  // Transparency starts: canvas value 0 means transparent from now on, so
  // whatever holds 0 so far (background and colour-0 pixels) becomes T, the
  // value that now stands for colour 0.
  void transparency_comes_into_force() {
    // A repaint would change nothing when no pixel can hold 0, or when T is
    // 0 itself. The second test matters: extensions that switch T = 0 on
    // and off, a few bytes each, would otherwise repaint the whole canvas
    // every time, and a canvas that holds 0 still holds it afterwards.
    if (!canvas_may_hold_zero_ || transparent_index == 0) return;
    auto t = static_cast<std::uint8_t>(transparent_index);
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
  void clip_to(int left, int top, int width, int height) {
    int x1 = std::max(left, 0);
    int y1 = std::max(top, 0);
    int x2 = std::min(left + width, canvas->w);
    int y2 = std::min(top + height, canvas->h);
    if (width <= 0 || height <= 0 || x1 >= x2 || y1 >= y2) {
      set_clip_rect(canvas, 0, 0, -1, -1);
    } else {
      set_clip_rect(canvas, x1, y1, x2 - 1, y2 - 1);
    }
    set_clip_state(canvas, 1);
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
      canvas_.reset(create_bitmap_ex(8, screen_w_, screen_h_));
      if (!canvas_) return false;
      canvas = canvas_.get();
      clear_to_color(canvas, bitmap_mask_color(canvas));
      canvas_may_hold_zero_ = true;
    }

    // Disposal happens before the image is drawn, on its own rectangle.
    if (disposal == 2 || disposal == 3) {
      clip_to(left, top, width, height);
      clear_to_color(canvas, bitmap_mask_color(canvas));
      canvas_may_hold_zero_ = true;
    } else {
      clip_to(0, 0, canvas->w, canvas->h);
    }

    int packed = input.getc();
    int interlaced = packed & interlace_flag;
    if (packed & local_table_flag) read_colour_table((packed & 7) + 1);

    lzw_decode(input, canvas, left, top, width, height, interlaced, transparent_index);
    if (transparent_index < 0) canvas_may_hold_zero_ = true;
    return true;
  }

  // Bytes per pixel of the frames this load makes.
  int frame_depth() const {
    if (kind_ == GIF_MEMORY_BITMAP) {
      int depth = _color_load_depth(8, 0);
      return depth ? depth : 8;
    }
    return bitmap_color_depth(screen);
  }

  BITMAP* create_snapshot(int depth) const {
    switch (kind_) {
      case GIF_VIDEO_BITMAP:
        return create_video_bitmap(canvas->w, canvas->h);
      case GIF_SYSTEM_BITMAP:
        return create_system_bitmap(canvas->w, canvas->h);
      default:
        return create_bitmap_ex(depth, canvas->w, canvas->h);
    }
  }

  bool take_snapshot() {
    PALETTE frame_palette;
    if (palette_) {
      std::memcpy(frame_palette, palette_, sizeof(PALETTE));
    } else {
      std::memset(frame_palette, 0, sizeof(PALETTE));
    }
    if (transparent_index >= 0) {
      frame_palette[transparent_index] = frame_palette[0];
      frame_palette[0].r = 63;  // magic pink in 6-bit components
      frame_palette[0].g = 0;
      frame_palette[0].b = 63;
    }

    int depth = frame_depth();
    std::size_t bytes = static_cast<std::size_t>(canvas->w) * static_cast<std::size_t>(canvas->h) *
                        static_cast<std::size_t>((depth + 7) / 8);
    if (bytes > frame_limit_ - std::min(frame_limit_, frame_bytes_)) return false;

    bitmap_ptr snapshot(create_snapshot(depth));
    if (!snapshot) return false;
    frame_bytes_ += bytes;
    if (kind_ == GIF_MEMORY_BITMAP) {
      // Rounding frames up to whole huge pages may add at most a tenth to
      // the memory that the frames so far need.
      std::size_t allowed = frame_bytes_ / huge_page_extra_divisor;
      huge_page_extra_ += move_to_huge_pages(snapshot.get(), bytes, allowed - std::min(allowed, huge_page_extra_));
    }
    prefault_pixels(snapshot.get());

    select_palette(frame_palette);
    blit(canvas, snapshot.get(), 0, 0, 0, 0, canvas->w, canvas->h);
    unselect_palette();

    frames_.push_back(std::move(snapshot));
    delays_.push_back(static_cast<std::uint16_t>(delay_));
    return true;
  }

  RGB* palette_;
  int kind_;
  std::size_t frame_limit_;  // bytes that the frames of this load may take
  int screen_w_ = 0;
  int screen_h_ = 0;
  int delay_ = 0;  // delay of the last Graphic Control Extension, kept for later images
  bool canvas_may_hold_zero_ = false;
  std::size_t frame_bytes_ = 0;
  std::size_t huge_page_extra_ = 0;  // bytes that huge page rounding added to the frames
  bitmap_ptr canvas_;
  std::vector<bitmap_ptr> frames_;
  std::vector<std::uint16_t> delays_;
};

}  // namespace

BITMAP* load_gif_ex(const char* filename, RGB* pal, int kind) {
  try {
    disposal = 0;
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
    module_state_reset reset_on_exit;
    stream = file.get();
    input.open(stream);

    loader load(palette, kind);
    bool ok = load.read_file();
    file.reset();  // closed exactly once, before any hand-off
    if (!ok) return nullptr;

    std::vector<bitmap_ptr>& frames = load.frames();
    if (frames.empty()) return nullptr;
    if (frames.size() == 1) return frames[0].release();

    std::vector<BITMAP*> table(frames.size());
    std::transform(frames.begin(), frames.end(), table.begin(), [](bitmap_ptr& f) { return f.get(); });
    BITMAP* display = register_animation(table.data(), load.delays().data(), static_cast<int>(table.size()));
    if (!display) return nullptr;  // the frames are still ours and go with `load`
    for (bitmap_ptr& f : frames) f.release();  // now the registry's
    return display;
  } catch (...) {
    return nullptr;  // out of memory for the frame table: everything is released
  }
}

}  // namespace gifanim

using namespace gifanim;

/* load_gif:
 *  Frames as memory bitmaps at the colour-conversion depth.
 */
BITMAP* load_gif(AL_CONST char* filename, RGB* pal) { return load_gif_ex(filename, pal, GIF_MEMORY_BITMAP); }

/* load_gif_video:
 *  Frames as video bitmaps; needs a graphics mode.
 */
BITMAP* load_gif_video(AL_CONST char* filename, RGB* pal) { return load_gif_ex(filename, pal, GIF_VIDEO_BITMAP); }

/* load_gif_system:
 *  Frames as system bitmaps; needs a graphics mode.
 */
BITMAP* load_gif_system(AL_CONST char* filename, RGB* pal) { return load_gif_ex(filename, pal, GIF_SYSTEM_BITMAP); }

/* load_bitmap_gif:
 *  Makes "gif" files loadable through load_bitmap(), registering the file
 *  type on the first call only.
 */
BITMAP* load_bitmap_gif(AL_CONST char* filename, RGB* pal) {
  if (!gif_type_registered) {
    register_bitmap_file_type("gif", load_gif, nullptr);
    gif_type_registered = true;
  }
  return load_bitmap(filename, pal);
}
