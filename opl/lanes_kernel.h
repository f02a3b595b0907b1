#pragma once
// The lane kernel, written once over a vector type V, and the four-lane vector type
// every SSE2 target has. Included only inside an anonymous namespace of
// lanes_four.cpp and lanes_eight.cpp (after <emmintrin.h> or <immintrin.h>), so that
// code built for one instruction set never stands in for another.
//
// Every value lives in a 32-bit lane. Outputs are 14-bit signed numbers, attenuations
// stay below 2^15, and phases only matter modulo 1024 after the shift, which is why
// 16-bit multiplies and minimums are exact here.
//
// The groups of a block go through each sample together: an operator with feedback
// waits for its own output of the sample before, and the other groups' work fills
// that wait.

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

// One sample of a group: each stage's output from its phase, its phase input and its
// level, added to the two sums with this sample's and the previous one's weights.
template <class V, int depth, bool first>
inline void stepGroup(ktr::opl::lanes::Group& g, const ktr::opl::lanes::Block& b, int n, typename V::Vec& sumA,
                      typename V::Vec& sumB) {
  using Vec = typename V::Vec;
  const Vec tremolo = V::set1(b.tremolo[n]);
  const Vec phaseMask = V::set1(1023), attenuationMask = V::set1(0x1FFF), silent = V::set1(12 * 256);
  const Vec low = V::set1(0xFFFF);
  Vec input = V::zero();
  for (int k = 0; k < depth; ++k) {
    const Vec last = V::load(g.last[k]);
    const Vec modulation = k == 0 ? V::mulhi16(V::add(last, V::load(g.earlier[0])), V::load(g.feedback))
                                  : V::band(input, V::load(g.modulated[k]));
    Vec phase = V::load(g.phase[k]);
    const Vec p = V::add(V::srli(phase, 22), modulation);
    const Vec w = V::gather16(b.wave, V::add(V::band(p, phaseMask), V::load(g.wave[k])));
    const Vec envelope = V::add(V::load(g.levels[k] + n * g.levelStride[k]), V::band(tremolo, V::load(g.amMask[k])));
    const Vec attenuation = V::min16(V::add(V::band(w, attenuationMask), V::slli(envelope, 3)), silent);
    const Vec out = V::bxor(V::gather16(b.magnitude, attenuation), V::srai(V::slli(w, 16), 31));
    // This sample's output in the low half, the previous one in the high half: one
    // multiply-add weighs both.
    const Vec pair = V::bor(V::band(out, low), V::slli(last, 16));
    sumA = V::add(sumA, V::madd16(pair, V::load(g.weightA[k])));
    sumB = V::add(sumB, V::madd16(pair, V::load(g.weightB[k])));
    V::store(g.earlier[k], last);
    V::store(g.last[k], out);
    const Vec increment = V::load(g.increment[k]);
    phase = V::add(phase, increment);
    if constexpr (first) {
      const Vec restart = V::load(g.restart[k]);
      phase = V::bor(V::bandnot(restart, phase), V::band(restart, increment));
    }
    V::store(g.phase[k], phase);
    input = out;
  }
}

template <class V, bool first>
inline void stepGroupAnyDepth(ktr::opl::lanes::Group& g, const ktr::opl::lanes::Block& b, int n,
                              typename V::Vec& sumA, typename V::Vec& sumB) {
  if (g.depth == 4) {
    stepGroup<V, 4, first>(g, b, n, sumA, sumB);
  } else {
    stepGroup<V, 2, first>(g, b, n, sumA, sumB);
  }
}
