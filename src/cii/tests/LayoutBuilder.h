#pragma once
// Small in-memory format definitions for the encoder tests.
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "cii/Encoder.h"

namespace edi::cii::test {

inline RecordFormatRow Row(std::int32_t seq, std::int32_t level, const std::string& attribute, std::int32_t length = 0,
                           std::int32_t itemNo = 0, std::int32_t repeat = 0, const std::string& multi = "0",
                           std::int32_t decimals = 0) {
  RecordFormatRow r;
  r.ItemSeq = seq;
  r.LinkedItemSeq = 0;
  r.Level = level;
  r.ItemNo = itemNo;
  r.Attribute = attribute;
  r.Length = length;
  r.DecimalLength = decimals;
  r.MultiDetailNo = multi;
  r.RepeatCount = repeat;
  return r;
}

// A local-layout row feeding EDI item `linked` from byte `position`.
inline RecordFormatRow Local(std::int32_t seq, std::int32_t linked, std::int32_t level, const std::string& attribute,
                             std::int32_t position, std::int32_t length, std::int32_t repeat = 0,
                             std::int32_t decimals = 0) {
  RecordFormatRow r = Row(seq, level, attribute, length, 0, repeat, "0", decimals);
  r.LinkedItemSeq = linked;
  r.Position = attribute == "M" ? "" : std::to_string(position);
  return r;
}

inline FormatDefinition Definition(RecordLayout edi, RecordLayout local, const std::string& singleByteSet = "M") {
  FormatDefinition d;
  d.Format.SingleByteSet = singleByteSet;
  d.Format.StorageMode = "M";
  ComputeGroupLengths(edi);
  ComputeGroupLengths(local);
  d.EdiLayout = std::move(edi);
  d.LocalLayout = std::move(local);
  return d;
}

inline MessageGroupInfo GroupInfoFor(const std::string& infoKind, const std::string& storageMode,
                                     const std::string& code16 = "M") {
  MessageGroupInfo i;
  i.BPID = "BPTEST01";
  i.OperationMode = "T";
  i.SenderVan = i.SenderCenter = i.Sender = "SND";
  i.ReceiverVan = i.ReceiverCenter = i.Receiver = "RCV";
  i.InfoKind = infoKind;
  i.ExchangeRef = "0000000001";
  i.SyntaxVersion = "CII300";
  i.StorageMode = storageMode;
  i.Code8 = "S";
  i.Code16 = code16;
  i.ShortForm = "0";
  i.SenderVanAgency = i.SenderCenterAgency = i.SenderAgency = "001";
  i.ReceiverVanAgency = i.ReceiverCenterAgency = i.ReceiverAgency = "002";
  return i;
}

inline std::tm FixedTime() {
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  return t;
}

// Definitions held in memory, keyed by 情報区分; group information for one own/partner pair.
class MemoryDefinitions : public DefinitionSource {
 public:
  std::string ownCode = "OWN001      ";
  std::string partnerCode = "PARTNER01   ";
  std::map<std::string, MessageGroupInfo> groups;  // by 情報区分
  std::map<std::string, FormatDefinition> formats;
  bool withoutFormat = false, withoutEdi = false, withoutLocal = false;
  int groupLookups = 0;

  std::optional<MessageGroupInfo> GroupInfo(const std::string& partner, const std::string& own,
                                            const std::string& infoKind) override {
    ++groupLookups;
    if (partner != partnerCode || own != ownCode) return std::nullopt;
    auto it = groups.find(infoKind);
    if (it == groups.end()) return std::nullopt;
    return it->second;
  }
  std::optional<FormatInfo> Format(const std::string& infoKind, const std::string& bpid) override {
    auto it = formats.find(infoKind);
    if (withoutFormat || it == formats.end()) return std::nullopt;
    return it->second.Format;
  }
  std::optional<RecordLayout> Layout(char kind, const std::string& infoKind, const std::string& bpid) override {
    auto it = formats.find(infoKind);
    if (it == formats.end() || (kind == 'E' && withoutEdi) || (kind == 'L' && withoutLocal)) return std::nullopt;
    return kind == 'E' ? it->second.EdiLayout : it->second.LocalLayout;
  }

  // A group key of 39 characters for 情報区分 infoKind.
  std::string Key(const std::string& infoKind, const std::string& tag = "HDR01") const {
    return tag + infoKind + "XXXXXX" + ownCode + partnerCode;
  }
};

}  // namespace edi::cii::test
