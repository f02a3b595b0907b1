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
    const __m128i a = _mm256_castsi256_si128(index), c = _mm256_extracti128_si256(index, 1);
    __m128i lo = _mm_cvtsi32_si128(table[_mm_cvtsi128_si32(a)]);
    __m128i hi = _mm_cvtsi32_si128(table[_mm_cvtsi128_si32(c)]);
    lo = _mm_insert_epi16(lo, table[_mm_extract_epi16(a, 2)], 2);
    hi = _mm_insert_epi16(hi, table[_mm_extract_epi16(c, 2)], 2);
    lo = _mm_insert_epi16(lo, table[_mm_extract_epi16(a, 4)], 4);
    hi = _mm_insert_epi16(hi, table[_mm_extract_epi16(c, 4)], 4);
    lo = _mm_insert_epi16(lo, table[_mm_extract_epi16(a, 6)], 6);
    hi = _mm_insert_epi16(hi, table[_mm_extract_epi16(c, 6)], 6);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
};

}  // namespace

void runEight(Group* groups, int count, const Block& block) {
  Rows& rows = *block.scratch;
  clearSums(rows, block.frames);
  Group* eights[maxGroups];
  Group* fours[maxGroups];
  int eightSlots[maxGroups], fourSlots[maxGroups];
  int eightCount = 0, fourCount = 0;
  for (int i = 0; i < count; ++i) {
    if (groups[i].width == 8) {
      eightSlots[eightCount] = i;
      eights[eightCount++] = &groups[i];
    } else {
      fourSlots[fourCount] = i;
      fours[fourCount++] = &groups[i];
    }
  }
  runGroups<Eight>(eights, eightSlots, eightCount, block, rows);
  runGroups<Four>(fours, fourSlots, fourCount, block, rows);
  addSums(rows, block);
}

}  // namespace ktr::opl::lanes

#else

namespace ktr::opl::lanes {
void runEight(Group*, int, const Block&) {}
}  // namespace ktr::opl::lanes

#endif
