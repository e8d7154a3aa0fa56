#pragma once
// A CII file for a person: header fields by name, each message with its number, every element
// with tag, length and value (text, or hexadecimal where it is not text), groups and repetitions
// indented. Needs no definitions: every element is shown, whatever a layout would make of it.
#include <cstdint>
#include <ostream>
#include <string>

#include "cii/BlockReader.h"

namespace edi::cii {

struct DumpResult {
  bool ok = true;
  std::uint64_t offset = 0;  // where reading failed
  std::string reason;
};

// Writes the dump to out; stops at the first point where the file breaks the format: a block or
// message cut short, a block start of no kind, a storage mode without a block size, bad nesting
// (groups deeper than the reader's limit included), an element of length 0, and message groups
// that are not header, messages, trailer (a header inside an open group, a message or trailer
// outside one, the end of the file before the trailer).
DumpResult DumpCii(cii::CiiInput& input, std::ostream& out);

}  // namespace edi::cii
