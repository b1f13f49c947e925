// allegro_reader.cpp: a read's inputs and its 6-bit tables.
#include "allegro_reader.h"

#include <cerrno>
#include <cstring>

namespace gifanim {

bool allegro_reader::open_file(const char* filename, counting how) noexcept {
  close();
  if (!filename) {
    core_.fail(failure::no_file_name);
    return false;
  }
  // errno is cleared so that a failed pack_fopen() that sets none reports ENOENT instead of a
  // stale value.
  errno = 0;
  PACKFILE* file = pack_fopen(filename, F_READ);
  if (!file) {
    core_.fail(failure_cause{failure::cannot_open, errno ? errno : ENOENT});
    return false;
  }
  if (!make_source(file, true)) return false;
  return core_.open_source(source_.get(), false, how);
}

bool allegro_reader::open_packfile(PACKFILE* file) noexcept {
  close();
  if (!file) {
    core_.fail(failure::no_packfile);
    return false;
  }
  if (!make_source(file, false)) return false;
  return core_.open_source(source_.get(), true);
}

// On an allocation failure, an owned file is closed here because no source holds it yet; a
// caller's packfile is left open.
bool allegro_reader::make_source(PACKFILE* file, bool owned) noexcept {
  try {
    source_ = std::make_unique<packfile_source>(file, owned);
    return true;
  } catch (...) {
    if (owned) pack_fclose(file);
    core_.fail(failure::out_of_memory);
    return false;
  }
}

bool allegro_reader::open_memory(const void* data, std::size_t size, counting how) noexcept {
  close();
  return core_.open_memory(data, size, how);
}

void allegro_reader::close() noexcept {
  core_.close();
  source_.reset();
}

void allegro_reader::start_tables_from(const RGB* palette) noexcept {
  if (!palette) return;
  // The raw palette is kept so that tables() can fill the entries that no colour table reached.
  std::memcpy(start_tables_, palette, sizeof start_tables_);
  colour start[table_entries];
  for (int i = 0; i < table_entries; ++i) {
    // Each 6-bit component is masked to 0..63 and scaled to 8 bits: 63 becomes 252, and 32 becomes
    // 128.
    start[i] = colour{static_cast<std::uint8_t>((palette[i].r & 63) * 4), static_cast<std::uint8_t>((palette[i].g & 63) * 4),
                      static_cast<std::uint8_t>((palette[i].b & 63) * 4)};
  }
  core_.start_tables_from(start);
}

const RGB* allegro_reader::tables() noexcept {
  // Each call starts from the start palette, then overwrites only the first tables_written()
  // entries with the core's colours converted back to palette entries.
  std::memcpy(tables_, start_tables_, sizeof tables_);
  const colour* read = core_.tables();
  const int written = core_.tables_written();
  for (int i = 0; i < written; ++i) {
    const RGB e = palette_entry_of(read[i]);
    tables_[i].r = e.r;
    tables_[i].g = e.g;
    tables_[i].b = e.b;
  }
  return tables_;
}

bool allegro_reader::compose_at(int depth) noexcept {
  // The same depth needs no new composing, so the result only reports whether the read has failed.
  if (depth == colours_.depth()) return !core_.failed();
  // The depth is set before colours_changed(), so the frames are composed again at the new depth.
  colours_.set_depth(depth);
  return core_.colours_changed();
}

}  // namespace gifanim
