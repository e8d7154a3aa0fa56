#pragma once
// The number rules of the settings file, the extraction status file and the transfer package's
// files: a strict one (the whole text must be a number) and a lenient one (what a number-reading
// stops at is ignored). Field values of the conversions and style values of the screens have rules
// of their own (cii/SjisText.h, ui/ScreenStyle.h); cii/tests/number_rules_test.cpp pins where the
// first ones part.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace edi {

// A text that is no number by the strict rule, or one outside the range asked for.
class NumberError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole text, blanks and tabs around it allowed, is "&H" and up to eight hexadecimal digits
// (a 32-bit two's-complement value) or a decimal number (sign, digits with an optional point,
// optional exponent with E or D). Throws NumberError.
double StrictDouble(const std::string& text);
// StrictDouble rounded to a whole number (halves to even) within -32768..32767. Throws NumberError.
std::int16_t StrictInt16(const std::string& text);
// Blanks, tabs and line feeds anywhere are skipped; then "&H" digits or the longest decimal number
// at the start is read; anything else reads as 0. Never fails.
double LenientNumber(const std::string& text);

// A command-line number: only decimal digits (at most ten), at most max; nullopt otherwise.
std::optional<std::int64_t> CountArgument(const std::string& text, std::int64_t max);

}  // namespace edi
