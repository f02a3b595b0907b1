// sound_compare: what a recording of a sound server's monitor says about the sound
// path, against the song rendered offline (16-bit stereo at 48000 Hz, a WAV file or
// raw samples).
//
//   sound_compare gap RECORDING
//       the longest run of digital silence between the first and the last sound,
//       in milliseconds (a plain tone's recording: the machine's own breaks)
//   sound_compare match RECORDING RENDER --max-gap-ms MS [--max-breaks N] [--max-drift-ms MS]
//       finds where the recording lies in the render, stretch by stretch; fails
//       unless the song's clock does not drift, the level envelope follows the
//       render, the level is the render's, no break of digital silence inside the
//       music is longer than MS and there are at most N of them
//   sound_compare first RECORDING
//       seconds into the recording of its first sound
//   sound_compare at RECORDING RENDER SECONDS [NEAR WITHIN]
//       where in the render (seconds) the sound SECONDS into the recording lies,
//       looked for within WITHIN seconds of NEAR when they are given
// Figures go to standard output; a failed check exits 1 with the reason.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int rate = 48000;
constexpr int envelopeWindow = 48;  // 1 ms

struct Sound {
  std::vector<std::int16_t> left, right;
  std::size_t size() const { return left.size(); }
  bool silentAt(std::size_t i) const { return left[i] == 0 && right[i] == 0; }
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "sound_compare: %s\n", why.c_str());
  std::exit(1);
}

std::uint32_t le32(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

// A WAV file's data chunk, or the whole file as raw samples.
Sound load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t begin = 0, end = bytes.size();
  if (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0) {
    std::size_t at = 12;
    bool found = false;
    while (at + 8 <= bytes.size()) {
      const std::uint32_t size = le32(bytes.data() + at + 4);
      if (bytes.compare(at, 4, "fmt ") == 0) {
        const auto channels = static_cast<unsigned char>(bytes[at + 10]);
        const std::uint32_t wavRate = le32(bytes.data() + at + 12);
        if (channels != 2 || wavRate != rate) fail(path + " is not stereo at 48000 Hz");
      }
      if (bytes.compare(at, 4, "data") == 0) {
        begin = at + 8;
        end = std::min<std::size_t>(bytes.size(), begin + size);
        found = true;
        break;
      }
      at += 8 + size + (size & 1);
    }
    if (!found) fail(path + " has no data");
  }
  Sound sound;
  const std::size_t frames = (end - begin) / 4;
  sound.left.resize(frames);
  sound.right.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    std::int16_t l, r;
    std::memcpy(&l, bytes.data() + begin + 4 * i, 2);
    std::memcpy(&r, bytes.data() + begin + 4 * i + 2, 2);
    sound.left[i] = l;
    sound.right[i] = r;
  }
  return sound;
}

std::vector<double> envelope(const Sound& s) {
  std::vector<double> e(s.size() / envelopeWindow);
  for (std::size_t w = 0; w < e.size(); ++w) {
    double sum = 0;
    for (std::size_t i = w * envelopeWindow; i < (w + 1) * envelopeWindow; ++i) {
      const double m = (s.left[i] + s.right[i]) / 2.0;
      sum += m * m;
    }
    e[w] = std::sqrt(sum / envelopeWindow);
  }
  return e;
}

double correlation(const double* a, const double* b, std::size_t n) {
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

struct Place {
  long long offset = 0;  // render index = recording index + offset (samples)
  double score = -2;
};

// Where `length` samples of the recording from `at` lie in the render: the envelope
// first (1 ms steps, offsets in [lo, hi]), then the waveform sample by sample.
Place locate(const Sound& rec, const std::vector<double>& recEnv, const Sound& ren,
             const std::vector<double>& renEnv, std::size_t at, std::size_t length, long long lo, long long hi) {
  const long long w0 = static_cast<long long>(at / envelopeWindow);
  const auto wn = static_cast<long long>(length / envelopeWindow);
  Place best;
  for (long long d = lo / envelopeWindow; d <= hi / envelopeWindow; ++d) {
    const long long r0 = w0 + d;
    if (r0 < 0 || r0 + wn > static_cast<long long>(renEnv.size()) || w0 + wn > static_cast<long long>(recEnv.size())) {
      continue;
    }
    const double c = correlation(recEnv.data() + w0, renEnv.data() + r0, static_cast<std::size_t>(wn));
    if (c > best.score) best = {d * envelopeWindow, c};
  }
  if (best.score < -1) fail("the recording is shorter than the stretch to compare");
  // The waveform around the envelope's place: the same chip path gives the same samples.
  const std::size_t n = std::min<std::size_t>(length, rate);
  std::vector<double> a(n), b(n);
  for (std::size_t i = 0; i < n; ++i) a[i] = (rec.left[at + i] + rec.right[at + i]) / 2.0;
  Place fine = best;
  double fineScore = -2;
  for (long long d = best.offset - 2 * envelopeWindow; d <= best.offset + 2 * envelopeWindow; ++d) {
    const long long r0 = static_cast<long long>(at) + d;
    if (r0 < 0 || r0 + static_cast<long long>(n) > static_cast<long long>(ren.size())) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const auto j = static_cast<std::size_t>(r0) + i;
      b[i] = (ren.left[j] + ren.right[j]) / 2.0;
    }
    const double c = correlation(a.data(), b.data(), n);
    if (c > fineScore) {
      fineScore = c;
      fine.offset = d;
    }
  }
  return fine;
}

// The first and one past the last sample that is not digital silence.
std::pair<std::size_t, std::size_t> soundSpan(const Sound& s) {
  std::size_t first = 0, last = s.size();
  while (first < s.size() && s.silentAt(first)) ++first;
  while (last > first && s.silentAt(last - 1)) --last;
  return {first, last};
}

// The longest run of digital silence in [from, to) where `counts` says it matters.
// Runs shorter than a millisecond are a waveform passing through zero, not a break.
constexpr std::size_t shortestBreak = rate / 1000;

template <typename Counts>
std::size_t longestGap(const Sound& s, std::size_t from, std::size_t to, Counts counts) {
  std::size_t longest = 0, run = 0, start = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (s.silentAt(i)) {
      if (run++ == 0) start = i;
    } else {
      if (run >= shortestBreak && counts(start, i) && run > longest) longest = run;
      run = 0;
    }
  }
  return longest;
}

double ms(std::size_t samples) { return 1000.0 * static_cast<double>(samples) / rate; }

// Past the first second, as match() looks: a sound server starting a stream may
// hold it back a moment.
int gap(const std::string& path) {
  const Sound s = load(path);
  const auto [first, last] = soundSpan(s);
  if (first + rate >= last) fail(path + " holds less than a second of sound");
  std::size_t breaks = 0;
  const std::size_t longest = longestGap(s, first + rate, last, [&breaks](std::size_t, std::size_t) {
    ++breaks;
    return true;
  });
  std::printf("sound %.2f s, %zu breaks, the longest %.2f ms\n", static_cast<double>(last - first) / rate, breaks,
              ms(longest));
  return 0;
}

int match(const std::string& recPath, const std::string& renPath, double maxGapMs, int maxBreaks, double maxDriftMs) {
  const Sound rec = load(recPath);
  const Sound ren = load(renPath);
  const auto recEnv = envelope(rec);
  const auto renEnv = envelope(ren);
  const auto [first, last] = soundSpan(rec);
  constexpr std::size_t stretch = 5 * rate;
  if (last < first + 3 * stretch) fail("the recording holds less than 15 s of sound");
  // From past the first second to before the last one, in stretches of a second,
  // the first found anywhere in the render by 5 s of it, each next one near where the
  // one before it was: a busy server's breaks move the music against the render.
  constexpr std::size_t piece = rate;
  const std::size_t startAt = first + rate;
  const std::size_t pieces = (last - rate - startAt) / piece;
  const auto span = static_cast<long long>(ren.size());
  std::vector<Place> places;
  places.push_back(locate(rec, recEnv, ren, renEnv, startAt, stretch, -static_cast<long long>(startAt), span));
  for (std::size_t p = 1; p < pieces; ++p) {
    const std::size_t at = startAt + p * piece;
    places.push_back(locate(rec, recEnv, ren, renEnv, at, piece, places.back().offset - rate / 12,
                            places.back().offset + rate / 12));
  }
  const std::size_t stopAt = startAt + pieces * piece;

  // Breaks: digital silence in the recording where the render has sound (at most a
  // tenth of the same stretch of the render silent).
  std::size_t longest = 0;
  std::size_t breakSamples = 0;
  int breakCount = 0;
  std::size_t run = 0;
  for (std::size_t i = startAt; i < stopAt; ++i) {
    if (rec.silentAt(i)) {
      ++run;
      continue;
    }
    if (run >= shortestBreak) {
      const long long offset = places[(i - startAt) / piece].offset;
      const long long a = static_cast<long long>(i - run) + offset;
      const long long b = static_cast<long long>(i) + offset;
      if (a >= 0 && b <= span) {
        long long silent = 0;
        for (long long k = a; k < b; ++k) silent += ren.silentAt(static_cast<std::size_t>(k)) ? 1 : 0;
        if (silent * 10 < b - a) {
          longest = std::max(longest, run);
          breakSamples += run;
          ++breakCount;
        }
      }
    }
    run = 0;
  }
  // A sound server either plays what came late after its break, moving the music
  // later by the break's length, or drops it; the clock drifts only beyond that.
  const long long moved = places.front().offset - places.back().offset;
  const long long beyond = moved < 0 ? -moved : std::max<long long>(0, moved - static_cast<long long>(breakSamples));
  const double drift = ms(static_cast<std::size_t>(beyond));

  // The level envelope in 10 ms steps, the level a listener follows.
  constexpr std::size_t step = rate / 100;
  std::vector<double> recLevels, renLevels;
  double recPower = 0, renPower = 0;
  for (std::size_t i = startAt; i + step <= stopAt; i += step) {
    const long long r = static_cast<long long>(i) + places[(i - startAt) / piece].offset;
    if (r < 0 || r + static_cast<long long>(step) > span) fail("the render is shorter than the recording");
    double a = 0, b = 0;
    for (std::size_t k = 0; k < step; ++k) {
      const double x = (rec.left[i + k] + rec.right[i + k]) / 2.0;
      const auto j = static_cast<std::size_t>(r) + k;
      const double y = (ren.left[j] + ren.right[j]) / 2.0;
      a += x * x;
      b += y * y;
    }
    recPower += a;
    renPower += b;
    recLevels.push_back(std::sqrt(a / step));
    renLevels.push_back(std::sqrt(b / step));
  }
  const double envelopeMatch = correlation(recLevels.data(), renLevels.data(), recLevels.size());
  const double level = renPower > 0 ? std::sqrt(recPower / renPower) : 0;
  double worstWaveform = 1;
  for (const Place& p : places) worstWaveform = std::min(worstWaveform, p.score);

  // The waveform is told, not checked: the chip's noise and vibrato run on from its
  // own start, so no recording is a sample-exact copy of the render.
  std::printf("recording %.2f s of sound; %.2f s compared with the render from %.3f s, in %zu stretches (waveform "
              "correlation at least %.4f); moved %.2f ms with %d breaks inside the music of %.2f ms in all, the "
              "longest %.2f ms; clock drift %.2f ms; envelope correlation %.4f; level ratio %.3f\n",
              static_cast<double>(last - first) / rate, static_cast<double>(stopAt - startAt) / rate,
              static_cast<double>(static_cast<long long>(startAt) + places.front().offset) / rate, places.size(),
              worstWaveform, ms(static_cast<std::size_t>(std::llabs(moved))), breakCount, ms(breakSamples),
              ms(longest), drift, envelopeMatch, level);
  bool ok = true;
  const auto check = [&ok](bool good, const char* what) {
    if (!good) {
      std::fprintf(stderr, "sound_compare: %s\n", what);
      ok = false;
    }
  };
  check(drift <= maxDriftMs, "the recording drifts against the render");
  check(envelopeMatch > 0.98, "the level envelope does not follow the render");
  check(level > 0.97 && level < 1.03, "the recording's level is not the render's");
  check(ms(longest) <= maxGapMs, "a break of digital silence inside the music is longer than the machine's own");
  check(maxBreaks < 0 || breakCount <= maxBreaks, "the music breaks more often than the machine does");
  return ok ? 0 : 1;
}

int at(const std::string& recPath, const std::string& renPath, double seconds, double near, double within) {
  const Sound rec = load(recPath);
  const Sound ren = load(renPath);
  const auto from = static_cast<std::size_t>(seconds * rate);
  if (from + 3 * rate > rec.size()) fail("the recording is too short");
  // A song that repeats sounds the same in many places: look only near where it should be.
  long long lo = -static_cast<long long>(from), hi = static_cast<long long>(ren.size());
  if (within > 0) {
    lo = static_cast<long long>((near - within - seconds) * rate);
    hi = static_cast<long long>((near + within - seconds) * rate);
  }
  const Place p = locate(rec, envelope(rec), ren, envelope(ren), from, 3 * rate, lo, hi);
  std::printf("%.3f %.4f\n", static_cast<double>(static_cast<long long>(from) + p.offset) / rate, p.score);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "gap") return gap(args[1]);
  if (args.size() == 2 && args[0] == "first") {
    const Sound s = load(args[1]);
    const auto [first, last] = soundSpan(s);
    if (first >= last) fail(args[1] + " holds no sound");
    std::printf("%.3f\n", static_cast<double>(first) / rate);
    return 0;
  }
  if (args.size() == 4 && args[0] == "at") return at(args[1], args[2], std::atof(args[3].c_str()), 0, 0);
  if (args.size() == 6 && args[0] == "at") {
    return at(args[1], args[2], std::atof(args[3].c_str()), std::atof(args[4].c_str()), std::atof(args[5].c_str()));
  }
  if (args.size() >= 5 && args[0] == "match") {
    std::optional<double> maxGap;
    double maxDrift = 1.0;
    int maxBreaks = -1;
    for (std::size_t i = 3; i + 1 < args.size(); i += 2) {
      if (args[i] == "--max-gap-ms") maxGap = std::atof(args[i + 1].c_str());
      else if (args[i] == "--max-breaks") maxBreaks = std::atoi(args[i + 1].c_str());
      else if (args[i] == "--max-drift-ms") maxDrift = std::atof(args[i + 1].c_str());
      else fail("unknown option " + args[i]);
    }
    if (!maxGap) fail("match needs --max-gap-ms");
    return match(args[1], args[2], *maxGap, maxBreaks, maxDrift);
  }
  std::fprintf(stderr,
               "usage: sound_compare gap RECORDING\n"
               "       sound_compare match RECORDING RENDER --max-gap-ms MS [--max-breaks N] [--max-drift-ms MS]\n"
               "       sound_compare first RECORDING\n"
               "       sound_compare at RECORDING RENDER SECONDS [NEAR WITHIN]\n");
  return 2;
}
