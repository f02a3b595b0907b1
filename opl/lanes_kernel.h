#pragma once
// The lane kernel, written once over a vector type V (see lanes_four.cpp and
// lanes_eight.cpp). Included only inside an anonymous namespace, so that code built
// for one instruction set never stands in for another.
//
// Every value lives in a 32-bit lane. Outputs are 14-bit signed numbers, attenuations
// stay below 2^15, and phases only matter modulo 1024 after the shift, which is why
// 16-bit multiplies and minimums are exact here.

template <class V, int depth>
void runDepth(ktr::opl::lanes::Group& g, const ktr::opl::lanes::Block& b) {
  using Vec = typename V::Vec;
  Vec phase[depth], increment[depth], wave[depth], am[depth], modulated[depth];
  Vec nowA[depth], beforeA[depth], nowB[depth], beforeB[depth], last[depth], earlier[depth];
  for (int k = 0; k < depth; ++k) {
    phase[k] = V::load(g.phase[k]);
    increment[k] = V::load(g.increment[k]);
    wave[k] = V::load(g.wave[k]);
    am[k] = V::load(g.amMask[k]);
    modulated[k] = V::load(g.modulated[k]);
    nowA[k] = V::load(g.nowA[k]);
    beforeA[k] = V::load(g.beforeA[k]);
    nowB[k] = V::load(g.nowB[k]);
    beforeB[k] = V::load(g.beforeB[k]);
    last[k] = V::load(g.last[k]);
    earlier[k] = V::load(g.earlier[k]);
  }
  const Vec feedback = V::load(g.feedback);
  const Vec phaseMask = V::set1(1023), attenuationMask = V::set1(0x1FFF), silent = V::set1(12 * 256);
  for (int n = 0; n < b.frames; ++n) {
    const Vec tremolo = V::set1(b.tremolo[n]);
    Vec sumA = V::zero(), sumB = V::zero(), input = V::zero();
    for (int k = 0; k < depth; ++k) {
      const Vec moving = V::load(g.levels[k] + n * g.levelStride[k]);
      const Vec envelope = V::add(moving, V::band(tremolo, am[k]));
      const Vec modulation = k == 0 ? V::mulhi16(V::add(last[0], earlier[0]), feedback) : V::band(input, modulated[k]);
      const Vec p = V::add(V::srli(phase[k], 22), modulation);
      const Vec w = V::gather16(b.wave, V::add(V::band(p, phaseMask), wave[k]));
      const Vec attenuation = V::min16(V::add(V::band(w, attenuationMask), V::slli(envelope, 3)), silent);
      const Vec out = V::bxor(V::gather16(b.magnitude, attenuation), V::srai(V::slli(w, 16), 31));
      sumA = V::add(sumA, V::add(V::madd16(out, nowA[k]), V::madd16(last[k], beforeA[k])));
      sumB = V::add(sumB, V::add(V::madd16(out, nowB[k]), V::madd16(last[k], beforeB[k])));
      earlier[k] = last[k];
      last[k] = out;
      input = out;
      phase[k] = V::add(phase[k], increment[k]);
    }
    if (n == 0) {
      for (int k = 0; k < depth; ++k) {
        const Vec restart = V::load(g.restart[k]);
        phase[k] = V::bor(V::bandnot(restart, phase[k]), V::band(restart, increment[k]));
      }
    }
    V::addSums(sumA, sumB, b.sumA + n, b.sumB + n);
  }
  for (int k = 0; k < depth; ++k) {
    V::store(g.phase[k], phase[k]);
    V::store(g.last[k], last[k]);
    V::store(g.earlier[k], earlier[k]);
  }
}

template <class V>
void runGroupWith(ktr::opl::lanes::Group& g, const ktr::opl::lanes::Block& b) {
  if (g.depth == 4) {
    runDepth<V, 4>(g, b);
  } else {
    runDepth<V, 2>(g, b);
  }
}
