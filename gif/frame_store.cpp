// frame_store.cpp: snapshots of the canvas as the frames of one load, kept
// within a memory budget, with their pixels prefaulted; large ones converted
// on a second thread beside the decoder.
#include "frame_store.h"

#include <allegro/internal/aintern.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "allegro_ptr.h"
#include "gifanim.h"

namespace gifanim {

std::size_t snapshot_thread_min_bytes = 256 * 1024;

namespace {

// The budget that gif_set_frame_memory_limit() set; 0 for the default.
// Read once by every load, set from any thread.
std::atomic<std::size_t> frame_memory_limit_set{0};

}  // namespace

std::size_t default_frame_memory_limit() noexcept {
  static const std::size_t half_of_memory = [] {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return std::size_t{1} << 32;
    return static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page_size);
  }();
  return half_of_memory;
}

namespace {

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

// Bits per pixel of the frames of a load of this kind: memory frames at the
// depth that Allegro's colour conversion gives a loaded 8-bit image, video
// and system frames at the screen's.
int depth_of_kind(int kind) {
  if (kind == GIF_MEMORY_BITMAP) {
    int depth = _color_load_depth(8, 0);
    return depth ? depth : 8;
  }
  return bitmap_color_depth(screen);
}

// What blit() makes of each canvas value under a palette, in a bitmap of
// the frames' depth: Allegro's own result for a row that holds every
// value. blit() converts an 8-bit pixel by its value alone, so converting
// a canvas through this table gives blit()'s pixels.
class conversion_probe {
 public:
  explicit conversion_probe(int depth)
      : depth_(depth), from_(create_bitmap_ex(8, 256, 1)), to_(create_bitmap_ex(depth, 256, 1)) {
    if (from_) {
      for (int i = 0; i < 256; ++i) from_->line[0][i] = static_cast<unsigned char>(i);
    }
  }
  bool ok() const { return from_ && to_; }

  void make_table(const RGB* palette, std::uint32_t* table) {
    select_palette(palette);
    blit(from_.get(), to_.get(), 0, 0, 0, 0, 256, 1);
    unselect_palette();
    const unsigned char* row = to_->line[0];
    for (int i = 0; i < 256; ++i) {
      switch (depth_) {
        case 15:
        case 16: table[i] = reinterpret_cast<const std::uint16_t*>(row)[i]; break;
        case 24: table[i] = row[3 * i] | row[3 * i + 1] << 8 | row[3 * i + 2] << 16; break;
        default: table[i] = reinterpret_cast<const std::uint32_t*>(row)[i]; break;
      }
    }
  }

 private:
  int depth_;
  bitmap_ptr from_;
  bitmap_ptr to_;
};

}  // namespace

// The second thread of a load: the loader's thread copies the canvas into
// one of two staging buffers, with the conversion table of its palette, and
// goes on decoding the next image, while this thread prefaults the
// snapshot's pages and converts the staged canvas into it.
class snapshot_converter {
 public:
  // For canvases of w x h and frames of `depth` (15, 16, 24 or 32 bits).
  // Throws when memory or the thread cannot be had.
  snapshot_converter(int w, int h, int depth) : w_(w), h_(h), depth_(depth), probe_(depth) {
    if (!probe_.ok()) throw std::bad_alloc();
    for (job& j : jobs_) {
      j.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
      free_.push_back(&j);
    }
    thread_ = std::thread([this] { run(); });
  }

  // Converts what is queued, then ends the thread.
  ~snapshot_converter() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  snapshot_converter(const snapshot_converter&) = delete;
  snapshot_converter& operator=(const snapshot_converter&) = delete;

  // Queues the conversion of `canvas` (w x h, 8-bit) through `palette` into
  // `snapshot`, a memory bitmap of the same size; waits while both staging
  // buffers are in use.
  void convert(BITMAP* canvas, const RGB* palette, BITMAP* snapshot) {
    job* j = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [this] { return !free_.empty(); });
      j = free_.front();
      free_.pop_front();
    }
    probe_.make_table(palette, j->table);
    for (int y = 0; y < h_; ++y) {
      std::memcpy(j->pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w_), canvas->line[y],
                  static_cast<std::size_t>(w_));
    }
    j->snapshot = snapshot;
    {
      std::lock_guard<std::mutex> hold(lock_);
      pending_.push_back(j);
    }
    changed_.notify_all();
  }

  // Waits until every queued conversion is done.
  void wait() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return pending_.empty() && !busy_; });
  }

 private:
  struct job {
    std::vector<std::uint8_t> pixels;  // the canvas, row after row
    std::uint32_t table[256];          // the pixel for each canvas value
    BITMAP* snapshot = nullptr;
  };

  void run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return !pending_.empty() || stopping_; });
      if (pending_.empty()) return;  // stopping, and nothing left
      job* j = pending_.front();
      pending_.pop_front();
      busy_ = true;
      hold.unlock();
      fill(*j);
      hold.lock();
      busy_ = false;
      free_.push_back(j);
      changed_.notify_all();
    }
  }

  void fill(const job& j) const {
    BITMAP* bmp = j.snapshot;
    prefault_pixels(bmp);
    for (int y = 0; y < h_; ++y) {
      const std::uint8_t* src = j.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w_);
      unsigned char* dst = bmp->line[y];
      switch (depth_) {
        case 15:
        case 16: {
          auto* out = reinterpret_cast<std::uint16_t*>(dst);
          for (int x = 0; x < w_; ++x) out[x] = static_cast<std::uint16_t>(j.table[src[x]]);
          break;
        }
        case 24:
          for (int x = 0; x < w_; ++x, dst += 3) {
            const std::uint32_t v = j.table[src[x]];
            dst[0] = static_cast<unsigned char>(v);
            dst[1] = static_cast<unsigned char>(v >> 8);
            dst[2] = static_cast<unsigned char>(v >> 16);
          }
          break;
        default: {
          auto* out = reinterpret_cast<std::uint32_t*>(dst);
          for (int x = 0; x < w_; ++x) out[x] = j.table[src[x]];
          break;
        }
      }
    }
  }

  const int w_, h_, depth_;
  conversion_probe probe_;  // used on the loader's thread only
  job jobs_[2];
  std::mutex lock_;  // guards the three queues, busy_ and stopping_
  std::condition_variable changed_;
  std::deque<job*> free_;     // staging buffers the loader may fill
  std::deque<job*> pending_;  // filled, waiting for this thread
  bool busy_ = false;         // this thread is converting one
  bool stopping_ = false;
  std::thread thread_;
};

frame_store::frame_store(int kind, std::size_t budget)
    : kind_(kind), depth_(depth_of_kind(kind)), budget_(budget ? budget : default_frame_memory_limit()) {
  frames_.reserve(GIF_FRAME_CAPACITY);
  delays_.reserve(GIF_FRAME_CAPACITY);
}

std::size_t frame_store::frame_bytes(int w, int h) const noexcept {
  return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>((depth_ + 7) / 8);
}

bool frame_store::fits(std::size_t count, int w, int h) const noexcept {
  const std::size_t bytes = frame_bytes(w, h);
  const std::size_t room = budget_ - std::min(budget_, used_);
  return bytes == 0 || count <= room / bytes;
}

BITMAP* frame_store::create_snapshot(int w, int h) const {
  switch (kind_) {
    case GIF_VIDEO_BITMAP:
      return create_video_bitmap(w, h);
    case GIF_SYSTEM_BITMAP:
      return create_system_bitmap(w, h);
    default:
      return create_bitmap_ex(depth_, w, h);
  }
}

bool frame_store::converter_for(int w, int h) {
  if (converter_) return true;
  if (converter_tried_) return false;
  converter_tried_ = true;
  if (kind_ != GIF_MEMORY_BITMAP || frame_bytes(w, h) < snapshot_thread_min_bytes) return false;
  if (depth_ != 15 && depth_ != 16 && depth_ != 24 && depth_ != 32) return false;
  try {
    converter_ = std::make_unique<snapshot_converter>(w, h, depth_);
  } catch (...) {
    return false;  // no memory or no thread: the snapshots are made here
  }
  return true;
}

bool frame_store::add(BITMAP* canvas, const RGB* palette, std::uint16_t delay) {
  const int w = canvas->w;
  const int h = canvas->h;
  if (!fits(1, w, h)) return false;
  bitmap_ptr snapshot(create_snapshot(w, h));
  if (!snapshot) return false;
  const std::size_t bytes = frame_bytes(w, h);
  used_ += bytes;
  const bool beside = converter_for(w, h);
  if (!beside) {
    prefault_pixels(snapshot.get());
    select_palette(palette);
    blit(canvas, snapshot.get(), 0, 0, 0, 0, w, h);
    unselect_palette();
  }
  delays_.push_back(delay);
  frames_.push_back(snapshot.get());
  BITMAP* frame = snapshot.release();  // the store's now
  if (beside) converter_->convert(canvas, palette, frame);
  return true;
}

void frame_store::finish() {
  if (converter_) converter_->wait();
}

frame_store::~frame_store() {
  converter_.reset();  // no frame is written any more
  for (BITMAP* f : frames_) destroy_bitmap(f);
}

}  // namespace gifanim

// The public budget: documented in gifanim.h.

void gif_set_frame_memory_limit(size_t bytes) { gifanim::frame_memory_limit_set.store(bytes); }

size_t gif_frame_memory_limit(void) {
  std::size_t bytes = gifanim::frame_memory_limit_set.load();
  return bytes ? bytes : gifanim::default_frame_memory_limit();
}
