// registration.cpp: GIF files made known to Allegro: the "gif" file type
// of load_bitmap() and save_bitmap(), and DAT_GIF objects of the datafile
// loader.
#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "loaders.h"
#include "gifanim.h"

namespace gifanim {

namespace {

// Registrations may come from any thread; each is made once.
std::mutex registration_lock;
bool file_type_registered = false;
bool datafile_object_registered = false;

// A DAT_GIF object of `size` bytes, at f's position: its bytes are read
// into memory and loaded from there, so that the images can be counted
// before any frame is made. A size larger than what f holds costs no more
// memory than what it does hold.
//
// An object that gives no GIF is a bitmap of no size: Allegro 4.4's
// datafile loader frees its table of objects twice when an object's loader
// returns null, and the process aborts or its heap is corrupted. Null comes
// back only when no bitmap can be made at all.
void* load_gif_object(PACKFILE* f, long size) {
  constexpr long piece = 64 * 1024;
  std::vector<std::uint8_t> bytes;
  try {
    while (size > 0 && static_cast<long>(bytes.size()) < size) {
      const long have = static_cast<long>(bytes.size());
      const long want = std::min(piece, size - have);
      bytes.resize(static_cast<std::size_t>(have + want));
      const long got = pack_fread(bytes.data() + have, want, f);
      bytes.resize(static_cast<std::size_t>(have + std::max(got, 0L)));
      if (got < want) break;
    }
  } catch (const std::bad_alloc&) {
    bytes.clear();
  }
  BITMAP* gif = load_memory_gif_ex(bytes.data(), static_cast<long>(bytes.size()), nullptr, GIF_MEMORY_BITMAP);
  if (!gif && system_driver) gif = create_bitmap(0, 0);
  return gif;
}

void destroy_gif_object(void* data) { destroy_gif(static_cast<BITMAP*>(data)); }

// True when Allegro's table of datafile object types holds ours: the
// registration fails silently when the table is full.
bool gif_object_type_known() {
  for (int i = 0; i < MAX_DATAFILE_TYPES; ++i) {
    if (_datafile_type[i].type == DAT_GIF && _datafile_type[i].load == load_gif_object) return true;
  }
  return false;
}

}  // namespace

}  // namespace gifanim

using namespace gifanim;

// The public registrations: documented in gifanim.h.

int register_gif_file_type(void) {
  std::lock_guard<std::mutex> hold(registration_lock);
  if (!file_type_registered) {
    register_bitmap_file_type("gif", load_gif, save_gif);
    file_type_registered = true;
  }
  return 0;
}

int register_gif_datafile_object(void) {
  std::lock_guard<std::mutex> hold(registration_lock);
  if (!datafile_object_registered) {
    register_datafile_object(DAT_GIF, load_gif_object, destroy_gif_object);
    datafile_object_registered = gif_object_type_known();
  }
  return datafile_object_registered ? 0 : -1;
}

int gifanim_init(void) {
  const int file_type = register_gif_file_type();
  const int object = register_gif_datafile_object();
  return file_type == 0 && object == 0 ? 0 : -1;
}
