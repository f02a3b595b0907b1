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
  // Four 16-bit entries widened to lanes, and lanes narrowed to 16-bit entries.
  static Vec loadShorts(const std::uint16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  }
  static void storeShorts(std::int16_t* p, Vec v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(v, v)); }
  static void addSums(Vec a, Vec b, std::int32_t* sumA, std::int32_t* sumB) {
    // [a0+a2, b0+b2, a1+a3, b1+b3], then the two halves added.
    const Vec pairs = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const Vec total = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 0, 3, 2)));
    *sumA += _mm_cvtsi128_si32(total);
    *sumB += _mm_cvtsi128_si32(_mm_shuffle_epi32(total, _MM_SHUFFLE(1, 1, 1, 1)));
  }
};

using Rows = ktr::opl::lanes::Scratch;

// The 1024 outputs of a waveform at one envelope (outputs fit 16 bits, so the
// narrowing saturates nothing).
template <class V, int width>
void tableWith(std::int16_t* out, const std::uint16_t* wave, const std::uint16_t* magnitude, int envelope) {
  using Vec = typename V::Vec;
  const Vec level = V::set1(envelope << 3), mask = V::set1(0x1FFF), silent = V::set1(12 * 256);
  for (int p = 0; p < 1024; p += width) {
    const Vec w = V::loadShorts(wave + p);
    const Vec attenuation = V::min16(V::add(V::band(w, mask), level), silent);
    V::storeShorts(out + p, V::bxor(V::gather16(magnitude, attenuation), V::srai(V::slli(w, 16), 31)));
  }
}

// One operator output in each lane: the waveform at the phase plus its input, the
// envelope, and the sign.
template <class V>
inline typename V::Vec operatorOut(typename V::Vec phase, typename V::Vec modulation, typename V::Vec wave,
                                   typename V::Vec envelope, const ktr::opl::lanes::Block& b) {
  using Vec = typename V::Vec;
  const Vec p = V::add(V::srli(phase, 22), modulation);
  const Vec w = V::gather16(b.wave, V::add(V::band(p, V::set1(1023)), wave));
  const Vec attenuation = V::min16(V::add(V::band(w, V::set1(0x1FFF)), V::slli(envelope, 3)), V::set1(12 * 256));
  return V::bxor(V::gather16(b.magnitude, attenuation), V::srai(V::slli(w, 16), 31));
}

// The same from the operator's own table of outputs at its held level. Only the low
// 16 bits of an output are ever used, so its sign needs no extending.
template <class V>
inline typename V::Vec tabledOut(typename V::Vec phase, typename V::Vec modulation, typename V::Vec table,
                                 const ktr::opl::lanes::Block& b) {
  const typename V::Vec p = V::add(V::srli(phase, 22), modulation);
  return V::gather16(b.tables, V::add(V::band(p, V::set1(1023)), table));
}

// This sample's output in the low half, the previous one in the high half: one
// multiply-add weighs both. The first to write a block's sums stores them.
template <class V, bool first = false>
inline void addWeighed(typename V::Vec out, typename V::Vec last, const std::int32_t* weightA,
                       const std::int32_t* weightB, std::int32_t* sumA, std::int32_t* sumB) {
  using Vec = typename V::Vec;
  const Vec pair = V::bor(V::band(out, V::set1(0xFFFF)), V::slli(last, 16));
  if constexpr (first) {
    V::store(sumA, V::madd16(pair, V::load(weightA)));
    V::store(sumB, V::madd16(pair, V::load(weightB)));
  } else {
    V::store(sumA, V::add(V::load(sumA), V::madd16(pair, V::load(weightA))));
    V::store(sumB, V::add(V::load(sumB), V::madd16(pair, V::load(weightB))));
  }
}

// The first stage (or two) of one group through one sample, its state in registers.
template <class V, int stages, bool writesFirst = false>
struct FirstStages {
  using Vec = typename V::Vec;
  ktr::opl::lanes::Group& g;
  int slot;
  int o;  // the first lane taken (half of a group of eight runs in four lanes)
  Vec phase[stages], last[stages], earlier[stages];

  FirstStages(ktr::opl::lanes::Group& group, int s, int first = 0) : g(group), slot(s), o(first) {
    for (int k = 0; k < stages; ++k) {
      phase[k] = V::load(g.phase[k] + o);
      last[k] = V::load(g.last[k] + o);
      earlier[k] = V::load(g.earlier[k] + o);
    }
  }
  void finish() {
    for (int k = 0; k < stages; ++k) {
      V::store(g.phase[k] + o, phase[k]);
      V::store(g.last[k] + o, last[k]);
      V::store(g.earlier[k] + o, earlier[k]);
    }
  }
  void step(int n, Vec tremolo, const ktr::opl::lanes::Block& b, Rows& rows) {
    Vec input = V::mulhi16(V::add(last[0], earlier[0]), V::load(g.feedback + o));
    for (int k = 0; k < stages; ++k) {
      if (k == 1) input = V::band(input, V::load(g.modulated[1] + o));
      Vec out;
      if (g.tabled[k]) {
        out = tabledOut<V>(phase[k], input, V::load(g.table[k] + o), b);
      } else {
        const Vec envelope = V::add(V::load(g.levels[k] + n * g.levelStride[k] + o), V::band(tremolo, V::load(g.amMask[k] + o)));
        out = operatorOut<V>(phase[k], input, V::load(g.wave[k] + o), envelope, b);
      }
      if (writesFirst && k == 0) {
        addWeighed<V, true>(out, last[k], g.weightA[k] + o, g.weightB[k] + o, rows.sumA[n] + o, rows.sumB[n] + o);
      } else {
        addWeighed<V>(out, last[k], g.weightA[k] + o, g.weightB[k] + o, rows.sumA[n] + o, rows.sumB[n] + o);
      }
      if (k + 1 == stages && g.depth > stages) V::store(rows.out[slot][k][n] + o, out);
      earlier[k] = last[k];
      last[k] = out;
      input = out;
      const Vec increment = V::load(g.increment[k] + o);
      phase[k] = V::add(phase[k], increment);
      if (n == 0) {
        const Vec restart = V::load(g.restart[k] + o);
        phase[k] = V::bor(V::bandnot(restart, phase[k]), V::band(restart, increment));
      }
    }
  }
};

// The first stage (or two) of up to four groups through the whole block, side by
// side: an operator with feedback waits for its own output of the sample before, and
// the other groups' work (or the second stage) fills that wait.
template <class V, int count, int stages, bool writesFirst = false>
void runFirstStages(ktr::opl::lanes::Group* const* groups, const int* slots, const ktr::opl::lanes::Block& b,
                    Rows& rows) {
  using Vec = typename V::Vec;
  Vec phase[count][stages], last[count][stages], earlier[count][stages];
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < stages; ++k) {
      phase[i][k] = V::load(groups[i]->phase[k]);
      last[i][k] = V::load(groups[i]->last[k]);
      earlier[i][k] = V::load(groups[i]->earlier[k]);
    }
  }
  for (int n = 0; n < b.frames; ++n) {
    const Vec tremolo = V::set1(b.tremolo[n]);
    for (int i = 0; i < count; ++i) {
      const ktr::opl::lanes::Group& g = *groups[i];
      Vec input = V::mulhi16(V::add(last[i][0], earlier[i][0]), V::load(g.feedback));
      for (int k = 0; k < stages; ++k) {
        if (k == 1) input = V::band(input, V::load(g.modulated[1]));
        Vec out;
        if (g.tabled[k]) {
          out = tabledOut<V>(phase[i][k], input, V::load(g.table[k]), b);
        } else {
          const Vec envelope =
              V::add(V::load(g.levels[k] + n * g.levelStride[k]), V::band(tremolo, V::load(g.amMask[k])));
          out = operatorOut<V>(phase[i][k], input, V::load(g.wave[k]), envelope, b);
        }
        if (writesFirst && i == 0 && k == 0) {
          addWeighed<V, true>(out, last[i][k], g.weightA[k], g.weightB[k], rows.sumA[n], rows.sumB[n]);
        } else {
          addWeighed<V>(out, last[i][k], g.weightA[k], g.weightB[k], rows.sumA[n], rows.sumB[n]);
        }
        if (k + 1 == stages && g.depth > stages) V::store(rows.out[slots[i]][k][n], out);
        earlier[i][k] = last[i][k];
        last[i][k] = out;
        input = out;
        const Vec increment = V::load(g.increment[k]);
        phase[i][k] = V::add(phase[i][k], increment);
        if (n == 0) {
          const Vec restart = V::load(g.restart[k]);
          phase[i][k] = V::bor(V::bandnot(restart, phase[i][k]), V::band(restart, increment));
        }
      }
    }
  }
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < stages; ++k) {
      V::store(groups[i]->phase[k], phase[i][k]);
      V::store(groups[i]->last[k], last[i][k]);
      V::store(groups[i]->earlier[k], earlier[i][k]);
    }
  }
}

// A later stage through the whole block. It takes stage k-1's finished outputs, so
// its samples overlap freely.
template <class V, bool tabled>
void runStageAs(ktr::opl::lanes::Group& g, int slot, int k, const ktr::opl::lanes::Block& b, Rows& rows,
                bool keepOutputs) {
  using Vec = typename V::Vec;
  Vec phase = V::load(g.phase[k]), last = V::load(g.last[k]), earlier = V::load(g.earlier[k]);
  const Vec increment = V::load(g.increment[k]), wave = V::load(g.wave[k]), am = V::load(g.amMask[k]);
  const Vec modulated = V::load(g.modulated[k]), table = V::load(g.table[k]);
  const std::int32_t* levels = g.levels[k];
  const int stride = g.levelStride[k];
  const auto& input = rows.out[slot][(k + 1) & 1];
  auto& output = rows.out[slot][k & 1];
  for (int n = 0; n < b.frames; ++n) {
    Vec out;
    if constexpr (tabled) {
      out = tabledOut<V>(phase, V::band(V::load(input[n]), modulated), table, b);
    } else {
      const Vec envelope = V::add(V::load(levels + n * stride), V::band(V::set1(b.tremolo[n]), am));
      out = operatorOut<V>(phase, V::band(V::load(input[n]), modulated), wave, envelope, b);
    }
    addWeighed<V>(out, last, g.weightA[k], g.weightB[k], rows.sumA[n], rows.sumB[n]);
    if (keepOutputs) V::store(output[n], out);
    earlier = last;
    last = out;
    phase = V::add(phase, increment);
    if (n == 0) {
      const Vec restart = V::load(g.restart[k]);
      phase = V::bor(V::bandnot(restart, phase), V::band(restart, increment));
    }
  }
  V::store(g.phase[k], phase);
  V::store(g.last[k], last);
  V::store(g.earlier[k], earlier);
}

template <class V>
void runStage(ktr::opl::lanes::Group& g, int slot, int k, const ktr::opl::lanes::Block& b, Rows& rows, bool keepOutputs) {
  if (g.tabled[k]) {
    runStageAs<V, true>(g, slot, k, b, rows, keepOutputs);
  } else {
    runStageAs<V, false>(g, slot, k, b, rows, keepOutputs);
  }
}

// Groups of one width. A lone group runs its first two stages together; several run
// their first stages side by side in fours, then each later stage group by group.
// With writesFirst the first group stores the block's sums in all its lanes.
template <class V, bool writesFirst = false>
void runGroups(ktr::opl::lanes::Group* const* groups, const int* slots, int count, const ktr::opl::lanes::Block& b,
               Rows& rows) {
  if (count == 0) return;
  if (count == 1) {
    runFirstStages<V, 1, 2, writesFirst>(groups, slots, b, rows);
    for (int k = 2; k < groups[0]->depth; ++k) runStage<V>(*groups[0], slots[0], k, b, rows, k + 1 < groups[0]->depth);
    return;
  }
  for (int i = 0; i < count;) {
    const int left = count - i;
    const bool firstChunk = writesFirst && i == 0;
    switch (left >= 4 ? 4 : left) {
      case 4:
        firstChunk ? runFirstStages<V, 4, 1, true>(groups + i, slots + i, b, rows)
                   : runFirstStages<V, 4, 1>(groups + i, slots + i, b, rows);
        i += 4;
        break;
      case 3:
        firstChunk ? runFirstStages<V, 3, 1, true>(groups + i, slots + i, b, rows)
                   : runFirstStages<V, 3, 1>(groups + i, slots + i, b, rows);
        i += 3;
        break;
      case 2:
        firstChunk ? runFirstStages<V, 2, 1, true>(groups + i, slots + i, b, rows)
                   : runFirstStages<V, 2, 1>(groups + i, slots + i, b, rows);
        i += 2;
        break;
      default:
        firstChunk ? runFirstStages<V, 1, 1, true>(groups + i, slots + i, b, rows)
                   : runFirstStages<V, 1, 1>(groups + i, slots + i, b, rows);
        i += 1;
        break;
    }
  }
  for (int i = 0; i < count; ++i) {
    for (int k = 1; k < groups[i]->depth; ++k) runStage<V>(*groups[i], slots[i], k, b, rows, k + 1 < groups[i]->depth);
  }
}

inline void clearSums(Rows& rows, int frames) {
  for (int n = 0; n < frames; ++n) {
    for (int j = 0; j < ktr::opl::lanes::maxWidth; ++j) rows.sumA[n][j] = rows.sumB[n][j] = 0;
  }
}

inline void addSums(const Rows& rows, const ktr::opl::lanes::Block& b) {
  for (int n = 0; n < b.frames; ++n) {
    const __m128i a = _mm_add_epi32(Four::load(rows.sumA[n]), Four::load(rows.sumA[n] + 4));
    const __m128i s = _mm_add_epi32(Four::load(rows.sumB[n]), Four::load(rows.sumB[n] + 4));
    Four::addSums(a, s, b.sumA + n, b.sumB + n);
  }
}
