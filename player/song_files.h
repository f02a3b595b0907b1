#pragma once
// The files ktrplay reads and writes besides playing: songs read as the tracker
// loads them (.KTR, or ROL imported with its bank), songs written as .KTR or ROL,
// and the text of --info and --dump for songs and banks.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos.h"
#include "song/song.h"

namespace ktr {

enum class OutputKind { wav, ktr, rol, mid, vgm, vgz };

// Where the songs of other programs find what they need, and how a MIDI file's
// beats become rows.
struct SongSources {
  SongSources() = default;
  // The program's own data directories (STANDARD.BNK, the patch library).
  SongSources(std::vector<std::string> directories) : dataDirectories(std::move(directories)) {}
  std::vector<std::string> dataDirectories;
  int rowsPerBeat = 4;
};

// What an import or an export had to say, for standard error: "ktrplay: PATH: "
// before each line.
std::string noteLines(std::string_view path, const std::vector<std::string>& notes);

// True when `path` is read as a MIDI file: by its name, or by its first bytes.
bool importsAsMidi(pc::DosServices& dos, std::string_view path);

// By the extension of the last path component, in any letter case; none for
// another extension.
std::optional<OutputKind> outputKindFor(std::string_view path);

// Reads a song file as the tracker's Load Music screen does: a MIDI file (by its
// name or, whatever its name, by its first bytes) is imported with `rowsPerBeat`
// rows a beat and the patch library, a ROL song (by its name) with its own bank or
// STANDARD.BNK, anything else is read as .KTR; then fileName, the pattern count and
// the order length. On failure `error` holds the reader's message without its ".".
// A ROL song without its own bank takes STANDARD.BNK from beside it, else from the
// current directory, else from the first of the data directories (the program's
// own, given by the program) that holds one, else the patch library KESTRUNE.BNK
// from the first of them that holds it.
// `notes`, when given, receives what a MIDI import has to say (midiImportSummary),
// first that the file was taken as MIDI when its name says otherwise.
bool loadSongForPlayback(pc::DosServices& dos, std::string_view path, Song& song, std::string& error,
                         const SongSources& sources = {}, std::vector<std::string>* notes = nullptr);

// Writes `song` as .KTR or ROL (a ROL with its companion bank beside it, which
// replaces a bank of that name). Both writers take 8.3 names; here the rule
// applies to the last path component, so a name may lie in another directory.
// A file is replaced only when written whole; when just the bank fails, the ROL
// stays written. On failure `error` holds the writer's message without its ".".
// A .mid is an SMF of `rowsPerBeat` rows a beat; `notes`, when given, receives
// what it could not carry (midiExportSummary without its first line).
bool writePlayerSong(pc::DosServices& dos, const Song& song, std::string_view path, OutputKind kind,
                     std::string& error, int rowsPerBeat = 4, std::vector<std::string>* notes = nullptr);

// The files writing `path` as `kind` replaces: the file itself and, for a ROL,
// its companion bank.
std::vector<std::string> outputFiles(std::string_view path, OutputKind kind);

// ktrplay replaces no file unless told to (--force). Without `force`, the message
// for the first of `paths` that exists ("NAME: file exists; --force replaces it"),
// to be shown after "ktrplay: " with exit status 1; none when writing may go on.
// Every output of ktrplay asks it before writing.
std::optional<std::string> refusedOutput(pc::DosServices& dos, const std::vector<std::string>& paths,
                                         bool force);

// --info and --dump. A song: the summary (with its play time) or the whole song
// as text. A bank (by its name, --info only): its usable instruments with their
// kinds. On failure `text` holds the message without its final ".".
bool fileReport(pc::DosServices& dos, std::string_view path, bool dump, std::string& text,
                const SongSources& sources = {});

}  // namespace ktr
