// addon_reader.cpp: a read's inputs.
#include "addon_reader.h"

#include <cerrno>

namespace gifanim {

bool addon_reader::open_file(const char* filename, counting how) noexcept {
  // Any earlier read's source and state are let go before this one opens.
  close();
  if (!filename) {
    core_.fail(failure::no_file_name);
    return false;
  }
  // Cleared so that an earlier error is not read as this one; a failed al_fopen that sets no error
  // is reported as ENOENT.
  al_set_errno(0);
  ALLEGRO_FILE* file = al_fopen(filename, "rb");
  if (!file) {
    const int why = al_get_errno();
    core_.fail(failure_cause{failure::cannot_open, why ? why : ENOENT});
    return false;
  }
  return open_source(file, true, how);
}

bool addon_reader::open_file_f(ALLEGRO_FILE* file) noexcept {
  close();
  if (!file) {
    core_.fail(failure::no_packfile);
    return false;
  }
  // A caller's file is always counted exactly.
  return open_source(file, false, counting::exact);
}

// Only a file the add-on opened itself is closed when the source cannot be made. The core gets
// true for a caller's file.
bool addon_reader::open_source(ALLEGRO_FILE* file, bool owned, counting how) noexcept {
  try {
    source_ = std::make_unique<file_source>(file, owned);
  } catch (...) {
    if (owned) al_fclose(file);
    core_.fail(failure::out_of_memory);
    return false;
  }
  return core_.open_source(source_.get(), !owned, how);
}

bool addon_reader::open_memory(const void* data, std::size_t size, counting how) noexcept {
  close();
  return core_.open_memory(data, size, how);
}

void addon_reader::close() noexcept {
  // The core holds the source by plain pointer, so it closes before the source is destroyed.
  core_.close();
  source_.reset();
}

}  // namespace gifanim
