// Four lanes in 128-bit vectors: SSE2, which every x86-64 has and which the
// WebAssembly build maps onto its own SIMD.
#include "opl/lanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace ktr::opl::lanes {
namespace {

struct Four {
  using Vec = __m128i;
  static Vec load(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(std::int32_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Vec set1(int v) { return _mm_set1_epi32(v); }
  static Vec zero() { return _mm_setzero_si128(); }
  static Vec add(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  static Vec band(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec bandnot(Vec a, Vec b) { return _mm_andnot_si128(a, b); }
  static Vec bor(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec bxor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
  static Vec srli(Vec a, int n) { return _mm_srli_epi32(a, n); }
  static Vec slli(Vec a, int n) { return _mm_slli_epi32(a, n); }
  static Vec srai(Vec a, int n) { return _mm_srai_epi32(a, n); }
  static Vec mulhi16(Vec a, Vec b) { return _mm_mulhi_epi16(a, b); }
  static Vec madd16(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
  static Vec min16(Vec a, Vec b) { return _mm_min_epi16(a, b); }
  // No gather in SSE2: the indices go out and the entries come back 16 bits at a time.
  static Vec gather16(const std::uint16_t* table, Vec index) {
    Vec r = _mm_cvtsi32_si128(table[_mm_extract_epi16(index, 0)]);
    r = _mm_insert_epi16(r, table[_mm_extract_epi16(index, 2)], 2);
    r = _mm_insert_epi16(r, table[_mm_extract_epi16(index, 4)], 4);
    return _mm_insert_epi16(r, table[_mm_extract_epi16(index, 6)], 6);
  }
  static void addSums(Vec a, Vec b, std::int32_t* sumA, std::int32_t* sumB) {
    // [a0+a2, b0+b2, a1+a3, b1+b3], then the two halves added.
    const Vec pairs = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const Vec total = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 0, 3, 2)));
    *sumA += _mm_cvtsi128_si32(total);
    *sumB += _mm_cvtsi128_si32(_mm_shuffle_epi32(total, _MM_SHUFFLE(1, 1, 1, 1)));
  }
};

#include "opl/lanes_kernel.h"

}  // namespace

void runFour(Group& group, const Block& block) { runGroupWith<Four>(group, block); }

}  // namespace ktr::opl::lanes

#else

namespace ktr::opl::lanes {
void runFour(Group&, const Block&) {}
}  // namespace ktr::opl::lanes

#endif
