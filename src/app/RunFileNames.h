#pragma once
// How the files of a run are named: the serial as eight digits, "_SND_" or "_RCV_", the center
// code padded with "_" to twelve characters, then the information code and ".LOC", or ".CII" /
// ".XML".
#include <cstdint>
#include <string>

namespace edi::app {

// The serial as eight digits with leading zeros (123 gives "00000123").
std::string SerialText(std::int32_t serial);

// The center code padded on the right with blanks to twelve characters and cut to twelve, every
// blank then replaced by "_" ("C01" gives "C01_________").
std::string PaddedCenterCode(const std::string& centerCode);

// The first twelve characters of the center code followed by twelve "_" (the form the command
// file and the transfer staging use; equal to PaddedCenterCode for codes of at most twelve
// characters without blanks).
std::string CenterCodeField(const std::string& centerCode);

// serial8 + "_SND_" + PaddedCenterCode + suffix, e.g. suffix ".CII" or "0100.LOC".
std::string OutgoingFileName(std::int32_t serial, const std::string& centerCode,
                             const std::string& suffix);

// True when the name begins with the serial as eight digits.
bool BelongsToRun(const std::string& fileName, std::int32_t serial);

// True when the text holds CR, LF or NUL: such a value would add lines to a line-oriented file.
bool HasLineBreakOrNul(const std::string& text);

}  // namespace edi::app
