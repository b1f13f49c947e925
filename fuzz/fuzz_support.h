// fuzz_support.h: what every fuzz target does around its own checks. A
// broken invariant ends the run with abort(), so that the fuzzer keeps the
// input as a finding; Allegro is started once, with no driver, before the
// first input.
#ifndef GIFANIM_FUZZ_SUPPORT_H
#define GIFANIM_FUZZ_SUPPORT_H

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace fuzz_support {

// Prints "TARGET: broken invariant: WHAT" and aborts unless `condition`.
inline void check(const char* target, bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "%s: broken invariant: %s\n", target, what);
    std::abort();
  }
}

// Starts Allegro with SYSTEM_NONE on the first call; true on that call
// only, so that the target can set up what goes with it.
inline bool start_allegro_once(const char* target) {
  static bool started = false;
  if (started) return false;
  started = true;
  check(target, install_allegro(SYSTEM_NONE, &errno, std::atexit) == 0, "Allegro starts with SYSTEM_NONE");
  return true;
}

}  // namespace fuzz_support

#endif
