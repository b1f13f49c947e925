// memory_budget.h: how much memory a load's frames may take unless the
// program says otherwise (for both libraries).
//
// A GIF of a few kilobytes can ask for thousands of frames of a screen of
// 65535 x 65535 pixels: a loader refuses one whose frames would pass this
// budget before it makes any of them.
#ifndef GIFANIM_MEMORY_BUDGET_H
#define GIFANIM_MEMORY_BUDGET_H

#include <cstddef>

namespace gifanim::base {

// Half of the physical memory; 4 GiB where it cannot be found.
std::size_t half_of_physical_memory() noexcept;

}  // namespace gifanim::base

#endif
