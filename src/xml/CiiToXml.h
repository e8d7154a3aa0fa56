#pragma once
// The run that carries a CII file into XML: one document per message group.
//
// The document of the k-th message group of the file (k from 1, counting every header block) is
// saved at the trailer block as NumberedDocumentPath(output, k); the first group's document is
// also saved as output itself, a second file written beside the first as the document is made
// (not a link to it: a later change to one of them leaves the other as it is). A group without a
// trailer, or one that meets a fault, leaves no document and no temporary file.
//
// Error-log codes (keep-result flag 0 unless noted):
//   1  no format row (FL1902) for the group's 情報区分 and BPID: the run ends
//   3  no EDI layout rows for them: the run ends
//   7  the input ends inside a header or trailer body, a message head or a skipped block: ends
//   8  a block start that names no block kind (flag 1): reading goes on two bytes further
//   9  an invalid element length byte (flag 1), from the block reader
//  10  a storage mode other than "S", "M" or space: the run ends (its blocks cannot be found)
//  11  XML文字コード other than "M", "U" or "S": the group gets no document
//  12  a name or value XML cannot hold: the group gets no document
//  13  a separator or group end outside a group, or groups nested deeper than 64: no document
//  14  an element of length 0 (flag 1): the element is dropped
//  15  a message or trailer outside a message group (flag 1): passed over; a message before the
//      first header cannot be read through and ends the run (flag 0)
//  16  a multi-detail number of the group's layout that is no number: no document
//  17  the document cannot be written (folder, disk), or OUT (or a numbered document's path) is
//      something other than a regular file or nothing: a device, a pipe, a folder or a symbolic
//      link is never replaced. For OUT this is found before anything is read or written.
//  20  kMaxUnknownBlocksInARow (1000) block starts in a row name no block kind: the file is
//      no CII file and the run ends
//
// Equal lines that follow one another are written once and counted (platform/ErrorLog.h); the
// count is written when the run ends.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cii/BlockReader.h"
#include "cii/Encoder.h"
#include "platform/ErrorLog.h"

namespace edi::xml {

inline constexpr std::int32_t kMaxUnknownBlocksInARow = 1000;

// output with the group number as four digits before its extension:
// ".../00000123_SND_C01_________.XML", 2 → ".../00000123_SND_C01_________0002.XML".
std::string NumberedDocumentPath(const std::string& output, std::int32_t group);

struct CiiToXmlResult {
  std::int32_t groups = 0;             // header blocks met
  std::vector<std::string> documents;  // files written, in order
  // The first fault that ended the run or cost a document (also in the log), and its words.
  std::optional<ResultCode> code;
  std::string text;
};

// Converts the CII file at input; see above. A file that cannot be opened writes nothing and
// throws std::runtime_error; database failures of the lookups throw as well.
CiiToXmlResult ConvertCiiToXml(cii::DefinitionSource& definitions, platform::ErrorLog& log, const std::string& input,
                               const std::string& output);
// The same on an input already open (a file or bytes in memory).
CiiToXmlResult ConvertCiiToXml(cii::DefinitionSource& definitions, platform::ErrorLog& log, cii::CiiInput& input,
                               const std::string& output);

}  // namespace edi::xml
