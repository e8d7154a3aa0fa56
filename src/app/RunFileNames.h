#pragma once
// How the files of a run are named: the serial as eight digits, "_SND_" or "_RCV_", the center
// code padded with "_" to twelve characters, then the information code and ".LOC", or ".CII" /
// ".XML". A run's names are built once, in its RunContext (app/RunContext.h).
#include <cstdint>
#include <string>
#include <string_view>

namespace edi::app {

// The serial as eight digits with leading zeros (123 gives "00000123").
std::string SerialText(std::int32_t serial);

// The center code padded on the right with blanks to twelve characters and cut to twelve, every
// blank then replaced by "_" ("C01" gives "C01_________", "C01   " the same).
std::string PaddedCenterCode(const std::string& centerCode);

// True when the text holds CR, LF or NUL: such a value would add lines to a line-oriented file.
bool HasLineBreakOrNul(const std::string& text);

}  // namespace edi::app
