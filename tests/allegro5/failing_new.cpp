// failing_new.cpp: operator new and delete over malloc and free, failing
// the allocation that a failing_allocation chooses (see failing_new.h).
#include "failing_new.h"

#include <cstdlib>
#include <new>

namespace {
int fail_at = 0;
int counted = 0;
}  // namespace

namespace a5_test {

failing_allocation::failing_allocation(int n) noexcept {
  counted = 0;
  fail_at = n;
}
failing_allocation::~failing_allocation() { fail_at = 0; }
int failing_allocation::calls() noexcept { return counted; }

}  // namespace a5_test

void* operator new(std::size_t size) {
  if (fail_at != 0 && ++counted == fail_at) throw std::bad_alloc();
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
