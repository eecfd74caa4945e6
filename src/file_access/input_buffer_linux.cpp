// The input buffer's memory on Linux: the heap for small blocks, mappings of their own for large
// ones.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "file_access/input_buffer.h"

namespace colorpatch {
namespace {

// Blocks from this capacity on are mappings of their own; smaller ones live on the heap.
constexpr std::size_t MAPPED_FROM = std::size_t{1} << 20;

std::size_t mapped_size(std::size_t capacity) {
  return page_rounded(capacity, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
}

}  // namespace

// A mapped block grows by mremap, which moves its pages instead of copying them, so the old and new
// blocks are never held at once. No huge pages are asked for: on a virtual machine that hands free
// memory back to its host, they would take the free 2 MiB blocks that the host still backs, which
// the output's page cache needs too, and leave it blocks that the host must back again.
std::uint8_t* InputBuffer::reallocate(std::uint8_t* block, std::size_t old_capacity,
                                      std::size_t new_capacity) {
  if (new_capacity < MAPPED_FROM) {
    return static_cast<std::uint8_t*>(std::realloc(block, new_capacity));
  }
  void* grown = nullptr;
  if (old_capacity >= MAPPED_FROM) {
    grown = ::mremap(block, mapped_size(old_capacity), mapped_size(new_capacity), MREMAP_MAYMOVE);
  } else {
    grown = ::mmap(nullptr, mapped_size(new_capacity), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown != MAP_FAILED && block != nullptr) {
      std::memcpy(grown, block, old_capacity);
      std::free(block);
    }
  }
  if (grown == MAP_FAILED) return nullptr;
  return static_cast<std::uint8_t*>(grown);
}

void InputBuffer::release(std::uint8_t* block, std::size_t capacity) {
  if (capacity >= MAPPED_FROM) {
    ::munmap(block, mapped_size(capacity));
  } else {
    std::free(block);
  }
}

}  // namespace colorpatch
