// Any bytes as a local data file to encode, with fixed definitions in memory: a group with a
// nested group, an extended tag, numeric, date, double-byte and raw items. Must end without a
// crash, a hang or a sanitizer report; failures that carry no code of their own are thrown.
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "cii/Encoder.h"
#include "cii/ErrorLog.h"

namespace {

edi::cii::RecordFormatRow Row(std::int32_t seq, std::int32_t level, const char* attribute, std::int32_t length,
                              std::int32_t itemNo, bool local, std::int32_t position, std::int32_t repeat = 0,
                              std::int32_t decimals = 0, const char* multi = "0") {
  edi::cii::RecordFormatRow r;
  r.ItemSeq = seq;
  r.LinkedItemSeq = local && std::string(attribute) != "M" ? seq : 0;
  r.Level = level;
  r.ItemNo = itemNo;
  r.Attribute = attribute;
  r.Length = length;
  r.DecimalLength = decimals;
  r.MultiDetailNo = multi;
  r.RepeatCount = repeat;
  if (local && position > 0) r.Position = std::to_string(position);
  return r;
}

edi::cii::RecordLayout Layout(bool local) {
  return {Row(1, 0, "X", 10, 1, local, 1),
          Row(2, 0, "Y", 6, 2, local, 11),
          Row(3, 0, "K", 12, 3, local, 17),
          Row(4, 0, "N", 7, 4, local, 29, 0, 2),
          Row(5, 0, "M", 0, 0, local, 0, 3, 0, "7"),
          Row(6, 1, "X", 4, 10, local, 37),
          Row(7, 1, "M", 0, 0, local, 0, 2),
          Row(8, 2, "9", 3, 11, local, 41),
          Row(9, 0, "B", 3, 250, local, 60),
          Row(10, 0, "K", 6, 0x12345, local, 63)};
}

class Definitions : public edi::cii::DefinitionSource {
 public:
  std::optional<edi::cii::MessageGroupInfo> GroupInfo(const std::string&, const std::string&,
                                                      const std::string& kind) override {
    if (kind == "9999") return std::nullopt;  // a key without definitions: code 1
    edi::cii::MessageGroupInfo i;
    i.BPID = "FUZZ0001";
    i.OperationMode = "T";
    i.SenderVan = i.SenderCenter = i.Sender = i.ReceiverVan = i.ReceiverCenter = i.Receiver = "FUZZ";
    i.InfoKind = kind;
    i.ExchangeRef = "0000000001";
    i.SyntaxVersion = "CII300";
    i.StorageMode = kind == "0200" ? "S" : "M";
    i.Code8 = "S";
    i.Code16 = kind == "0300" ? "S" : "M";
    i.ShortForm = "0";
    i.SenderVanAgency = i.SenderCenterAgency = i.SenderAgency = "001";
    i.ReceiverVanAgency = i.ReceiverCenterAgency = i.ReceiverAgency = "002";
    return i;
  }
  std::optional<edi::cii::FormatInfo> Format(const std::string&, const std::string&) override {
    edi::cii::FormatInfo f;
    f.SingleByteSet = "M";
    f.StorageMode = "M";
    return f;
  }
  std::optional<edi::cii::RecordLayout> Layout(char kind, const std::string&, const std::string&) override {
    edi::cii::RecordLayout rows = ::Layout(kind == 'L');
    edi::cii::ComputeGroupLengths(rows);
    return rows;
  }
};

std::tm FixedClock() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 18;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Definitions definitions;
  edi::cii::ErrorLog log("/dev/null");
  edi::cii::CiiEncoder encoder(definitions, log, FixedClock);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  try {
    encoder.EncodeStream(in, out);
  } catch (const std::exception&) {
    // A failure without a code: the conversion stage logs it as 9999.
  }
  return 0;
}
