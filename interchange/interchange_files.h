#pragma once
// Whole-file entry points for programs that convert and play without the tracker's
// screens (ktrplay, tools): each does what the tracker's load and save screens do
// around the interchange functions.
#include <string>
#include <string_view>
#include <vector>

#include "interchange/midi_import.h"
#include "interchange/rol_import.h"
#include "pc/dos.h"
#include "song/file_ui.h"
#include "song/song.h"

namespace ktr {

// True when the last path component ends in ".ROL" / ".BNK", ".IBK" or ".SBI"
// (any case).
bool isRolFileName(std::string_view path);
// ".MID" or ".MIDI", any case.
bool isMidiFileName(std::string_view path);
bool isBankFileName(std::string_view path);

// newSong, importRol with its bank (the song's own, STANDARD.BNK beside it or in
// one of `search.standardDirectories`, else the patch library of `search`), then
// fileName, updatePatternCount and updateOrderLength, as the Load Music screen does.
bool importRolFile(Song& song, std::string_view path, pc::DosServices& dos, FileUi& ui,
                   const RolBankSearch& search = {});

// newSong, importMidi with the patch library of `options`, then fileName,
// updatePatternCount and updateOrderLength, as the Load Music screen does.
bool importMidiFile(Song& song, std::string_view path, pc::DosServices& dos, FileUi& ui,
                    const MidiImportOptions& options, MidiImportReport& report);

// exportRol without the overwrite question, as the quick save does.
bool exportRolFile(const Song& song, std::string_view path, pc::DosServices& dos, FileUi& ui);

struct BankListing {
  std::string name;  // lower case, as an instrument slot takes it (trailing blanks off)
  std::string kind;  // "Melody", "Bass Drum", "Snare Drum", "Tom Tom", "Cymbal", "Hi-Hat"
  bool usable = true;  // else `kind` says why the instrument can't be loaded
};

// The named instruments of a bank (BNK, IBK or SBI) in list order; entries whose
// record can't be read are left out, those holding values an instrument can't
// hold are listed as not usable. False when the file is not a bank.
bool listBank(pc::DosServices& dos, std::string_view path, std::vector<BankListing>& out);

}  // namespace ktr
