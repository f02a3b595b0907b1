// Four lanes in 128-bit vectors: SSE2, which every x86-64 has and which the
// WebAssembly build maps onto its own SIMD.
#include "opl/lanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace ktr::opl::lanes {
namespace {

#include "opl/lanes_kernel.h"

}  // namespace

void tableFour(std::int16_t* out, const std::uint16_t* wave, const std::uint16_t* magnitude, int envelope) {
  tableWith<Four, 4>(out, wave, magnitude, envelope);
}

void runFour(Group* groups, int count, const Block& block) {
  Rows& rows = *block.scratch;
  clearSums(rows, block.frames);
  Group* list[maxGroups];
  int slots[maxGroups];
  for (int i = 0; i < count; ++i) {
    list[i] = &groups[i];
    slots[i] = i;
  }
  runGroups<Four>(list, slots, count, block, rows);
  addSums(rows, block);
}

}  // namespace ktr::opl::lanes

#else

namespace ktr::opl::lanes {
void tableFour(std::int16_t*, const std::uint16_t*, const std::uint16_t*, int) {}
void runFour(Group*, int, const Block&) {}
}  // namespace ktr::opl::lanes

#endif
