// The window's process runs Qt WebEngine, whose library frees some of its own
// objects with a sized delete of the wrong size: one of its destructors hands
// `operator delete(p, 24)` a block made in jemalloc's 96-byte class (seen on
// every preview window that ends). The C library ignores a delete's size;
// jemalloc's sized delete (sdallocx) trusts it, files the block under the
// 32-byte class, and the two classes' slabs then hand out overlapping blocks:
// the heap corrupts, and the program dies seconds or minutes later anywhere.
// Defined in the executable, these replace jemalloc's deletes for every
// library of the process and free by the block's own size, as free() finds it
// (jemalloc's free serves its aligned blocks too). malloc and new stay
// jemalloc's, and so does the speed of allocating.

#include <cstddef>
#include <cstdlib>
#include <new>

// NOLINTBEGIN: the replaceable global operators, named and typed as C++ has them.
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
// NOLINTEND
