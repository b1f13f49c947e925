// failing_new.h: an operator new that fails a chosen allocation, for the
// out-of-memory tests of the Allegro 5 add-on's writing. Linking
// failing_new.cpp replaces the executable's operator new and delete.
#ifndef GIFANIM_TESTS_ALLEGRO5_FAILING_NEW_H
#define GIFANIM_TESTS_ALLEGRO5_FAILING_NEW_H

namespace a5_test {

// While it lives, operator new counts its calls from 1 and throws
// std::bad_alloc at call number n (0: at none).
class failing_allocation {
 public:
  explicit failing_allocation(int n) noexcept;
  ~failing_allocation();
  failing_allocation(const failing_allocation&) = delete;
  failing_allocation& operator=(const failing_allocation&) = delete;
  // The calls counted so far.
  static int calls() noexcept;
};

}  // namespace a5_test

#endif
