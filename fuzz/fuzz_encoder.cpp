// Any bytes as a local data file to encode, with fixed definitions in memory: a group with a
// nested group, an extended tag, numeric, date, double-byte and raw items. Must end without a
// crash, a hang or a sanitizer report; failures that carry no code of their own are thrown. The
// bytes are encoded twice, whole and cut into small pieces: both must give the same output and
// the same result.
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

// Keys of 情報区分 0100 (storage mode "M"), 0200 ("S") and 0300 (16-bit code "S"); any other
// 情報区分 has no definitions (code 1).
edi::cii::test::MemoryDefinitions Definitions() {
  edi::cii::RecordLayout edi = {Row(1, 0, "X", 10, 1),           Row(2, 0, "Y", 6, 2),         Row(3, 0, "K", 12, 3),
                                Row(4, 0, "N", 7, 4, 0, "0", 2), Row(5, 0, "M", 0, 0, 3, "7"), Row(6, 1, "X", 4, 10),
                                Row(7, 1, "M", 0, 0, 2),         Row(8, 2, "9", 3, 11),        Row(9, 0, "B", 3, 250),
                                Row(10, 0, "K", 6, 0x12345)};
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
  return d;
}

// The output and the result of one encoding.
std::pair<std::string, std::string> Encode(const std::string& bytes, edi::cii::EncoderOptions options) {
  static edi::cii::test::MemoryDefinitions definitions = Definitions();
  edi::cii::SharedHeader() = edi::cii::MessageGroupHeader{};  // the same start for both
  edi::platform::ErrorLog log("/dev/null");
  edi::cii::CiiEncoder encoder(definitions, log, edi::cii::test::FixedTime, options);
  std::istringstream in(bytes);
  std::ostringstream out;
  std::string result;
  try {
    const ResultCode code = encoder.EncodeStream(in, out);
    result = code == kResultOk ? "ok" : code.Text();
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
  return 0;
}
