#pragma once
// An XML document of the form the XML writer makes, back into CII message groups appended to a
// CII file.
//
// The document is read as a stream (memory does not grow with it) with network access, DTD
// loading and entity expansion off; a document with a DOCTYPE (and so any entity declaration) is
// refused outright. A document that cannot be read or converted leaves the CII file as it was.
//
// Error-log codes (keep-result flag 0):
//   1  no format row (FL1902) for a group header's 情報区分 and BPID
//   3  no EDI layout rows for them
//  10  a group header whose JPC23 (storage mode) is missing or not "S", "M" or space
//  18  the document cannot be read: not well-formed, bytes that are not of its encoding, or it
//      has a DOCTYPE or entity declarations
//  19  the document cannot be converted: a value with no Shift-JIS form, a "B" value that is not
//      pairs of hexadecimal digits, a group whose multi-detail number is no number or cannot be
//      encoded, an item number that cannot be encoded, a value longer than 65535 bytes
#include <cstdint>
#include <optional>
#include <string>

#include "cii/BlockReader.h"
#include "cii/Encoder.h"
#include "platform/ErrorLog.h"

namespace edi::xml {

struct XmlToCiiResult {
  std::optional<ResultCode> code;  // none, or one of the codes above
  std::string text;                // what went wrong, for a person
  std::int32_t groups = 0;         // header blocks written
  std::int32_t messages = 0;       // messages written
};

// Appends the message groups of the document at xmlPath to ciiPath (created when missing).
// Failures are logged with the codes above and returned; the CII file then keeps its former
// bytes. A CII file that cannot be opened, or that is not a regular file (a pipe, a device, a
// folder; a link to a regular file is followed), is code 19 as well and is not touched.
XmlToCiiResult XmlToCii(cii::DefinitionSource& definitions, platform::ErrorLog& log, const std::string& xmlPath,
                        const std::string& ciiPath);
// The same for a document held in memory (the CII bytes are appended to ciiBytes).
XmlToCiiResult XmlToCiiBytes(cii::DefinitionSource& definitions, platform::ErrorLog* log, std::string_view xml,
                             std::string& ciiBytes);

}  // namespace edi::xml
