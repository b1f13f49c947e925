// leaks_ignored.h: allocations that LeakSanitizer is not to count, for the
// add-on's tests under a display.
//
// Mesa's OpenGL driver keeps memory of a display, and of the first uses of
// its textures and back buffer, for the process's life, on stacks that
// LeakSanitizer cannot unwind (the driver has no frame pointers), so no
// suppression can name them. While a leaks_ignored lives, what this thread
// allocates is not counted as leaked. The add-on's own allocations on the
// same paths are checked by the headless tests, which run without it.
#ifndef GIFANIM5_TESTS_LEAKS_IGNORED_H
#define GIFANIM5_TESTS_LEAKS_IGNORED_H

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

struct leaks_ignored {
  leaks_ignored() {
#ifdef __SANITIZE_ADDRESS__
    __lsan_disable();
#endif
  }
  ~leaks_ignored() {
#ifdef __SANITIZE_ADDRESS__
    __lsan_enable();
#endif
  }
  leaks_ignored(const leaks_ignored&) = delete;
  leaks_ignored& operator=(const leaks_ignored&) = delete;
};

#endif
