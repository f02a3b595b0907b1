// Four lanes in 128-bit vectors: SSE2, which every x86-64 has and which the
// WebAssembly build maps onto its own SIMD.
#include "opl/lanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace ktr::opl::lanes {
namespace {

#include "opl/lanes_kernel.h"

template <bool first>
void runSample(Group* groups, int count, const Block& b, int n) {
  Four::Vec sumA = Four::zero(), sumB = Four::zero();
  for (int i = 0; i < count; ++i) stepGroupAnyDepth<Four, first>(groups[i], b, n, sumA, sumB);
  Four::addSums(sumA, sumB, b.sumA + n, b.sumB + n);
}

}  // namespace

void runFour(Group* groups, int count, const Block& block) {
  if (block.frames <= 0) return;
  runSample<true>(groups, count, block, 0);
  for (int n = 1; n < block.frames; ++n) runSample<false>(groups, count, block, n);
}

}  // namespace ktr::opl::lanes

#else

namespace ktr::opl::lanes {
void runFour(Group*, int, const Block&) {}
}  // namespace ktr::opl::lanes

#endif
