#pragma once
// The benchmark's kinds of register traffic, written the same way to the chip and to
// the tests' serial model: set-up writes, then a few writes before every block.
//   melodic:     9 melodic channels with notes changing every few hundredths of a
//                second, the second register set idle.
//   rhythm:      rhythm mode, six melodic channels and the five drums played in a
//                pattern, a drum or two struck in every block.
//   fourOp:      all 18 channels with the six 4-op pairs on (six 4-op voices of every
//                connection and six 2-op channels), notes retriggered.
//   allChannels: all 18 OPL3 channels sounding (FM with feedback, mixed waveforms,
//                tremolo and vibrato on some, both outputs), no writes after set-up.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "opl/tables.h"

namespace ktr::opl::bench {

enum class Load { melodic, rhythm, fourOp, allChannels };

// Frames generated between two rounds of writes (about 10 ms).
inline constexpr std::size_t blockFrames = 512;

inline constexpr std::array<std::pair<std::string_view, Load>, 4> loadNames = {{
    {"melodic", Load::melodic},
    {"rhythm", Load::rhythm},
    {"fourop", Load::fourOp},
    {"all", Load::allChannels},
}};

template <class Target>
class Traffic {
 public:
  Traffic(Target& chip, Load load) : chip_(chip), load_(load) { setUp(); }

  // The writes due before the next block.
  void step() {
    switch (load_) {
      case Load::melodic: {
        // A new note on one channel per block, the previous one released.
        const int ch = static_cast<int>(step_ % 9);
        keyOn(ch, notes[(step_ * 5) % 12], 3 + (step_ / 9) % 3, false);
        keyOn(ch, notes[(step_ * 7) % 12], 3 + (step_ / 7) % 3, true);
        break;
      }
      case Load::rhythm: {
        const int ch = static_cast<int>(step_ % 6);
        keyOn(ch, notes[(step_ * 5) % 12], 3 + (step_ / 6) % 3, false);
        keyOn(ch, notes[(step_ * 7) % 12], 3 + (step_ / 6) % 3, true);
        // Hi-hat on every beat, bass drum and snare in turn, tom and cymbal now and then.
        static constexpr std::array<unsigned, 8> pattern = {0x11, 0x01, 0x09, 0x05, 0x11, 0x01, 0x09, 0x03};
        write(0xBD, 0xE0);
        write(0xBD, 0xE0 | pattern[step_ % 8]);
        break;
      }
      case Load::fourOp: {
        const int ch = sounding[step_ % 12];
        keyOn(ch, 0x158 + 17u * static_cast<unsigned>(ch), 2 + static_cast<unsigned>(ch % 5), false);
        keyOn(ch, 0x158 + 23u * static_cast<unsigned>(ch), 2 + static_cast<unsigned>(ch % 5), true);
        break;
      }
      case Load::allChannels:
        break;
    }
    ++step_;
  }

 private:
  static constexpr std::array<unsigned, 12> notes = {0x157, 0x16B, 0x181, 0x198, 0x1B0, 0x1CA,
                                                     0x1E5, 0x202, 0x220, 0x241, 0x263, 0x287};
  static constexpr int sounding[12] = {0, 1, 2, 6, 7, 8, 9, 10, 11, 15, 16, 17};

  void write(unsigned reg, unsigned value) {
    chip_.write(static_cast<std::uint16_t>(reg), static_cast<std::uint8_t>(value));
  }

  void setVoice(int ch, int variant) {
    const unsigned base = ch >= 9 ? 0x100u : 0u;
    const unsigned mod = base + modulatorSlotOffset[static_cast<std::size_t>(ch % 9)];
    write(0x20 + mod, (variant & 1 ? 0x80 : 0x00) | (variant & 2 ? 0x40 : 0x00) | 0x21);
    write(0x40 + mod, 0x10 + static_cast<unsigned>(variant % 8));
    write(0x60 + mod, 0xF3);
    write(0x80 + mod, 0x45);
    write(0xE0 + mod, static_cast<unsigned>(variant % 4));
    write(0x23 + mod, 0x21 | (variant & 4 ? 0x40 : 0x00));
    write(0x43 + mod, 0x04);
    write(0x63 + mod, 0xD2);
    write(0x83 + mod, 0x36);
    write(0xE3 + mod, static_cast<unsigned>((variant + 1) % 8));
    write(0xC0 + base + static_cast<unsigned>(ch % 9), 0x30 | ((static_cast<unsigned>(variant) % 7 + 1) << 1));
  }

  void keyOn(int ch, unsigned fnum, unsigned block, bool on) {
    const unsigned base = (ch >= 9 ? 0x100u : 0u) + static_cast<unsigned>(ch % 9);
    write(0xA0 + base, fnum & 0xFF);
    write(0xB0 + base, (on ? 0x20 : 0) | (block << 2) | (fnum >> 8));
  }

  void setUp() {
    switch (load_) {
      case Load::melodic:
        write(0x001, 0x20);
        for (int ch = 0; ch < 9; ++ch) setVoice(ch, ch % 4);
        break;
      case Load::rhythm: {
        write(0x001, 0x20);
        for (int ch = 0; ch < 6; ++ch) setVoice(ch, ch % 4);
        // Drum sounds: bass drum on channel 6, hi-hat and snare on 7, tom and cymbal on 8.
        static constexpr unsigned slots[6] = {0x10, 0x13, 0x11, 0x14, 0x12, 0x15};
        static constexpr unsigned mult[6] = {0x00, 0x01, 0x01, 0x01, 0x05, 0x01};
        static constexpr unsigned level[6] = {0x0B, 0x00, 0x02, 0x03, 0x04, 0x05};
        static constexpr unsigned attack[6] = {0xF8, 0xF6, 0xF7, 0xF8, 0xF6, 0xF5};
        static constexpr unsigned release[6] = {0x47, 0x46, 0x78, 0x67, 0x56, 0x55};
        for (int k = 0; k < 6; ++k) {
          write(0x20 + slots[k], mult[k]);
          write(0x40 + slots[k], level[k]);
          write(0x60 + slots[k], attack[k]);
          write(0x80 + slots[k], release[k]);
        }
        write(0xC6, 0x3A);
        keyOn(6, 0x158, 2, false);
        keyOn(7, 0x200, 2, false);
        keyOn(8, 0x1C0, 3, false);
        write(0xBD, 0xE0);
        break;
      }
      case Load::fourOp:
      case Load::allChannels:
        write(0x105, 0x01);
        write(0x0BD, 0xC0);
        for (int ch = 0; ch < 18; ++ch) setVoice(ch, ch);
        if (load_ == Load::allChannels) {
          for (int ch = 0; ch < 18; ++ch) {
            keyOn(ch, 0x158 + 17u * static_cast<unsigned>(ch), 2 + static_cast<unsigned>(ch % 5), true);
          }
          break;
        }
        write(0x104, 0x3F);
        for (int pair = 0; pair < 6; ++pair) {
          const unsigned base = (pair >= 3 ? 0x100u : 0u) + static_cast<unsigned>(pair % 3);
          write(0xC0 + base, 0x30 | 0x0A | (pair & 1));
          write(0xC3 + base, 0x30 | ((pair >> 1) & 1));
        }
        for (const int ch : sounding) {
          keyOn(ch, 0x158 + 17u * static_cast<unsigned>(ch), 2 + static_cast<unsigned>(ch % 5), true);
        }
        break;
    }
  }

  Target& chip_;
  Load load_;
  unsigned step_ = 0;
};

}  // namespace ktr::opl::bench
