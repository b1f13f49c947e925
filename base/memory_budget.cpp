// memory_budget.cpp: half of the physical memory, found once.
#include "memory_budget.h"

#include <unistd.h>

namespace gifanim::base {

std::size_t half_of_physical_memory() noexcept {
  static const std::size_t half = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return std::size_t{1} << 32;
    return static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page_size);
  }();
  return half;
}

}  // namespace gifanim::base
