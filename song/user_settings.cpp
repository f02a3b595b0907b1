#include "song/user_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace ktr {
namespace {

// Far more than any settings file; a larger one is not ours and is read no further.
constexpr std::size_t maxFileBytes = 64 * 1024;

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool sameKey(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool isComment(std::string_view line) {
  line = trim(line);
  return line.empty() || line.front() == '#' || line.front() == ';';
}

// The key and value of a setting line; none for comments and lines without '='.
std::optional<std::pair<std::string_view, std::string_view>> splitLine(std::string_view line) {
  if (isComment(line)) return std::nullopt;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return std::make_pair(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
}

std::string lineProblem(std::size_t index, std::string_view what) {
  return std::string(userSettingsFileName) + " line " + std::to_string(index + 1) + ": " + std::string(what);
}

}  // namespace

const std::vector<SettingKey>& knownSettingKeys() {
  static const std::vector<SettingKey> keys = {settingKeys::audioDevice, settingKeys::audioBuffer,
                                               settingKeys::midiSource, settingKeys::midiKeyOff,
                                               settingKeys::midiSystem};
  return keys;
}

SettingsFile SettingsFile::parse(std::string_view text, std::vector<std::string>* problems) {
  SettingsFile file;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    file.lines_.emplace_back(line);
    if (problems == nullptr || isComment(line)) continue;
    const auto setting = splitLine(line);
    if (!setting) {
      problems->push_back(lineProblem(file.lines_.size() - 1, "not a setting (key=value)"));
      continue;
    }
    const auto& keys = knownSettingKeys();
    if (std::none_of(keys.begin(), keys.end(), [&](const SettingKey& k) { return sameKey(k.name, setting->first); })) {
      problems->push_back(lineProblem(file.lines_.size() - 1, "unknown setting " + std::string(setting->first)));
    }
  }
  return file;
}

std::optional<std::string> SettingsFile::value(std::string_view key) const {
  const int line = lineOf(key);
  if (line == 0) return std::nullopt;
  return std::string(splitLine(lines_[static_cast<std::size_t>(line - 1)])->second);
}

int SettingsFile::lineOf(std::string_view key) const {
  for (std::size_t i = lines_.size(); i > 0; --i) {
    const auto setting = splitLine(lines_[i - 1]);
    if (setting && sameKey(setting->first, key)) return static_cast<int>(i);
  }
  return 0;
}

void SettingsFile::set(std::string_view key, std::string_view value) {
  std::string line = std::string(key) + "=" + std::string(value);
  if (const int at = lineOf(key); at != 0) {
    lines_[static_cast<std::size_t>(at - 1)] = std::move(line);
  } else {
    lines_.push_back(std::move(line));
  }
}

std::string SettingsFile::text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += '\n';
  }
  return text;
}

SettingsFile newSettingsFile() {
  std::string text = "# Kestrune's settings: key=value, '#' starts a comment.\n"
                     "# A variable of the environment named KTR_ and the key in capitals overrides it.\n";
  for (const SettingKey& key : knownSettingKeys()) {
    text += "\n# " + std::string(key.help) + " (" + std::string(key.environment) + ")\n";
    text += "#" + std::string(key.name) + "=\n";
  }
  return SettingsFile::parse(text);
}

SettingsFile readSettingsFile(pc::DosServices& dos, std::vector<std::string>* problems) {
  const std::unique_ptr<pc::DosFile> file = dos.openRead(userSettingsFileName);
  if (!file) return {};
  std::string text(maxFileBytes, '\0');
  text.resize(file->read(text.data(), text.size()));
  return SettingsFile::parse(text, problems);
}

bool writeSettingsFile(const SettingsFile& settings, pc::DosServices& dos, pc::OwnFile how) {
  const std::unique_ptr<pc::DosFile> file = dos.createOwn(userSettingsFileName, how);
  if (!file) return false;
  const std::string text = settings.text();
  return file->write(text.data(), text.size()) == text.size() && file->commit();
}

std::optional<int> parseAudioBufferFrames(std::string_view text) {
  int frames = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, frames);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  if (frames < minAudioBufferFrames || frames > maxAudioBufferFrames || (frames & (frames - 1)) != 0) {
    return std::nullopt;
  }
  return frames;
}

EnvironmentLookup processEnvironment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::string> settingValue(const SettingsFile& file, const SettingKey& key,
                                        const EnvironmentLookup& environment) {
  if (auto value = environment(key.environment)) return value;
  return file.value(key.name);
}

AudioSettings audioSettings(const SettingsFile& file, const EnvironmentLookup& environment,
                            std::vector<std::string>* problems) {
  AudioSettings settings;
  const auto report = [&](std::string message) {
    if (problems != nullptr) problems->push_back(std::move(message));
  };
  if (const auto device = file.value(settingKeys::audioDevice.name)) settings.device = *device;
  if (const auto device = environment(settingKeys::audioDevice.environment)) settings.device = *device;

  const std::string bufferRule = std::string("a power of two from ") + std::to_string(minAudioBufferFrames) +
                                 " to " + std::to_string(maxAudioBufferFrames);
  if (const auto text = file.value(settingKeys::audioBuffer.name)) {
    if (const auto frames = parseAudioBufferFrames(*text)) {
      settings.bufferFrames = *frames;
    } else {
      report(lineProblem(static_cast<std::size_t>(file.lineOf(settingKeys::audioBuffer.name) - 1),
                         std::string(settingKeys::audioBuffer.name) + " must be " + bufferRule + ", not \"" + *text + "\""));
    }
  }
  if (const auto text = environment(settingKeys::audioBuffer.environment)) {
    if (const auto frames = parseAudioBufferFrames(trim(*text))) {
      settings.bufferFrames = *frames;
    } else {
      report(std::string(settingKeys::audioBuffer.environment) + " must be " + bufferRule + ", not \"" + *text + "\"");
    }
  }
  return settings;
}

}  // namespace ktr
