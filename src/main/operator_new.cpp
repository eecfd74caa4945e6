// The global operator new and delete of the whole program, linked into the executable itself (a
// definition in a library could be left out unnoticed). Memory that a throwing form cannot have
// ends the process with the memory failure: no bad_alloc is ever thrown, so none can reach
// std::terminate. The nothrow forms give nullptr, as callers of them expect.
//
// Every block comes from malloc and goes back to free; an over-aligned block is carved out of a
// larger one, with malloc's pointer kept just before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "streams/standard_streams.h"

namespace {

void* allocate(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void* allocate_aligned(std::size_t size, std::align_val_t alignment) noexcept {
  const auto align = static_cast<std::size_t>(alignment);
  constexpr std::size_t header = sizeof(void*);
  if (size > SIZE_MAX - header - align) return nullptr;
  void* const block = std::malloc(size + header + align);
  if (block == nullptr) return nullptr;
  const std::uintptr_t start =
      (reinterpret_cast<std::uintptr_t>(block) + header + align - 1) & ~(std::uintptr_t{align} - 1);
  void** const aligned = reinterpret_cast<void**>(start);
  aligned[-1] = block;
  return aligned;
}

void release_aligned(void* pointer) noexcept {
  if (pointer != nullptr) std::free(static_cast<void**>(pointer)[-1]);
}

void* allocate_or_fail(std::size_t size) {
  void* const block = allocate(size);
  if (block == nullptr) colorpatch::fail_allocation(size);
  return block;
}

void* allocate_aligned_or_fail(std::size_t size, std::align_val_t alignment) {
  void* const block = allocate_aligned(size, alignment);
  if (block == nullptr) colorpatch::fail_allocation(size);
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_fail(size); }
void* operator new[](std::size_t size) { return allocate_or_fail(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_aligned_or_fail(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_aligned_or_fail(size, alignment);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}

void operator delete(void* pointer) noexcept { std::free(pointer); }
void operator delete[](void* pointer) noexcept { std::free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { std::free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { std::free(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { std::free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { std::free(pointer); }

void operator delete(void* pointer, std::align_val_t) noexcept { release_aligned(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { release_aligned(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
  release_aligned(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
  release_aligned(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  release_aligned(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  release_aligned(pointer);
}
