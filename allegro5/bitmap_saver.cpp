// bitmap_saver.cpp: a bitmap as a still GIF, to a file name or an
// ALLEGRO_FILE (see bitmap_saver.h).
#include "bitmap_saver.h"

#include <cerrno>
#include <memory>

#include "failure.h"
#include "file_sink.h"
#include "frame_writer.h"
#include "key_reader.h"
#include "write_support.h"

namespace gifanim {

namespace {

bool can_save(ALLEGRO_BITMAP* bmp) noexcept {
  return bmp && valid_side(al_get_bitmap_width(bmp)) && valid_side(al_get_bitmap_height(bmp));
}

// Writes bmp as a still GIF on `sink`. False, reported, when the bitmap
// cannot be locked or a write fails (with write_error(), the sink's reason,
// if any). Throws std::bad_alloc.
template <typename WriteError>
bool encode_still(byte_sink& sink, ALLEGRO_BITMAP* bmp, WriteError write_error) {
  const int w = al_get_bitmap_width(bmp), h = al_get_bitmap_height(bmp);
  frame_options options;
  options.still = true;
  auto writer = std::make_unique<frame_writer>(sink, w, h, options);
  if (!read_keys(bmp, w, h, writer->next_frame())) return failed(failure::no_video_memory, false);
  errno = 0;  // where a failed write to a descriptor leaves the system's reason
  if (writer->add(0) && writer->finish()) return true;
  report(failure::write_failed, write_error());
  return false;
}

}  // namespace

bool gifanim5_save_bitmap(const char* filename, ALLEGRO_BITMAP* bmp) {
  try {
    if (!filename) return failed(failure::no_file_name, false);
    if (!can_save(bmp)) return failed(failure::bad_bitmap, false);
    base::whole_file file(temp_kind);
    if (!file.open(filename)) {
      report_file_failure(failure::cannot_create, file);
      return false;
    }
    descriptor_sink sink(file.fd());
    if (!encode_still(sink, bmp, [] { return errno; })) return false;
    if (file.commit()) return true;
    report_file_failure(failure::cannot_finish, file);
    return false;
  } catch (...) {
    return failed(failure::out_of_memory, false);
  }
}

bool gifanim5_save_bitmap_f(ALLEGRO_FILE* fp, ALLEGRO_BITMAP* bmp) {
  try {
    if (!fp) return failed(failure::no_packfile, false);
    if (!can_save(bmp)) return failed(failure::bad_bitmap, false);
    file_sink sink(fp);
    return encode_still(sink, bmp, [&] { return sink.error(); });
  } catch (...) {
    return failed(failure::out_of_memory, false);
  }
}

}  // namespace gifanim
