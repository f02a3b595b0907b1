// The patch library by numbers: its source reads, the built bank holds every patch
// under its name, and each patch played through the chip sounds at a level within
// the stated range, without clipping, DC or a silent or broken spectrum.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "hw/opl_driver.h"
#include "hw/voice_controller.h"
#include "interchange/bank.h"
#include "interchange/interchange_files.h"
#include "song/file_ui.h"
#include "song/song.h"
#include "testing/testdata.h"
#include "opl/chip.h"
#include "platform/posix_dos.h"
#include "tools/bankbuild/bank_source.h"

namespace ktr {
namespace {

constexpr std::uint16_t cardBase = 0x388;

// The chip at 0x388, each bus access one microsecond of chip time (the driver's
// timer test finds it so).
class ChipCard final : public pc::PortBus {
 public:
  std::uint8_t in8(std::uint16_t port) override {
    chip.advanceTime(1000);
    return port == cardBase ? chip.readStatus() : 0xFF;
  }
  void out8(std::uint16_t port, std::uint8_t value) override {
    chip.advanceTime(1000);
    if (port == cardBase) address_ = value;
    if (port == cardBase + 2) address_ = static_cast<std::uint16_t>(0x100 | value);
    if (port == cardBase + 1 || port == cardBase + 3) chip.writeRegister(address_, value);
  }
  opl::Chip chip{opl::ChipModel::opl3};

 private:
  std::uint16_t address_ = 0;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string sourcePath = std::string(KTR_SOURCE_DIR) + "/banks/kestrune.txt";
const std::string bankPath = std::string(KTR_BINARY_DIR) + "/share/kestrune/KESTRUNE.BNK";

std::vector<Instrument> libraryPatches() {
  std::vector<Instrument> patches;
  std::string error;
  EXPECT_TRUE(bankbuild::parseBankSource(readFile(sourcePath), patches, error)) << error;
  return patches;
}

std::string nameOf(const Instrument& patch) {
  std::string name(patch.name.data(), 8);
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

// What a patch sounds like: C-4 (a rhythm voice at its own pitch) at full volume,
// held for 0.8 s and released for 0.3 s, output A of an OPL3.
struct Sound {
  double loudestDb = -200;  // the loudest 50 ms, RMS in dB below full scale
  int peak = 0;
  double dcRatio = 0;    // |mean| / RMS over the first 0.4 s
  double centroid = 0;   // spectral centroid of the first 4096 samples after 20 ms, Hz
  double highShare = 0;  // share of that spectrum's energy above 12 kHz
};

// A Hann-windowed radix-2 transform; the size of `in` is a power of two.
std::vector<std::complex<double>> fft(std::span<const double> in) {
  const std::size_t n = in.size();
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0, j = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    a[j] = in[i] * hann;
    // j is i with its bits reversed, counted up from the top bit.
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j |= bit;
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(length));
    for (std::size_t start = 0; start < n; start += length) {
      std::complex<double> w = 1;
      for (std::size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> even = a[start + k];
        const std::complex<double> odd = a[start + k + length / 2] * w;
        a[start + k] = even + odd;
        a[start + k + length / 2] = even - odd;
        w *= step;
      }
    }
  }
  return a;
}

Sound play(const Instrument& patch) {
  ChipCard card;
  pc::InterruptLine line;
  OplDriver driver(card, line);
  VoiceController voices(driver);
  voices.initChip();
  const bool rhythm = patch.voiceKind == voiceKindRhythm;
  voices.setRhythmMode(rhythm);
  const int voice = rhythm ? patch.percussionVoice : 0;
  if (patch.isFourOperator()) {
    EXPECT_TRUE(voices.loadFourOperatorVoice(voice, patch.fourOperatorVoice()));
  } else {
    VoiceData data;
    data.operators = patch.operators;
    data.waveSelect = patch.waveSelect;
    voices.loadVoiceInstrument(voice, data);
  }
  voices.setVoiceLevel(voice, 127);
  voices.voiceKeyOn(voice, 49 + 11);

  const int rate = opl::chipSampleRate;
  std::vector<double> out;
  std::vector<std::int16_t> frames;
  const auto render = [&](int count) {
    frames.assign(static_cast<std::size_t>(count) * 2, 0);
    card.chip.generate(frames.data(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out.push_back(frames[static_cast<std::size_t>(2 * i)]);
  };
  render(rate * 8 / 10);
  voices.voiceKeyOff(voice);
  render(rate * 3 / 10);

  Sound s;
  for (double v : out) s.peak = std::max(s.peak, static_cast<int>(std::abs(v)));
  const std::size_t window = static_cast<std::size_t>(rate / 20);
  for (std::size_t start = 0; start + window <= out.size(); start += window / 2) {
    double sum = 0;
    for (std::size_t i = start; i < start + window; ++i) sum += out[i] * out[i];
    const double rms = std::sqrt(sum / static_cast<double>(window));
    if (rms > 0) s.loudestDb = std::max(s.loudestDb, 20 * std::log10(rms / 32768.0));
  }
  const std::size_t head = static_cast<std::size_t>(rate * 4 / 10);
  double mean = 0, square = 0;
  for (std::size_t i = 0; i < head; ++i) {
    mean += out[i];
    square += out[i] * out[i];
  }
  mean /= static_cast<double>(head);
  const double rms = std::sqrt(square / static_cast<double>(head));
  s.dcRatio = rms > 0 ? std::abs(mean) / rms : 0;

  constexpr std::size_t n = 4096;
  const std::size_t from = static_cast<std::size_t>(rate / 50);
  const std::vector<std::complex<double>> spectrum = fft(std::span<const double>(out).subspan(from, n));
  double weighted = 0, total = 0, high = 0;
  for (std::size_t k = 1; k < n / 2; ++k) {
    const double energy = std::norm(spectrum[k]);
    const double hz = static_cast<double>(k) * rate / n;
    weighted += hz * energy;
    total += energy;
    if (hz > 12000) high += energy;
  }
  s.centroid = total > 0 ? weighted / total : 0;
  s.highShare = total > 0 ? high / total : 0;
  return s;
}

const std::set<std::string> noisePatches = {"synsnr1", "synsnr2", "sdrum2", "snrsust", "noise1", "helicptr"};

// The stated range: every patch's loudest 50 ms lies within these levels.
constexpr double quietestDb = -24;
constexpr double loudestDb = -6;

TEST(PatchLibrary, HoldsTheNamedMelodicAndRhythmPatches) {
  const std::vector<Instrument> patches = libraryPatches();
  int melodic = 0;
  int fourOperators = 0;
  std::set<int> rhythmVoices;
  for (const Instrument& p : patches) {
    if (p.isFourOperator()) {
      ++fourOperators;
      // Typing 4 finds them all in the picker.
      EXPECT_EQ(p.name[0], '4') << nameOf(p);
    } else if (p.voiceKind == voiceKindMelodic) {
      ++melodic;
    } else {
      rhythmVoices.insert(p.percussionVoice);
    }
  }
  EXPECT_GE(melodic, 128);
  EXPECT_GE(fourOperators, 24);
  EXPECT_EQ(rhythmVoices, (std::set<int>{bassDrum, snareDrum, tomTom, cymbal, hiHat}));

  // The built bank lists every patch of the source under its name, with its sound.
  platform::PosixDos dos;
  BankSlots banks(dos);
  ASSERT_TRUE(banks.openBank(0, bankPath)) << bankPath;
  ASSERT_EQ(banks.bankNameCount(0), patches.size());
  for (std::uint32_t i = 0; i < banks.bankNameCount(0); ++i) {
    BankInstrument record;
    ASSERT_TRUE(banks.readBankInstrument(0, i, record));
    const Instrument read = instrumentFromBankEntry(banks, 0, i, record);
    const auto same = std::find_if(patches.begin(), patches.end(),
                                   [&](const Instrument& p) { return nameOf(p) == nameOf(read); });
    ASSERT_NE(same, patches.end()) << nameOf(read);
    EXPECT_EQ(read.voiceKind, same->voiceKind) << nameOf(read);
    EXPECT_EQ(read.percussionVoice, same->percussionVoice) << nameOf(read);
    EXPECT_EQ(read.waveSelect, same->waveSelect) << nameOf(read);
    EXPECT_EQ(std::memcmp(&read.operators[0], &same->operators[0], sizeof(OperatorParams)), 0) << nameOf(read);
    if (read.hasTwoOperators()) {
      EXPECT_EQ(std::memcmp(&read.operators[1], &same->operators[1], sizeof(OperatorParams)), 0) << nameOf(read);
    }
    EXPECT_EQ(read.isFourOperator(), same->isFourOperator()) << nameOf(read);
    if (read.isFourOperator()) {
      EXPECT_EQ(read.fourOperatorVoice(), same->fourOperatorVoice()) << nameOf(read);
    }
  }
  banks.closeBank(0);
}

TEST(PatchLibrary, EveryPatchSoundsAtAComparableLevelWithoutClippingOrDc) {
  const bool report = std::getenv("KTR_PATCH_REPORT") != nullptr;
  std::vector<double> levels;
  for (const Instrument& patch : libraryPatches()) {
    const Sound s = play(patch);
    const std::string name = nameOf(patch);
    if (report) {
      std::printf("%-8s %7.1f dB peak %5d dc %.3f centroid %6.0f high %.3f\n", name.c_str(), s.loudestDb, s.peak,
                  s.dcRatio, s.centroid, s.highShare);
    }
    levels.push_back(s.loudestDb);
    EXPECT_GE(s.loudestDb, quietestDb) << name << " is too quiet";
    EXPECT_LE(s.loudestDb, loudestDb) << name << " is too loud";
    EXPECT_LT(s.peak, 32000) << name << " reaches full scale";
    // The chip builds the cymbal's and hi-hat's phases from bit patterns that sit
    // mostly in one half of the wave, so they carry DC on any patch (the card's output
    // coupling takes it away); every other patch must not.
    const bool metal = patch.voiceKind == voiceKindRhythm && (patch.percussionVoice == cymbal || patch.percussionVoice == hiHat);
    // Snares and noises made for melodic voices are hiss by design.
    const bool noise = noisePatches.contains(name);
    EXPECT_LT(s.dcRatio, metal ? 0.8 : 0.1) << name << " carries DC";
    EXPECT_GT(s.centroid, 80) << name << " is DC or a hum";
    EXPECT_LT(s.centroid, metal || noise ? 12500 : 9000) << name;
    if (patch.voiceKind == voiceKindMelodic && !noise) {
      EXPECT_LT(s.highShare, 0.2) << name << " is mostly hiss";
    }
  }
  ASSERT_FALSE(levels.empty());
  std::sort(levels.begin(), levels.end());
  // Comparable loudness: the middle half of the patches lies within 6 dB.
  EXPECT_LE(levels[levels.size() * 3 / 4] - levels[levels.size() / 4], 6.0);
}

TEST(PatchLibrary, SourceFaultsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"patch \"a\"\n  kind melody\n  mod 0 1 0 15 0 1 0 5 0 0 0 0 1 0\n", "line 3: the last patch lacks an operator line"},
      {"patch \"toolongname\"\n", "line 1: a patch name has 1 to 8 characters"},
      {"patch \"a\"\n  kind flute\n", "line 2: kind melody, 4op, bass, snare, tom, cymbal or hihat"},
      {"patch \"a\"\n  kind snare\n  car 0 1 0 15 0 1 0 5 0 0 0 0 1 0\n", "line 3: a one-operator drum has no car line"},
      {"patch \"a\"\n  mod 0 16 0 15 0 1 0 5 0 0 0 0 1 0\n", "line 2: column 2 of mod must be 0-15"},
      {"  mod 0 1 0 15 0 1 0 5 0 0 0 0 1 0\n", "line 1: \"mod\" outside a patch"},
      {"patch \"a\"\n kind snare\n mod 0 1 0 15 0 1 0 5 0 0 0 0 1 0\npatch \"a\"\n", "line 4: patch \"a\" is given twice"},
  };
  for (const Case& c : cases) {
    std::vector<Instrument> patches;
    std::string error;
    EXPECT_FALSE(bankbuild::parseBankSource(c.text, patches, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// The lower-case names of a bank, trailing blanks off.
std::set<std::string> namesOf(const std::string& path) {
  platform::PosixDos dos;
  std::vector<BankListing> listing;
  EXPECT_TRUE(listBank(dos, path, listing)) << path;
  std::set<std::string> names;
  for (const BankListing& entry : listing) names.insert(entry.name);
  return names;
}

TEST(PatchLibrary, CarriesEveryNameOfTheStandardBank) {
  KTR_REQUIRE_TESTDATA(rol, "rol");
  const std::set<std::string> ours = namesOf(bankPath);
  for (const std::string& name : namesOf((rol / "STANDARD.BNK").string())) {
    EXPECT_TRUE(ours.contains(name)) << name;
  }
}

TEST(PatchLibrary, ARolSongImportsWithEveryTimbreFromItWhenNoOtherBankIsFound) {
  KTR_REQUIRE_TESTDATA(rol, "rol");
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "ktr_library_rol";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(rol / "DANCBEAT.ROL", dir / "DANCBEAT.ROL");
  const std::string song = (dir / "DANCBEAT.ROL").string();
  platform::PosixDos dos;
  SilentFileUi ui;
  auto imported = std::make_unique<Song>();
  EXPECT_FALSE(importRolFile(*imported, song, dos, ui)) << "no bank beside it, and no library given";

  RolBankSearch search;
  search.libraryBanks = {(dir / "nowhere" / "KESTRUNE.BNK").string(), bankPath};
  ASSERT_TRUE(importRolFile(*imported, song, dos, ui, search));
  int named = 0;
  for (const Instrument& slot : imported->instruments.slots) {
    if (nameOf(slot).empty()) continue;
    ++named;
    EXPECT_EQ(slot.inUse, 1) << nameOf(slot) << " is not in the library";
  }
  EXPECT_GT(named, 10);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ktr
