#pragma once
// The extraction stage of a run: per partner company of the center a command file, the outside
// extraction program started with it and waited for, and its status file read back into one
// history branch ("42") per line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/RunContext.h"
#include "base/Outcome.h"
#include "run/Stage.h"

namespace edi::run {

Outcome ExtractionStep(const app::RunContext& run, RunServices& services);

// One line of the status file (its Shift-JIS bytes, without the line end, which is CR, LF or
// CR LF), taken apart by byte positions; only the fields used are decoded, so that the bytes of
// the unused positions 6-17 never matter.
struct ExtractionStatusLine {
  std::string kind;              // position 1; "1" ends the reading
  std::string infoCode;          // positions 2-5, decoded from Shift-JIS
  std::int32_t firstCount = 0;   // positions 18-23, leading number
  std::int32_t secondCount = 0;  // positions 24-29, must be a number
  bool failed = false;           // second count not a number, end status (30-31) not 0, or an
                                 // information code that is no Shift-JIS
};
ExtractionStatusLine ParseExtractionStatusLine(std::string_view line);

// The lines of the command file for one partner, without line ends: each information code's
// local file (named as the run names it), the operator, the status file and the partner. nullopt
// when a value holds CR, LF or NUL (it would add lines to the file).
std::optional<std::vector<std::string>> ExtractionCommandLines(const std::vector<std::string>& infoCodes,
                                                               const app::RunContext& run,
                                                               const std::string& statusFile,
                                                               const std::string& partnerCode);

// The information codes of [JKBN_K_S]: its entries up to the first empty or blank one, or one
// that is a single "\" after trimming blanks.
std::vector<std::string> SectionInfoCodes(const std::vector<std::string>& entries);

}  // namespace edi::run
