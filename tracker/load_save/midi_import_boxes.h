#pragma once
// The two boxes of a MIDI import in Load Music: the question how many rows a beat
// the file's time becomes, and afterwards what the import has to say.
#include <optional>
#include <string>
#include <vector>

#include "tracker/frame/screen_context.h"

namespace ktr::tracker {

// Up and Down (or Right and Left, keypad + and -) change the number, digits type it,
// Enter takes it and Esc cancels (none). The screen is repainted afterwards.
std::optional<int> askRowsPerBeat(const ScreenContext& context, int initial);

// The lines (the first says what came in, each further one what was left out or
// changed) in a window until a key is pressed; then the screen is repainted.
void showImportReport(const ScreenContext& context, const std::vector<std::string>& lines);

}  // namespace ktr::tracker
