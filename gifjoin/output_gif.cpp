// output_gif.cpp: the temporary file as a packfile, and the final rename.
#include "output_gif.h"

#include <stdio.h>

#include <cerrno>
#include <new>

#include "info_file.h"

namespace gifjoin {

namespace {

// The packfile's writes go to the whole_file (userdata); reading is not
// offered. After a write fails, every write fails.
long write_bytes(const void* p, long n, void* userdata) {
  auto* file = static_cast<base::whole_file*>(userdata);
  return n >= 0 && file->write(p, static_cast<std::size_t>(n)) ? n : 0;
}
int put_byte(int c, void* userdata) {
  const unsigned char b = static_cast<unsigned char>(c);
  return write_bytes(&b, 1, userdata) == 1 ? b : EOF;
}
int no_byte(void*) { return EOF; }
int no_unget(int, void*) { return EOF; }
long no_read(void*, long, void*) { return 0; }
int no_seek(void*, int) { return -1; }
int at_end(void*) { return 1; }
int has_error(void* userdata) { return !static_cast<base::whole_file*>(userdata)->is_open(); }
int leave_open(void*) { return 0; }  // the file is closed by commit() or the destructor

const PACKFILE_VTABLE file_vtable = {leave_open, no_byte, no_unget, no_read, put_byte,
                                     write_bytes, no_seek,   at_end,   has_error};

}  // namespace

output_gif::output_gif(const std::string& name) : name_(name), file_("gifjoin") {
  if (!file_.open(name)) throw failure("cannot write " + name_ + ": " + file_.error_text());
  packfile_ = pack_fopen_vtable(&file_vtable, &file_);
  if (!packfile_) throw std::bad_alloc();
}

output_gif::~output_gif() {
  if (packfile_) pack_fclose(packfile_);
}

void output_gif::commit(bool replace) {
  pack_fclose(packfile_);
  packfile_ = nullptr;
  if (file_.commit(replace)) return;
  if (file_.error() == EEXIST) throw failure(name_ + " exists (-f replaces it)");
  throw failure("cannot write " + name_ + ": " + file_.error_text());
}

}  // namespace gifjoin
