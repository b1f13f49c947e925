// write_support.cpp: the failures of files written whole (see
// write_support.h).
#include "write_support.h"

namespace gifanim {

void report_file_failure(failure what, const base::whole_file& file) noexcept {
  if (file.error() == base::whole_file::not_regular_file) {
    report(failure::not_regular_file);
  } else {
    report(what, file.error());
  }
}

}  // namespace gifanim
