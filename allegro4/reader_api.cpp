// reader_api.cpp: the public frame-by-frame reader: GIF_READER handles, each
// a reader with the converter and the bitmap that it lends.
//
// A GIF_READER pointer is a handle, not an address: a number never given
// out twice, looked up in a table of the open readers. A handle that is
// not in the table (closed already, never opened) fails every call, so
// that closing a reader twice, or using it after closing it, is a clean
// failure and never touches freed memory.
#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "allegro_ptr.h"
#include "failure.h"
#include "frame_converter.h"
#include "allegro_reader.h"
#include "gifanim.h"

namespace gifanim {

namespace {

struct open_reader {
  allegro_reader reader;
  frame_converter converter;
  bitmap_ptr lent;  // the frame lent to the caller
};

// Guards the table only: a lookup, an insertion, a removal. The reading
// itself runs outside it, so that readers on different threads do not wait
// for each other.
std::mutex readers_lock;
std::unordered_map<std::uintptr_t, std::unique_ptr<open_reader>> readers;
std::uintptr_t last_handle = 0;

// Handles look like aligned addresses: a count shifted up, never 0.
constexpr int handle_shift = 4;

std::uintptr_t key_of(const GIF_READER* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

GIF_READER* add(std::unique_ptr<open_reader> r) {
  std::lock_guard<std::mutex> hold(readers_lock);
  const std::uintptr_t key = ++last_handle << handle_shift;
  readers.emplace(key, std::move(r));
  return reinterpret_cast<GIF_READER*>(key);
}

// The reader of a handle, or null; it stays valid until its handle is
// closed, which the caller does not do meanwhile (one thread at a time).
open_reader* find(const GIF_READER* handle) {
  if (!handle) return nullptr;
  std::lock_guard<std::mutex> hold(readers_lock);
  auto it = readers.find(key_of(handle));
  return it == readers.end() ? nullptr : it->second.get();
}

// The reader of a handle, or null with the calling thread told why: no
// open reader, or one that failed (its own cause again).
open_reader* answering(const GIF_READER* handle) {
  open_reader* r = find(handle);
  if (!r) return failed(failure::no_reader, nullptr);
  if (r->reader.failed()) {
    report(r->reader.cause());
    return nullptr;
  }
  return r;
}

// A reader that answers: open and not failed.
allegro_reader* usable(const GIF_READER* handle) {
  open_reader* r = answering(handle);
  return r ? &r->reader : nullptr;
}

template <typename Open>
GIF_READER* open_with(Open open) {
  try {
    // The canvas and the frames are Allegro bitmaps.
    if (!system_driver) return failed(failure::no_allegro, nullptr);
    auto r = std::make_unique<open_reader>();
    if (!open(r->reader)) {
      report(r->reader.cause());
      return nullptr;
    }
    return add(std::move(r));
  } catch (...) {
    return failed(failure::out_of_memory, nullptr);  // for the reader or the table
  }
}

bool depth_known(int depth) { return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32; }

// The depth of the frames that load_gif() makes now.
int frame_depth() {
  const int depth = _color_load_depth(8, 0);
  return depth ? depth : 8;
}

}  // namespace

}  // namespace gifanim

using namespace gifanim;

// The public reader: documented in gifanim.h.

GIF_READER* open_gif_reader(AL_CONST char* filename) {
  return open_with([filename](allegro_reader& r) { return r.open_file(filename); });
}

GIF_READER* open_gif_reader_pf(PACKFILE* f) {
  return open_with([f](allegro_reader& r) { return r.open_packfile(f); });
}

GIF_READER* open_memory_gif_reader(AL_CONST void* buffer, int size) {
  return open_with([buffer, size](allegro_reader& r) {
    // A size of 0 or less is no data, as a null buffer is.
    return r.open_memory(size > 0 ? buffer : nullptr, size > 0 ? static_cast<std::size_t>(size) : 0);
  });
}

void close_gif_reader(GIF_READER* reader) {
  if (!reader) return;
  std::unique_ptr<open_reader> gone;
  {
    std::lock_guard<std::mutex> hold(readers_lock);
    auto it = readers.find(key_of(reader));
    if (it == readers.end()) return;
    gone = std::move(it->second);
    readers.erase(it);
  }
  // Closed outside the lock: a packfile is put back, bitmaps destroyed.
}

int gif_reader_frame_count(GIF_READER* reader) {
  allegro_reader* r = usable(reader);
  return r ? static_cast<int>(r->frame_count()) : -1;
}

int gif_reader_frame_delays(GIF_READER* reader, int* delays) {
  allegro_reader* r = usable(reader);
  if (!r) return 0;
  if (!delays) return failed(failure::no_delays_pointer, 0);
  for (std::size_t i = 0; i < r->frame_count(); ++i) delays[i] = r->delays()[i];
  return 1;
}

int gif_reader_loop_count(GIF_READER* reader) {
  allegro_reader* r = usable(reader);
  return r ? r->loop_count() : -1;
}

int gif_reader_width(GIF_READER* reader) {
  allegro_reader* r = usable(reader);
  return r ? r->width() : -1;
}

int gif_reader_height(GIF_READER* reader) {
  allegro_reader* r = usable(reader);
  return r ? r->height() : -1;
}

int gif_reader_frame_index(GIF_READER* reader) {
  allegro_reader* r = usable(reader);
  return r ? static_cast<int>(r->next_index()) : -1;
}

BITMAP* gif_reader_next_frame(GIF_READER* reader, BITMAP* bmp, RGB* pal, int* delay) {
  open_reader* o = answering(reader);
  if (!o) return nullptr;
  allegro_reader& r = o->reader;
  if (bmp && !depth_known(bitmap_color_depth(bmp))) return failed(failure::bad_depth, nullptr);
  // The canvas is composed at the depth of the bitmap written: asked for
  // another depth than the frame before, the reader composes the frames so
  // far again at that depth.
  const int depth = bmp ? bitmap_color_depth(bmp) : frame_depth();
  if (!r.compose_at(depth)) {
    report(r.cause());
    return nullptr;
  }
  if (!r.compose_next()) {
    // After the last frame nothing failed; a GIF that ends before it did.
    if (r.failed()) {
      report(r.cause());
    } else if (r.next_index() < r.frame_count()) {
      report(failure::ended_early);
    }
    return nullptr;
  }
  BITMAP* into = bmp;
  if (!into) {
    if (!o->lent || bitmap_color_depth(o->lent.get()) != depth) {
      o->lent.reset(create_bitmap_ex(depth, r.width(), r.height()));
    }
    into = o->lent.get();
  }
  if (!into || !o->converter.convert(r.canvas(), into)) {
    r.fail(failure::out_of_memory);  // the lent bitmap
    report(r.cause());
    return nullptr;
  }
  if (pal) std::memcpy(pal, r.palette(), sizeof(PALETTE));
  if (delay) *delay = static_cast<std::uint16_t>(r.delay());
  return into;
}

int gif_reader_rewind(GIF_READER* reader) {
  allegro_reader* r = usable(reader);
  if (!r) return -1;
  if (r->rewind()) return 0;
  report(r->cause());
  return -1;
}
