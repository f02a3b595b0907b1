#pragma once
// Operators of many channels computed side by side with the vector unit. A group
// holds up to eight chains (a 2-op channel or a 4-op pair) in its lanes; stage k of
// a lane is the chain's k-th operator, so within a sample every stage takes its
// phase input from the stage before it in the same lane. Envelopes are stepped by
// the core beforehand: the kernel sees a level per sample (or one for the block),
// and computes phases, waveforms, outputs and the two output sums per sample, with
// the same integer steps as the operator-at-a-time code.
#include <cstdint>

namespace ktr::opl::lanes {

inline constexpr int maxWidth = 8;
inline constexpr int maxStages = 4;
inline constexpr int maxBlock = 128;
inline constexpr int maxGroups = 5;  // 18 chains in fours

struct alignas(32) Group {
  std::int32_t phase[maxStages][maxWidth];
  std::int32_t increment[maxStages][maxWidth];
  // -1 where a key-on restarts the phase after the block's first sample.
  std::int32_t restart[maxStages][maxWidth];
  // Offset of the operator's waveform in the wave table.
  std::int32_t wave[maxStages][maxWidth];
  // Level plus base attenuation where it holds through the block.
  std::int32_t level[maxStages][maxWidth];
  std::int32_t amMask[maxStages][maxWidth];
  // -1 where the phase input is the previous stage's output (unused in stage 0).
  std::int32_t modulated[maxStages][maxWidth];
  // Stage 0's feedback as a multiplier: (x * 2^(16 - shift)) >> 16 is x >> shift
  // for the 16-bit sums of two outputs; 0 for none.
  std::int32_t feedback[maxWidth];
  // Output weights (0-2) of this sample's output (low 16 bits) and of the previous
  // one's (high 16 bits): the two outputs are latched part-way through the chip's
  // operator order.
  std::int32_t weightA[maxStages][maxWidth], weightB[maxStages][maxWidth];
  // Each stage's outputs one and two samples back.
  std::int32_t last[maxStages][maxWidth], earlier[maxStages][maxWidth];
  // Offset of each operator's table of outputs at its held level, and per stage
  // whether those tables stand in for the waveform and envelope.
  std::int32_t table[maxStages][maxWidth];
  int tabled[maxStages];
  // Per stage: the level of sample n at levels[k][n * levelStride[k]] lane by lane.
  const std::int32_t* levels[maxStages];
  int levelStride[maxStages];
  int depth;  // 2 or 4 stages
  int chains;  // lanes in use
  int width;  // 4 or 8 lanes
};

// Working rows of a block: each stage's outputs (stage k-1's are stage k's phase
// inputs) and the two sums lane by lane, added up across the lanes at the end.
struct alignas(32) Scratch {
  std::int32_t out[maxGroups][2][maxBlock][maxWidth];
  std::int32_t sumA[maxBlock][maxWidth];
  std::int32_t sumB[maxBlock][maxWidth];
};

struct Block {
  int frames;
  const std::int32_t* tremolo;
  const std::uint16_t* wave;       // 8 waveforms of 1024
  const std::uint16_t* magnitude;  // by attenuation
  const std::uint16_t* tables;     // outputs by phase, 1024 per operator
  std::int32_t* sumA;              // added to per sample
  std::int32_t* sumB;
  Scratch* scratch;
};

// Four lanes (SSE2, or the WebAssembly build's 128-bit vectors); eight (AVX2). The
// core knows which were built (KTR_OPL_FOUR_LANES, KTR_OPL_EIGHT_LANES) and asks
// the processor for the eight.
// An operator's outputs at a fixed envelope for each of the 1024 phases, as the
// scalar path tables them: four or eight phases at a time.
void tableFour(std::int16_t* out, const std::uint16_t* wave, const std::uint16_t* magnitude, int envelope);
void tableEight(std::int16_t* out, const std::uint16_t* wave, const std::uint16_t* magnitude, int envelope);

// The groups of a block, all of width 4 for runFour; of width 4 or 8 for runEight.
void runFour(Group* groups, int count, const Block& block);
void runEight(Group* groups, int count, const Block& block);

}  // namespace ktr::opl::lanes
