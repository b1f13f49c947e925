// bitmap_loader.cpp: a GIF's first frame as an ALLEGRO_BITMAP, and a GIF
// known by its signature.
#include "bitmap_loader.h"

#include <cstring>
#include <memory>

#include "addon_reader.h"
#include "bitmap_copy.h"

namespace gifanim {

namespace {

// Opens with `open`, composes the first frame and copies it into a new
// bitmap. The reader goes (the file closed, or the caller's put back after
// the GIF) before the bitmap is handed over.
template <class Open>
ALLEGRO_BITMAP* first_frame(int flags, Open open) noexcept {
  if (!al_is_system_installed()) return failed(failure::no_allegro, static_cast<ALLEGRO_BITMAP*>(nullptr));
  std::unique_ptr<addon_reader> reader;
  try {
    reader = std::make_unique<addon_reader>();
  } catch (...) {
    return failed(failure::out_of_memory, static_cast<ALLEGRO_BITMAP*>(nullptr));
  }
  if (!open(*reader) || !reader->core().compose_next()) {
    report(reader->core().cause());
    return nullptr;
  }
  ALLEGRO_BITMAP* bitmap = bitmap_of(reader->core().canvas(), (flags & ALLEGRO_KEEP_BITMAP_FORMAT) != 0);
  if (!bitmap) return failed(failure::no_video_memory, static_cast<ALLEGRO_BITMAP*>(nullptr));
  return bitmap;
}

}  // namespace

ALLEGRO_BITMAP* gifanim5_load_bitmap(const char* filename, int flags) {
  return first_frame(flags, [filename](addon_reader& r) {
    return r.open_file(filename, addon_reader::counting::by_blocks);
  });
}

ALLEGRO_BITMAP* gifanim5_load_bitmap_f(ALLEGRO_FILE* fp, int flags) {
  return first_frame(flags, [fp](addon_reader& r) { return r.open_file_f(fp); });
}

bool gifanim5_identify(ALLEGRO_FILE* fp) {
  if (!fp) return false;
  char signature[6];
  if (al_fread(fp, signature, sizeof signature) != sizeof signature) return false;
  return std::memcmp(signature, "GIF87a", 6) == 0 || std::memcmp(signature, "GIF89a", 6) == 0;
}

}  // namespace gifanim
