#pragma once
// KTR.INI: the settings of this program that KTR.CFG has no room for (its 123 bytes
// are fixed), as `key=value` lines of text beside it in the start directory.
//
//   # comment (also ';')
//   audio_device=name of a sound output (empty: the system's default)
//   audio_buffer=256
//
// The file is kept as written: reading and writing it back keeps every comment,
// blank line and unknown key; set() changes one line or adds it. Keys are matched
// without regard to letter case; blanks around keys and values are dropped.
//
// Environment variables override the file (KTR_AUDIO_DEVICE, KTR_AUDIO_BUFFER).
// A bad value is reported with its line and ignored; nothing of the file is lost.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos.h"

namespace ktr {

inline constexpr std::string_view userSettingsFileName = "KTR.INI";

// A known key: its name in the file, the variable that overrides it, and a line
// of help written above it into a new file.
struct SettingKey {
  std::string_view name;
  std::string_view environment;
  std::string_view help;
};

namespace settingKeys {
inline constexpr SettingKey audioDevice{
    "audio_device", "KTR_AUDIO_DEVICE",
    "sound output by name (ktrplay --list-devices lists them); empty: the system's default"};
inline constexpr SettingKey audioBuffer{
    "audio_buffer", "KTR_AUDIO_BUFFER",
    "frames per sound buffer, a power of two from 64 to 4096; smaller answers keys sooner"};
inline constexpr SettingKey midiSource{"midi_source", "KTR_MIDI_SOURCE",
                                       "MIDI source to play from (Ctrl+M in the tracker chooses it)"};
inline constexpr SettingKey midiKeyOff{"midi_key_off", "KTR_MIDI_KEY_OFF",
                                       "on: a released MIDI key enters a key off in the pattern"};
inline constexpr SettingKey midiSystem{"midi_system", "KTR_MIDI_SYSTEM",
                                       "alsa or jack; empty: the ALSA sequencer if there is one, else JACK"};
}  // namespace settingKeys

// Every key this program knows, in the order a new file lists them.
const std::vector<SettingKey>& knownSettingKeys();

class SettingsFile {
 public:
  SettingsFile() = default;
  // Problems (a line without '=', an unknown key) go to `problems` as
  // "KTR.INI line N: ..."; the lines stay as they are.
  static SettingsFile parse(std::string_view text, std::vector<std::string>* problems = nullptr);

  // The value of the last line with this key; none when no line has it.
  std::optional<std::string> value(std::string_view key) const;
  // 1-based line of that value, 0 when none (for messages).
  int lineOf(std::string_view key) const;
  // Replaces the value of the last line with this key, or appends a line.
  void set(std::string_view key, std::string_view value);
  std::string text() const;

 private:
  std::vector<std::string> lines_;
};

// A new file: each known key commented out with its help, so the user finds them.
SettingsFile newSettingsFile();

// Reads KTR.INI from the current directory; an empty file when there is none.
SettingsFile readSettingsFile(pc::DosServices& dos, std::vector<std::string>* problems = nullptr);
// Writes it into the current directory, replacing the old file only once the new
// one is written whole, and a link of that name rather than its target; false when
// that failed (the old file then stays). With OwnFile::newOnly the file is written
// only while there is none.
bool writeSettingsFile(const SettingsFile& file, pc::DosServices& dos, pc::OwnFile how = pc::OwnFile::replacing);

inline constexpr int minAudioBufferFrames = 64;
inline constexpr int maxAudioBufferFrames = 4096;
// Chosen with the key-to-sound time measured through a sound server (README).
inline constexpr int defaultAudioBufferFrames = 256;

struct AudioSettings {
  std::string device;  // empty: the default device
  int bufferFrames = defaultAudioBufferFrames;
};

// Whether `text` is a buffer size this program accepts; the frames when it is.
std::optional<int> parseAudioBufferFrames(std::string_view text);

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;
// std::getenv.
EnvironmentLookup processEnvironment();

// A setting's value: its variable when that is set, else the file's line; none
// when neither has it.
std::optional<std::string> settingValue(const SettingsFile& file, const SettingKey& key,
                                        const EnvironmentLookup& environment);

// The audio settings from the file, each overridden by its variable when that is
// set (an empty KTR_AUDIO_DEVICE means the default device). A bad value is
// reported to `problems` and the next source (file, then default) is used.
AudioSettings audioSettings(const SettingsFile& file, const EnvironmentLookup& environment,
                            std::vector<std::string>* problems = nullptr);

}  // namespace ktr
