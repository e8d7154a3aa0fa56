/*
 * Builds layout rows, whole format definitions and group information in memory, so that a test
 * states its definitions in code. Row and Local make the rows, Definition joins an EDI and a local
 * layout and computes their group lengths, and MemoryDefinitions hands the results out by 情報区分. A
 * test fills the groups and formats maps before the lookups, and can suppress single answers with
 * the flags to reach the paths for missing definitions.
 */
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
  r.itemSeq = seq;
  // A row starts out linked to nothing; Local replaces the 0 with the number of the EDI row it
  // feeds.
  r.linkedItemSeq = 0;
  r.level = level;
  r.itemNo = itemNo;
  r.attribute = attribute;
  r.length = length;
  r.decimalLength = decimals;
  r.multiDetailNo = multi;
  r.repeatCount = repeat;
  return r;
}

// A local-layout row feeding EDI item `linked` from byte `position`.
inline RecordFormatRow Local(std::int32_t seq, std::int32_t linked, std::int32_t level, const std::string& attribute,
                             std::int32_t position, std::int32_t length, std::int32_t repeat = 0,
                             std::int32_t decimals = 0) {
  RecordFormatRow r = Row(seq, level, attribute, length, 0, repeat, "0", decimals);
  r.linkedItemSeq = linked;
  // A group row gets an empty position; the items inside it carry their own.
  r.position = attribute == "M" ? "" : std::to_string(position);
  return r;
}

inline FormatDefinition Definition(RecordLayout edi, RecordLayout local, const std::string& singleByteSet = "M") {
  FormatDefinition d;
  d.format.singleByteSet = singleByteSet;
  d.format.storageMode = "M";
  // The lengths are computed before the layouts are moved into the definition, since a moved-from
  // layout can no longer be relied on to hold its rows.
  ComputeGroupLengths(edi);
  ComputeGroupLengths(local);
  d.ediLayout = std::move(edi);
  d.localLayout = std::move(local);
  return d;
}

inline MessageGroupInfo GroupInfoFor(const std::string& infoKind, const std::string& storageMode,
                                     const std::string& code16 = "M") {
  MessageGroupInfo i;
  i.bpid = "BPTEST01";
  i.operationMode = "T";
  i.senderVan = i.senderCenter = i.sender = "SND";
  i.receiverVan = i.receiverCenter = i.receiver = "RCV";
  i.infoKind = infoKind;
  i.exchangeRef = "0000000001";
  i.syntaxVersion = "CII300";
  i.storageMode = storageMode;
  i.code8 = "S";
  i.code16 = code16;
  i.shortForm = "0";
  i.senderVanAgency = i.senderCenterAgency = i.senderAgency = "001";
  i.receiverVanAgency = i.receiverCenterAgency = i.receiverAgency = "002";
  return i;
}

inline std::tm FixedTime() {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, which makes this 2 January 2024, 03:04:05.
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
  // Both codes are padded with blanks to 12 characters. Key relies on that width, and GroupInfo
  // compares them with the blanks included.
  std::string ownCode = "OWN001      ";
  std::string partnerCode = "PARTNER01   ";
  std::map<std::string, MessageGroupInfo> groups;  // by 情報区分
  std::map<std::string, FormatDefinition> formats;
  // Each flag suppresses one answer: with withoutFormat set, Layout still finds its rows.
  bool withoutFormat = false, withoutEdi = false, withoutLocal = false;
  int groupLookups = 0;

  std::optional<MessageGroupInfo> GroupInfo(const std::string& partner, const std::string& own,
                                            const std::string& infoKind) override {
    // Counted before the checks, so a lookup that finds nothing counts too.
    ++groupLookups;
    if (partner != partnerCode || own != ownCode) return std::nullopt;
    auto it = groups.find(infoKind);
    if (it == groups.end()) return std::nullopt;
    return it->second;
  }
  std::optional<FormatInfo> Format(const std::string& infoKind, const std::string& bpid) override {
    // The BPID is not looked at; 情報区分 alone selects the definition.
    auto it = formats.find(infoKind);
    if (withoutFormat || it == formats.end()) return std::nullopt;
    return it->second.format;
  }
  std::optional<RecordLayout> Layout(char kind, const std::string& infoKind, const std::string& bpid) override {
    auto it = formats.find(infoKind);
    if (it == formats.end() || (kind == 'E' && withoutEdi) || (kind == 'L' && withoutLocal)) return std::nullopt;
    return kind == 'E' ? it->second.ediLayout : it->second.localLayout;
  }

  // A group key of 39 characters for 情報区分 infoKind.
  std::string Key(const std::string& infoKind, const std::string& tag = "HDR01") const {
    // 5 + 4 + 6 + 12 + 12 = 39, which holds for a tag of 5 and an infoKind of 4 characters.
    return tag + infoKind + "XXXXXX" + ownCode + partnerCode;
  }
};

}  // namespace edi::cii::test
