// memory_packfile.h: a PACKFILE that writes into memory, for the savers'
// and the animation writer's tests: what was written, and writes that fail
// once a number of bytes has gone in (a full disk, a broken pipe).
#ifndef GIFANIM_TESTS_MEMORY_PACKFILE_H
#define GIFANIM_TESTS_MEMORY_PACKFILE_H

#include <allegro.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace gif_test {

class memory_packfile {
 public:
  // Writes fail once `room` bytes have been written (-1: never).
  explicit memory_packfile(long room = -1) : room_(room) { file_ = pack_fopen_vtable(&vtable, this); }
  ~memory_packfile() {
    if (file_) pack_fclose(file_);
  }
  memory_packfile(const memory_packfile&) = delete;
  memory_packfile& operator=(const memory_packfile&) = delete;

  PACKFILE* get() const noexcept { return file_; }
  const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
  // Writes that have been refused.
  int refused() const noexcept { return refused_; }

 private:
  static memory_packfile& self(void* userdata) { return *static_cast<memory_packfile*>(userdata); }
  static long write(const void* p, long n, void* userdata) {
    memory_packfile& m = self(userdata);
    long take = n;
    if (m.room_ >= 0) take = std::min<long>(n, m.room_ - static_cast<long>(m.bytes_.size()));
    if (take < 0) take = 0;
    const auto* b = static_cast<const std::uint8_t*>(p);
    m.bytes_.insert(m.bytes_.end(), b, b + take);
    if (take < n) ++m.refused_;
    return take;
  }
  static int putc(int c, void* userdata) {
    const std::uint8_t b = static_cast<std::uint8_t>(c);
    return write(&b, 1, userdata) == 1 ? b : EOF;
  }
  static int fclose(void*) { return 0; }
  static int getc(void*) { return EOF; }
  static int ungetc(int, void*) { return EOF; }
  static long fread(void*, long, void*) { return 0; }
  static int fseek(void*, int) { return -1; }
  static int feof(void*) { return 1; }
  static int ferror(void* userdata) { return self(userdata).refused_ > 0; }

  static constexpr PACKFILE_VTABLE vtable = {fclose, getc, ungetc, fread, putc, write, fseek, feof, ferror};

  long room_;
  int refused_ = 0;
  std::vector<std::uint8_t> bytes_;
  PACKFILE* file_ = nullptr;
};

}  // namespace gif_test

#endif
