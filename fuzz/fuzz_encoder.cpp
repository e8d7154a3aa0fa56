// Any bytes as a local data file to encode, with fixed definitions in memory in several layouts:
// a group with a nested group, an extended tag, numeric, date, double-byte and raw items; short
// records of whole numbers, dates and alphanumeric fields (the compiled layout's quick paths); and
// long records whose fields lie far into the data part. Must end without a crash, a hang or a
// sanitizer report; failures that carry no code of their own are thrown. The bytes are encoded
// three times, whole, cut into small pieces, and by three workers in small pieces whose output is
// written out as it grows: all must give the same output and the same result.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "cii/Encoder.h"
#include "cii/tests/LayoutBuilder.h"
#include "platform/ErrorLog.h"

namespace {

using edi::cii::test::Local;
using edi::cii::test::Row;

// Short records: twelve fields of 1 to 16 bytes, whole numbers, dates of 6 and 8 bytes and
// alphanumeric fields, some E.Lengths cutting their digits; the last fields beyond short lines.
void AddShortRecords(edi::cii::test::MemoryDefinitions& d, const char* kind) {
  struct Field {
    const char* attribute;
    std::int32_t localLength, position, ediLength;
  };
  static const Field fields[] = {{"X", 6, 1, 6},    {"Y", 6, 7, 8},  {"N", 5, 13, 5},  {"N", 4, 18, 2},
                                 {"X", 3, 22, 3},   {"Y", 8, 25, 8}, {"9", 12, 33, 9}, {"X", 16, 45, 16},
                                 {"N", 15, 61, 15}, {"X", 1, 76, 1}, {"N", 2, 77, 0},  {"X", 9, 79, 9}};
  edi::cii::RecordLayout edi, local;
  std::int32_t seq = 0;
  for (const Field& f : fields) {
    ++seq;
    edi.push_back(Row(seq, 0, f.attribute, f.ediLength, seq));
    local.push_back(Local(seq, seq, 0, f.attribute, f.position, f.localLength));
  }
  d.groups[kind] = edi::cii::test::GroupInfoFor(kind, "M");
  d.formats[kind] = edi::cii::test::Definition(edi, local);
}

// Long records: fields from byte 1000 on and a repeated group of 300-byte repetitions.
void AddLongRecords(edi::cii::test::MemoryDefinitions& d, const char* kind) {
  edi::cii::RecordLayout edi = {Row(1, 0, "X", 20, 1), Row(2, 0, "M", 0, 0, 3), Row(3, 1, "N", 7, 10),
                                Row(4, 1, "X", 12, 11), Row(5, 0, "Y", 8, 20)};
  edi::cii::RecordLayout local = {Local(1, 1, 0, "X", 1000, 20), Local(2, 0, 0, "M", 0, 300, 3),
                                  Local(3, 3, 1, "N", 1020, 7), Local(4, 4, 1, "X", 1027, 12),
                                  Local(5, 5, 0, "Y", 1950, 6)};
  d.groups[kind] = edi::cii::test::GroupInfoFor(kind, "S");
  d.formats[kind] = edi::cii::test::Definition(edi, local);
}

// Keys of 情報区分 0100 (storage mode "M"), 0200 ("S") and 0300 (16-bit code "S"), short records
// under 0400 and long ones under 0500; any other 情報区分 has no definitions (code 1).
edi::cii::test::MemoryDefinitions Definitions() {
  edi::cii::RecordLayout edi = {Row(1, 0, "X", 10, 1),           Row(2, 0, "Y", 6, 2),         Row(3, 0, "K", 12, 3),
                                Row(4, 0, "N", 7, 4, 0, "0", 2), Row(5, 0, "M", 0, 0, 3, "7"), Row(6, 1, "X", 4, 10),
                                Row(7, 1, "M", 0, 0, 2),         Row(8, 2, "9", 3, 11),        Row(9, 0, "B", 3, 250),
                                Row(10, 0, "K", 6, 0x1234)};
  edi::cii::RecordLayout local = {Local(1, 1, 0, "X", 1, 10),   Local(2, 2, 0, "Y", 11, 6),
                                  Local(3, 3, 0, "K", 17, 12),  Local(4, 4, 0, "N", 29, 7, 0, 2),
                                  Local(5, 0, 0, "M", 0, 0, 3), Local(6, 6, 1, "X", 37, 4),
                                  Local(7, 0, 1, "M", 0, 0, 2), Local(8, 8, 2, "9", 41, 3),
                                  Local(9, 9, 0, "B", 60, 3),   Local(10, 10, 0, "K", 63, 6)};
  edi::cii::test::MemoryDefinitions d;
  d.groups["0100"] = edi::cii::test::GroupInfoFor("0100", "M");
  d.groups["0200"] = edi::cii::test::GroupInfoFor("0200", "S");
  d.groups["0300"] = edi::cii::test::GroupInfoFor("0300", "M", "S");
  for (const char* kind : {"0100", "0200", "0300"}) d.formats[kind] = edi::cii::test::Definition(edi, local);
  AddShortRecords(d, "0400");
  AddLongRecords(d, "0500");
  return d;
}

// The output and the result of one encoding.
std::pair<std::string, std::string> Encode(const std::string& bytes, edi::cii::EncoderOptions options) {
  static edi::cii::test::MemoryDefinitions definitions = Definitions();
  edi::platform::ErrorLog log("/dev/null");
  edi::cii::CiiEncoder encoder(definitions, log, edi::cii::test::FixedTime, options);
  std::istringstream in(bytes);
  std::ostringstream out;
  std::string result;
  try {
    const edi::ResultCode code = encoder.EncodeStream(in, out);
    result = code == edi::kResultOk ? "ok" : code.Text();
  } catch (const std::exception& e) {
    // A failure without a code: the conversion stage logs it as 9999.
    result = std::string("throws ") + e.what();
  }
  return {out.str(), result + " " + encoder.LastGroup().infoKind};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  auto whole = Encode(bytes, edi::cii::EncoderOptions{1, size + 1});
  auto pieces = Encode(bytes, edi::cii::EncoderOptions{1, 1 + size % 61});
  if (whole != pieces) std::abort();
  auto workers = Encode(bytes, edi::cii::EncoderOptions{3, 1 + size % 37, 1 + size % 700});
  if (whole != workers) std::abort();
  return 0;
}
