// The input buffer's memory on Windows: the C runtime's heap.
#include <cstdlib>

#include "file_access/input_buffer.h"

namespace colorpatch {

std::uint8_t* InputBuffer::reallocate(std::uint8_t* block, std::size_t /*old_capacity*/,
                                      std::size_t new_capacity) {
  return static_cast<std::uint8_t*>(std::realloc(block, new_capacity));
}

void InputBuffer::release(std::uint8_t* block, std::size_t /*capacity*/) { std::free(block); }

}  // namespace colorpatch
