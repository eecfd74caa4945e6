// The input buffer's memory on Windows: the heap for small blocks; large ones are committed in
// place inside one reservation of address space, so that growing copies nothing and the commit
// charge is the capacity.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "file_access/input_buffer.h"

namespace colorpatch {
namespace {

// Blocks from this capacity on live in a reservation of their own; smaller ones on the heap.
constexpr std::size_t RESERVED_FROM = std::size_t{1} << 20;

std::size_t committed_size(std::size_t capacity) {
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  return page_rounded(capacity, system.dwPageSize);
}

// The most the system could ever commit (memory and page files), rounded up to a power of two: no
// block can grow past it, and reserving it costs little, unlike the whole address space. 0, which
// cannot be reserved, when the system does not say.
std::size_t reservation_size() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  std::size_t size = RESERVED_FROM;
  while (size < status.ullTotalPageFile && size <= SIZE_MAX / 2) size *= 2;
  return size;
}

// Commits [committed, wanted) of the reservation at base, after making sure that the whole range
// is reserved and uncommitted there (past the reservation lies someone else's memory).
bool commit_pages(std::uint8_t* base, std::size_t committed, std::size_t wanted) {
  MEMORY_BASIC_INFORMATION region{};
  if (::VirtualQuery(base + committed, &region, sizeof region) != sizeof region) return false;
  if (region.AllocationBase != base || region.State != MEM_RESERVE ||
      region.RegionSize < wanted - committed) {
    return false;
  }
  return ::VirtualAlloc(base + committed, wanted - committed, MEM_COMMIT, PAGE_READWRITE) !=
         nullptr;
}

}  // namespace

std::uint8_t* InputBuffer::reallocate(std::uint8_t* block, std::size_t old_capacity,
                                      std::size_t new_capacity) {
  if (new_capacity < RESERVED_FROM) {
    return static_cast<std::uint8_t*>(std::realloc(block, new_capacity));
  }
  if (old_capacity >= RESERVED_FROM) {
    return commit_pages(block, committed_size(old_capacity), committed_size(new_capacity))
               ? block
               : nullptr;
  }
  // A capacity past the reservation fails in the commit.
  auto* base = static_cast<std::uint8_t*>(
      ::VirtualAlloc(nullptr, reservation_size(), MEM_RESERVE, PAGE_NOACCESS));
  if (base == nullptr) return nullptr;
  if (!commit_pages(base, 0, committed_size(new_capacity))) {
    ::VirtualFree(base, 0, MEM_RELEASE);
    return nullptr;
  }
  if (block != nullptr) {
    std::memcpy(base, block, old_capacity);
    std::free(block);
  }
  return base;
}

void InputBuffer::release(std::uint8_t* block, std::size_t capacity) {
  if (capacity >= RESERVED_FROM) {
    ::VirtualFree(block, 0, MEM_RELEASE);
  } else {
    std::free(block);
  }
}

}  // namespace colorpatch
