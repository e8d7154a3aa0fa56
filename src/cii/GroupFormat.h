#pragma once
// The definitions of message groups as one conversion uses them: read once per group key and
// kept, with every format prepared (and compiled) once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cii/CiiFormat.h"
#include "cii/Definitions.h"
#include "cii/FieldConversion.h"
#include "cii/FieldProgram.h"
#include "cii/ItemWalk.h"

namespace edi::cii {

// What the conversion stage records of the last group read: BPID, the group key's 情報区分 and the
// format's 格納モード (empty until read).
struct GroupSummary {
  std::string bpid;
  std::string infoKind;
  std::string storageMode;
};

// The format definition of one 情報区分 and BPID with the character modes of the headers that use
// it, prepared for encoding message bodies: by its flat program where the layouts fit one, else
// by the item walk.
class GroupFormat {
 public:
  // Throws as ItemWalk::Prepare does.
  GroupFormat(FormatDefinition definition, const MessageGroupHeader& header);
  GroupFormat(const GroupFormat&) = delete;
  GroupFormat& operator=(const GroupFormat&) = delete;

  // The body of one data part into w: kResultOk or the error code (0005 or 0006).
  ResultCode EncodeBody(BodyWork& w, SjisView data) const {
    return program_ ? program_->Run(w, data) : walk_.BuildBody(w, data, modes_);
  }
  const FormatDefinition& Definition() const { return definition_; }
  // The compiled form, null when the walk encodes the bodies.
  const FieldProgram* Program() const { return program_ ? &*program_ : nullptr; }

 private:
  FormatDefinition definition_;
  FieldModes modes_;
  ItemWalk walk_;
  std::optional<FieldProgram> program_;
};

// Everything a group key needs, read once per conversion.
struct GroupDefinitions {
  MessageGroupHeader header;  // filled from the FL1916 row (the creation time varies)
  char storageMode = ' ';
  GroupSummary summary;
  std::shared_ptr<const GroupFormat> format;  // null only when preparing it failed
};

// One message group's header as written: its definitions' header with the creation time of the
// moment the group began.
struct GroupStart {
  const GroupDefinitions* group = nullptr;
  char created[12] = {};

  void HeaderInto(char* out) const;
};

// The definitions read in one conversion: by group key (its 情報区分, 自社コード and 相手先コード,
// as the key's bytes), and the formats by 情報区分, BPID and the header's character codes.
class DefinitionCache {
 public:
  // The bytes of the key that choose its definitions.
  static void DefinitionKey(std::string_view key, std::string& out);

  const GroupDefinitions* Find(const std::string& definitionKey) const;
  const GroupDefinitions* Add(const std::string& definitionKey, std::unique_ptr<GroupDefinitions> group);
  std::shared_ptr<const GroupFormat> FindFormat(const std::string& formatKey) const;
  void AddFormat(const std::string& formatKey, std::shared_ptr<const GroupFormat> format);
  void Clear();

 private:
  std::unordered_map<std::string, std::unique_ptr<GroupDefinitions>> groups_;
  std::unordered_map<std::string, std::shared_ptr<const GroupFormat>> formats_;
};

// The bytes of characters first .. last (1-based, inclusive) of a Shift-JIS text.
std::string_view Characters(std::string_view s, std::size_t first, std::size_t last);

}  // namespace edi::cii
