#pragma once
// A CII file for a person: header fields by name, each message with its number, every element
// with tag, length and value (text, or hexadecimal where it is not text), groups and repetitions
// indented. Needs no definitions: every element is shown, whatever a layout would make of it.
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cii/BlockReader.h"

namespace edi::cii {

// A place where a file departs from the public rules of the CII syntax though this system's
// readers take it: what a partner's translator may reject or misread.
struct DumpWarning {
  std::uint64_t offset = 0;  // the byte it concerns
  std::string text;
};

struct DumpResult {
  bool ok = true;
  std::uint64_t offset = 0;  // where reading failed
  std::string reason;
  // In file order, at most kShownWarnings of each kind; moreWarnings counts the rest by kind.
  std::vector<DumpWarning> warnings;
  std::vector<std::pair<std::string, std::uint64_t>> moreWarnings;
};

inline constexpr std::uint64_t kShownWarnings = 20;

// Writes the dump to out; stops at the first point where the file breaks the format: a block or
// message cut short, a block start of no kind, a storage mode without a block size, bad nesting
// (groups deeper than the reader's limit included), an element of length 0, and message groups
// that are not header, messages, trailer (a header inside an open group, a message or trailer
// outside one, the end of the file before the trailer).
//
// Up to that point it gathers the warnings: a header or trailer field that is no text, a trailer
// whose count is not five digits or not the group's number of messages, a group of more messages
// than five digits count, a message number out of sequence, an element tag 0 or a three-byte tag
// (0xF1-0xF7), a group that ends with an empty repetition (0xFB 0xFC), and a group of storage
// mode "S" whose messages do not fill whole 251-byte records.
DumpResult DumpCii(cii::CiiInput& input, std::ostream& out);

// The warnings of a dump for a person, to follow it: a heading and one line each ("byte N: ..."),
// then the counts of those not shown; nothing when there are none.
void WriteDumpWarnings(const DumpResult& result, std::ostream& out);

}  // namespace edi::cii
