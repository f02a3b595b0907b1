// Eight lanes in 256-bit vectors: AVX2, built for it alone (this file gets -mavx2)
// and used only where the processor says it has it. Groups of four lanes run here
// with 128-bit vectors.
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
  static Vec loadShorts(const std::uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static void storeShorts(std::int16_t* p, Vec v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
  }
  // Entry by entry, as the four lanes do: on the processors measured here AVX2's own
  // gather was no faster, and it reads 32 bits for each 16-bit entry.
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

// A lone group of eight: its first stage, which waits on itself, as two halves of
// four side by side (four lanes wait less for their table reads than eight), the
// second stage eight wide.
// The group writes the block's sums first, so it stores them rather than adding.
void runLoneEight(Group& g, int slot, const Block& b, Rows& rows) {
  using Half = Four::Vec;
  using Vec = Eight::Vec;
  Half phase0[2], last0[2], earlier0[2];
  for (int h = 0; h < 2; ++h) {
    phase0[h] = Four::load(g.phase[0] + 4 * h);
    last0[h] = Four::load(g.last[0] + 4 * h);
    earlier0[h] = Four::load(g.earlier[0] + 4 * h);
  }
  Vec phase1 = Eight::load(g.phase[1]), last1 = Eight::load(g.last[1]), earlier1 = Eight::load(g.earlier[1]);
  const bool keep = g.depth > 2;
  for (int n = 0; n < b.frames; ++n) {
    Half out0[2], pairA[2], pairB[2];
    for (int h = 0; h < 2; ++h) {
      const Half input = Four::mulhi16(Four::add(last0[h], earlier0[h]), Four::load(g.feedback + 4 * h));
      if (g.tabled[0]) {
        out0[h] = tabledOut<Four>(phase0[h], input, Four::load(g.table[0] + 4 * h), b);
      } else {
        const Half envelope = Four::add(Four::load(g.levels[0] + n * g.levelStride[0] + 4 * h),
                                        Four::band(Four::set1(b.tremolo[n]), Four::load(g.amMask[0] + 4 * h)));
        out0[h] = operatorOut<Four>(phase0[h], input, Four::load(g.wave[0] + 4 * h), envelope, b);
      }
      const Half pair = Four::bor(Four::band(out0[h], Four::set1(0xFFFF)), Four::slli(last0[h], 16));
      pairA[h] = Four::madd16(pair, Four::load(g.weightA[0] + 4 * h));
      pairB[h] = Four::madd16(pair, Four::load(g.weightB[0] + 4 * h));
      earlier0[h] = last0[h];
      last0[h] = out0[h];
      const Half increment = Four::load(g.increment[0] + 4 * h);
      phase0[h] = Four::add(phase0[h], increment);
      if (n == 0) {
        const Half restart = Four::load(g.restart[0] + 4 * h);
        phase0[h] = Four::bor(Four::bandnot(restart, phase0[h]), Four::band(restart, increment));
      }
    }
    const Vec input = Eight::band(_mm256_inserti128_si256(_mm256_castsi128_si256(out0[0]), out0[1], 1),
                                  Eight::load(g.modulated[1]));
    Vec out;
    if (g.tabled[1]) {
      out = tabledOut<Eight>(phase1, input, Eight::load(g.table[1]), b);
    } else {
      const Vec envelope = Eight::add(Eight::load(g.levels[1] + n * g.levelStride[1]),
                                      Eight::band(Eight::set1(b.tremolo[n]), Eight::load(g.amMask[1])));
      out = operatorOut<Eight>(phase1, input, Eight::load(g.wave[1]), envelope, b);
    }
    const Vec pair = Eight::bor(Eight::band(out, Eight::set1(0xFFFF)), Eight::slli(last1, 16));
    const Vec firstA = _mm256_inserti128_si256(_mm256_castsi128_si256(pairA[0]), pairA[1], 1);
    const Vec firstB = _mm256_inserti128_si256(_mm256_castsi128_si256(pairB[0]), pairB[1], 1);
    Eight::store(rows.sumA[n], Eight::add(firstA, Eight::madd16(pair, Eight::load(g.weightA[1]))));
    Eight::store(rows.sumB[n], Eight::add(firstB, Eight::madd16(pair, Eight::load(g.weightB[1]))));
    if (keep) Eight::store(rows.out[slot][1][n], out);
    earlier1 = last1;
    last1 = out;
    const Vec increment = Eight::load(g.increment[1]);
    phase1 = Eight::add(phase1, increment);
    if (n == 0) {
      const Vec restart = Eight::load(g.restart[1]);
      phase1 = Eight::bor(Eight::bandnot(restart, phase1), Eight::band(restart, increment));
    }
  }
  for (int h = 0; h < 2; ++h) {
    Four::store(g.phase[0] + 4 * h, phase0[h]);
    Four::store(g.last[0] + 4 * h, last0[h]);
    Four::store(g.earlier[0] + 4 * h, earlier0[h]);
  }
  Eight::store(g.phase[1], phase1);
  Eight::store(g.last[1], last1);
  Eight::store(g.earlier[1], earlier1);
  for (int k = 2; k < g.depth; ++k) runStage<Eight>(g, slot, k, b, rows, k + 1 < g.depth);
}

// A group of eight and one of four: the eight's first stage as two halves of four and
// the four's beside them (three waits filling each other; the halves store the sums),
// then every later stage one at a time, whose samples overlap.
void runEightAndFour(Group& eight, int eightSlot, Group& four, int fourSlot, const Block& b, Rows& rows) {
  FirstStages<Four, 1, true> low(eight, eightSlot, 0), high(eight, eightSlot, 4);
  FirstStages<Four, 1> narrow(four, fourSlot);
  for (int n = 0; n < b.frames; ++n) {
    const Four::Vec tremolo = Four::set1(b.tremolo[n]);
    low.step(n, tremolo, b, rows);
    high.step(n, tremolo, b, rows);
    narrow.step(n, tremolo, b, rows);
  }
  low.finish();
  high.finish();
  narrow.finish();
  for (int k = 1; k < eight.depth; ++k) runStage<Eight>(eight, eightSlot, k, b, rows, k + 1 < eight.depth);
  for (int k = 1; k < four.depth; ++k) runStage<Four>(four, fourSlot, k, b, rows, k + 1 < four.depth);
}

// Each sample's eight lane sums added up, eight samples at a time.
void addSumsEight(const Rows& rows, const Block& b) {
  const auto across = [](const std::int32_t (*sums)[maxWidth]) {
    const __m256i h01 = _mm256_hadd_epi32(Eight::load(sums[0]), Eight::load(sums[1]));
    const __m256i h23 = _mm256_hadd_epi32(Eight::load(sums[2]), Eight::load(sums[3]));
    const __m256i h45 = _mm256_hadd_epi32(Eight::load(sums[4]), Eight::load(sums[5]));
    const __m256i h67 = _mm256_hadd_epi32(Eight::load(sums[6]), Eight::load(sums[7]));
    // Samples 0-3 in the first vector, 4-7 in the second; low lanes, then high.
    const __m256i q0 = _mm256_hadd_epi32(h01, h23), q1 = _mm256_hadd_epi32(h45, h67);
    return _mm256_add_epi32(_mm256_permute2x128_si256(q0, q1, 0x20), _mm256_permute2x128_si256(q0, q1, 0x31));
  };
  int n = 0;
  for (; n + 8 <= b.frames; n += 8) {
    Eight::store(b.sumA + n, Eight::add(Eight::load(b.sumA + n), across(rows.sumA + n)));
    Eight::store(b.sumB + n, Eight::add(Eight::load(b.sumB + n), across(rows.sumB + n)));
  }
  for (; n < b.frames; ++n) {
    const __m128i a = _mm_add_epi32(Four::load(rows.sumA[n]), Four::load(rows.sumA[n] + 4));
    const __m128i s = _mm_add_epi32(Four::load(rows.sumB[n]), Four::load(rows.sumB[n] + 4));
    Four::addSums(a, s, b.sumA + n, b.sumB + n);
  }
}

}  // namespace

void tableEight(std::int16_t* out, const std::uint16_t* wave, const std::uint16_t* magnitude, int envelope) {
  tableWith<Eight, 8>(out, wave, magnitude, envelope);
}

void runEight(Group* groups, int count, const Block& block) {
  Rows& rows = *block.scratch;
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
  // Split only a full group: with lanes to spare it measured slower here.
  if (eightCount == 1 && fourCount == 1) {
    runEightAndFour(*eights[0], eightSlots[0], *fours[0], fourSlots[0], block, rows);
    addSumsEight(rows, block);
    return;
  }
  if (eightCount == 1 && eights[0]->chains == 8) {
    runLoneEight(*eights[0], eightSlots[0], block, rows);
  } else if (eightCount > 0) {
    runGroups<Eight, true>(eights, eightSlots, eightCount, block, rows);
  } else {
    clearSums(rows, block.frames);
  }
  runGroups<Four>(fours, fourSlots, fourCount, block, rows);
  addSumsEight(rows, block);
}

}  // namespace ktr::opl::lanes

#else

namespace ktr::opl::lanes {
void tableEight(std::int16_t*, const std::uint16_t*, const std::uint16_t*, int) {}
void runEight(Group*, int, const Block&) {}
}  // namespace ktr::opl::lanes

#endif
