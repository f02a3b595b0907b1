// The General MIDI table against the patch library it names: every program and every
// drum key of General MIDI plays a patch the library holds, of the right kind, and
// every melodic patch goes out as some program.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interchange/gm_table.h"
#include "tools/bankbuild/bank_source.h"

namespace ktr {
namespace {

std::map<std::string, const Instrument*> libraryByName(const std::vector<Instrument>& patches) {
  std::map<std::string, const Instrument*> out;
  for (const Instrument& p : patches) {
    std::string name(p.name.data());
    name.erase(name.find_last_not_of(' ') + 1);
    out[name] = &p;
  }
  return out;
}

std::vector<Instrument> library() {
  std::ifstream in(std::string(KTR_SOURCE_DIR) + "/banks/kestrune.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<Instrument> patches;
  std::string error;
  EXPECT_TRUE(bankbuild::parseBankSource(text.str(), patches, error)) << error;
  return patches;
}

TEST(GmTable, EveryProgramAndDrumKeyPlaysALibraryPatchOfItsKind) {
  const std::vector<Instrument> patches = library();
  const auto byName = libraryByName(patches);
  const GmTable& table = gmTable();
  for (int p = 0; p < gmProgramCount; ++p) {
    const std::string& name = table.programs[static_cast<std::size_t>(p)];
    SCOPED_TRACE("program " + std::to_string(p + 1) + " " + name);
    ASSERT_TRUE(byName.count(name));
    EXPECT_EQ(byName.at(name)->voiceKind, voiceKindMelodic);
    EXPECT_TRUE(byName.at(name)->hasTwoOperators());
  }
  std::set<int> keys;
  for (const GmDrum& d : table.drums) keys.insert(d.key);
  for (int key = gmFirstDrumKey; key <= gmLastDrumKey; ++key) {
    SCOPED_TRACE("drum " + std::to_string(key));
    EXPECT_TRUE(keys.count(key));
    const GmDrum& d = gmDrumForKey(table, key);
    EXPECT_EQ(d.key, key);
    if (d.voice == 0) continue;
    ASSERT_TRUE(byName.count(d.patch)) << d.patch;
    EXPECT_EQ(byName.at(d.patch)->voiceKind, voiceKindRhythm) << d.patch;
    EXPECT_EQ(byName.at(d.patch)->percussionVoice, d.voice) << d.patch;
  }
  // Keys outside General MIDI's take the nearest.
  EXPECT_EQ(gmDrumForKey(table, 0).key, gmFirstDrumKey);
  EXPECT_EQ(gmDrumForKey(table, 127).key, gmLastDrumKey);

  // Going out, every melodic patch has a program, and one a program plays comes
  // back as itself; drums go out as a key of their own voice.
  for (const auto& [name, patch] : byName) {
    SCOPED_TRACE(name);
    if (patch->voiceKind == voiceKindMelodic) {
      const auto program = gmProgramForPatch(table, name);
      ASSERT_TRUE(program.has_value());
      const bool played = std::find(table.programs.begin(), table.programs.end(), name) != table.programs.end();
      if (played) {
        EXPECT_EQ(table.programs[static_cast<std::size_t>(*program)], name);
      }
    } else {
      const GmDrum& d = gmDrumForKey(table, gmDrumKeyFor(table, patch->percussionVoice, name, 60));
      EXPECT_EQ(d.voice, patch->percussionVoice);
    }
  }
  EXPECT_EQ(gmProgramForPatch(table, "PIANO1  "), 0);
  EXPECT_FALSE(gmProgramForPatch(table, "nosuch").has_value());
}

TEST(GmTable, FaultsInTheTextNameTheirLine) {
  std::string programs;
  for (int p = 1; p <= gmProgramCount; ++p) programs += "program " + std::to_string(p) + " piano1\n";
  const std::string drums = "drum 35 bass bdrum1\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {programs + drums + "program 0 piano1\n", "line 130: program N PATCH, N 1-128"},
      {programs + drums + "program 5 piano1\n", "line 130: program given twice"},
      {"drum 35 kettle bdrum1\n", "line 1: drum KEY VOICE PATCH, VOICE bass, snare, tom, cymbal or hihat"},
      {"drum 36 bass bdrum1\ndrum 35 bass bdrum1\n", "line 2: drum keys must rise"},
      {"drum 71 none x\n", "line 1: drum KEY none takes nothing more"},
      {"export piano2\n", "line 1: export PATCH N, N 1-128"},
      {"patch piano1\n", "line 1: unknown word patch"},
      {drums, "program 1 is missing"},
      {programs, "no drums"},
  };
  for (const Case& c : cases) {
    GmTable table;
    std::string error;
    EXPECT_FALSE(parseGmTable(c.text, table, error));
    EXPECT_EQ(error, c.error);
  }
  GmTable table;
  std::string error;
  EXPECT_TRUE(parseGmTable(programs + "# a comment\n" + drums + "drum 40 none  # gone\nexport piano2 3\n", table, error))
      << error;
  EXPECT_EQ(table.exports.size(), 1u);
}

}  // namespace
}  // namespace ktr
