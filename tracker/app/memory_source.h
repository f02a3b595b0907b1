#pragma once
// Where start-up takes the song's memory from: the heap, or in tests a source that
// runs out after a given number of blocks.
#include <cstddef>
#include <new>

namespace ktr::tracker {

class MemorySource {
 public:
  virtual ~MemorySource() = default;
  // Null when there is no memory left. Blocks are aligned for any type.
  virtual void* allocate(std::size_t bytes) { return ::operator new(bytes, std::nothrow); }
  virtual void release(void* block) { ::operator delete(block); }
};

}  // namespace ktr::tracker
