/* failing_malloc.c: a shared object, loaded with LD_PRELOAD, that makes
 * one allocation of a process fail: the out-of-memory tests of gifsplit.
 *
 *   GIFANIM_FAIL_ALLOCATION=N       the Nth call, counted from 1, of malloc,
 *                                   calloc, realloc, aligned_alloc, memalign
 *                                   or posix_memalign fails (NULL, ENOMEM);
 *                                   operator new allocates through them and
 *                                   throws std::bad_alloc
 *   GIFANIM_COUNT_ALLOCATIONS=FILE  the number of calls is written to FILE
 *                                   when the process ends through exit()
 *
 * The calls of every thread are counted, in the order they come; the
 * count starts with the program's loading, before main().
 */
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* glibc's own allocator, under the names it exports for this purpose. */
extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);

static atomic_long calls;
static long failing_call = -1;

__attribute__((constructor(101))) static void read_settings(void) {
  const char *n = getenv("GIFANIM_FAIL_ALLOCATION");
  if (n) failing_call = atol(n);
}

/* Counts a call; true for the one that fails. */
static int fails(void) {
  if (atomic_fetch_add(&calls, 1) + 1 != failing_call) return 0;
  errno = ENOMEM;
  return 1;
}

void *malloc(size_t size) { return fails() ? NULL : __libc_malloc(size); }
void *calloc(size_t count, size_t size) { return fails() ? NULL : __libc_calloc(count, size); }
void *realloc(void *block, size_t size) { return fails() ? NULL : __libc_realloc(block, size); }
void *memalign(size_t alignment, size_t size) { return fails() ? NULL : __libc_memalign(alignment, size); }
void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void **block, size_t alignment, size_t size) {
  void *p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *block = p;
  return 0;
}

__attribute__((destructor)) static void write_count(void) {
  const char *file = getenv("GIFANIM_COUNT_ALLOCATIONS");
  if (!file) return;
  char text[32];
  const int length = snprintf(text, sizeof text, "%ld\n", (long)atomic_load(&calls));
  const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, text, (size_t)length) != length) {
    /* the test sees a short count file */
  }
  close(fd);
}
