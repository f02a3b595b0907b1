// Eight lanes in 256-bit vectors: AVX2, built for it alone (this file gets -mavx2)
// and used only where the processor says it has it. Groups of four lanes (the last
// few chains) run here with 128-bit vectors.
#include "opl/lanes.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace ktr::opl::lanes {
namespace {

#include "opl/lanes_kernel.h"

struct Eight {
  using Vec = __m256i;
  static Vec load(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(std::int32_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static Vec set1(int v) { return _mm256_set1_epi32(v); }
  static Vec zero() { return _mm256_setzero_si256(); }
  static Vec add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
  static Vec band(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  static Vec bandnot(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }
  static Vec bor(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec bxor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  static Vec srli(Vec a, int n) { return _mm256_srli_epi32(a, n); }
  static Vec slli(Vec a, int n) { return _mm256_slli_epi32(a, n); }
  static Vec srai(Vec a, int n) { return _mm256_srai_epi32(a, n); }
  static Vec mulhi16(Vec a, Vec b) { return _mm256_mulhi_epi16(a, b); }
  static Vec madd16(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
  static Vec min16(Vec a, Vec b) { return _mm256_min_epi16(a, b); }
  // 32-bit reads at 16-bit steps; the tables are padded for the last entry's read.
  static Vec gather16(const std::uint16_t* table, Vec index) {
    return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 2),
                            _mm256_set1_epi32(0xFFFF));
  }
};

template <bool first>
void runSample(Group* groups, int count, const Block& b, int n) {
  Eight::Vec sumA = Eight::zero(), sumB = Eight::zero();
  Four::Vec sumA4 = Four::zero(), sumB4 = Four::zero();
  for (int i = 0; i < count; ++i) {
    if (groups[i].width == 8) {
      stepGroupAnyDepth<Eight, first>(groups[i], b, n, sumA, sumB);
    } else {
      stepGroupAnyDepth<Four, first>(groups[i], b, n, sumA4, sumB4);
    }
  }
  sumA4 = _mm_add_epi32(sumA4, _mm_add_epi32(_mm256_castsi256_si128(sumA), _mm256_extracti128_si256(sumA, 1)));
  sumB4 = _mm_add_epi32(sumB4, _mm_add_epi32(_mm256_castsi256_si128(sumB), _mm256_extracti128_si256(sumB, 1)));
  Four::addSums(sumA4, sumB4, b.sumA + n, b.sumB + n);
}

}  // namespace

void runEight(Group* groups, int count, const Block& block) {
  if (block.frames <= 0) return;
  runSample<true>(groups, count, block, 0);
  for (int n = 1; n < block.frames; ++n) runSample<false>(groups, count, block, n);
}

}  // namespace ktr::opl::lanes

#else

namespace ktr::opl::lanes {
void runEight(Group*, int, const Block&) {}
}  // namespace ktr::opl::lanes

#endif
