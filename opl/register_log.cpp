#include "opl/register_log.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace ktr::opl {
namespace {

// Stripping '\r' lets text with CRLF line ends parse, since lines are split at '\n' alone.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

template <typename T>
bool parseNumber(std::string_view s, int base, T& value) {
  const auto* end = s.data() + s.size();
  const auto result = std::from_chars(s.data(), end, value, base);
  // from_chars stops at the first character it can't use, so the end check is what rejects "12x"
  // or a "0x" prefix; a value too large for T comes back in ec.
  return result.ec == std::errc{} && result.ptr == end;
}

}  // namespace

bool parseRegisterLog(std::string_view text, RegisterLog& log, std::string& error) {
  // Old contents go first, so after a failure the log holds just the writes accepted before the
  // bad line.
  log = RegisterLog{};
  bool ended = false;
  std::uint32_t lastSample = 0;
  int lineNumber = 0;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    ++lineNumber;
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    const auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    if (ended) return fail("text after the end line");
    const auto parts = fields(line);
    std::uint64_t sample = 0;
    // A line that is not empty after trimming has at least one field, so parts[0] exists.
    if (!parseNumber(parts[0], 10, sample) || sample > 0xFFFFFFFFu) {
      return fail("bad sample index '" + std::string(parts[0]) + "'");
    }
    const auto index = static_cast<std::uint32_t>(sample);
    // Equal indexes pass, so several writes can share a frame and keep their file order.
    if (index < lastSample) return fail("sample index goes backwards");
    lastSample = index;
    if (parts.size() == 2 && parts[1] == "end") {
      if (index > maxLogFrames) return fail("log too long");
      log.frames = index;
      ended = true;
      continue;
    }
    if (parts.size() != 3) return fail("expected 'SAMPLE REG VAL' or 'SAMPLE end'");
    unsigned reg = 0, value = 0;
    if (!parseNumber(parts[1], 16, reg) || reg > 0x1FF) {
      return fail("bad register '" + std::string(parts[1]) + "'");
    }
    if (!parseNumber(parts[2], 16, value) || value > 0xFF) {
      return fail("bad value '" + std::string(parts[2]) + "'");
    }
    log.writes.push_back({index, static_cast<std::uint16_t>(reg), static_cast<std::uint8_t>(value)});
  }
  if (!ended) {
    error = "missing the final 'SAMPLE end' line";
    return false;
  }
  return true;
}

void renderRegisterLog(const RegisterLog& log, ChipModel model, const FrameSink& sink, CorePath path) {
  constexpr std::size_t chunk = 4096;
  std::vector<std::int16_t> buffer(2 * chunk);
  Chip chip(model);
  chip.setCorePath(path);
  std::uint32_t frame = 0;
  std::size_t next = 0;
  while (frame < log.frames) {
    while (next < log.writes.size() && log.writes[next].sample <= frame) {
      chip.writeRegister(log.writes[next].reg, log.writes[next].value);
      ++next;
    }
    // Up to the next write's frame, or the end.
    std::uint32_t until = log.frames;
    if (next < log.writes.size() && log.writes[next].sample < until) until = log.writes[next].sample;
    const std::size_t frames = std::min<std::size_t>(chunk, until - frame);
    chip.generate(buffer.data(), frames);
    sink(buffer.data(), frames);
    frame += static_cast<std::uint32_t>(frames);
  }
}

std::vector<std::int16_t> renderRegisterLog(const RegisterLog& log, ChipModel model, CorePath path) {
  std::vector<std::int16_t> out;
  out.reserve(2 * static_cast<std::size_t>(log.frames));
  renderRegisterLog(
      log, model, [&](const std::int16_t* data, std::size_t frames) { out.insert(out.end(), data, data + 2 * frames); },
      path);
  return out;
}

}  // namespace ktr::opl
