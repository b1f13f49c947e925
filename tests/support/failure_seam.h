// failure_seam.h: the tests' one failure-injection seam: makes a chosen call
// of malloc/calloc, pack_fopen, create_bitmap_ex, create_video_bitmap,
// create_system_bitmap or a file read fail, or runs a test's action right
// after it, and counts what those calls made.
//
// A test executable that links gifanim_test_seam is linked with --wrap for
// every function below (and for free and destroy_bitmap, which the seam
// watches), so the calls made by the executable's own objects, the library
// linked in statically among them, go through the seam; Allegro's calls
// inside its shared library are not seen. Unarmed, every call passes
// straight through.
#ifndef GIFANIM_TESTS_FAILURE_SEAM_H
#define GIFANIM_TESTS_FAILURE_SEAM_H

namespace gif_test::seam {

enum class fn {
  allocation,  // malloc, calloc and operator new, counted as one sequence
  pack_fopen,
  create_bitmap_ex,
  create_video_bitmap,
  create_system_bitmap,
  file_read,  // read() and pack_fread(), counted as one sequence; failing, they read nothing
  create_sub_bitmap,
};

// While an `armed` object lives, the calls of `f` are counted from 1 and
// the one numbered fail_at fails (returns null); fail_at 0 fails none.
// Blocks that allocations hand out meanwhile are tracked until freed.
// With `then`, no call fails: the one numbered `at` goes through and
// `then` runs right after it (say, to cut the file being read).
class armed {
 public:
  armed(fn f, int fail_at);
  armed(fn f, int at, void (*then)());
  ~armed();
  armed(const armed&) = delete;
  armed& operator=(const armed&) = delete;
};

// The calls of the function armed last, counted while it was armed.
int calls();
// Blocks handed out by allocations while armed and not freed since.
int live_blocks();
// Bitmaps made by the four bitmap calls above less those destroyed, over
// the whole run.
long live_bitmaps();
// Every call of f over the whole run, armed or not.
long total_calls(fn f);

}  // namespace gif_test::seam

#endif
