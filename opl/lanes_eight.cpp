// Eight lanes in 256-bit vectors: AVX2, built for it alone (this file gets -mavx2)
// and used only where the processor says it has it.
#include "opl/lanes.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace ktr::opl::lanes {
namespace {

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
  static void addSums(Vec a, Vec b, std::int32_t* sumA, std::int32_t* sumB) {
    const __m128i a4 = _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    const __m128i b4 = _mm_add_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
    const __m128i pairs = _mm_add_epi32(_mm_unpacklo_epi32(a4, b4), _mm_unpackhi_epi32(a4, b4));
    const __m128i total = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 0, 3, 2)));
    *sumA += _mm_cvtsi128_si32(total);
    *sumB += _mm_extract_epi32(total, 1);
  }
};

#include "opl/lanes_kernel.h"

}  // namespace

void runEight(Group& group, const Block& block) { runGroupWith<Eight>(group, block); }

}  // namespace ktr::opl::lanes

#else

namespace ktr::opl::lanes {
void runEight(Group&, const Block&) {}
}  // namespace ktr::opl::lanes

#endif
