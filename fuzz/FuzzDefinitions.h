#pragma once
// Definitions held in memory for the fuzz targets: the same format and EDI layout for every key,
// with items, a nested group, an extended tag and every attribute.
#include <optional>
#include <string>

#include "cii/Encoder.h"

namespace edi::fuzz {

inline cii::RecordFormatRow Row(std::int32_t level, std::int32_t itemNo, const char* attribute, const char* multi = "0",
                                std::int32_t length = 8) {
  cii::RecordFormatRow r;
  r.level = level;
  r.itemNo = itemNo;
  r.attribute = attribute;
  r.multiDetailNo = multi;
  r.length = length;
  r.repeatCount = 3;
  return r;
}

class FuzzDefinitions : public cii::DefinitionSource {
 public:
  explicit FuzzDefinitions(std::string xmlCharset = "M") {
    format_.xmlCharset = std::move(xmlCharset);
    format_.singleByteSet = "M";
    layout_ = {Row(0, 1, "X"),      Row(0, 2, "9"),   Row(0, 0, "M", "5"),  Row(1, 3, "K"),
               Row(1, 0, "M", "0"), Row(2, 4, "B"),   Row(1, 5, "Y"),       Row(0, 0, "M", "12"),
               Row(1, 6, "N"),      Row(0, 300, "X"), Row(0, 0x12345, "B"), Row(0, 7, "Q")};
    for (std::size_t i = 0; i < layout_.size(); ++i) layout_[i].itemSeq = static_cast<std::int32_t>(i + 1);
  }
  std::optional<cii::MessageGroupInfo> GroupInfo(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<cii::FormatInfo> Format(const std::string&, const std::string&) override { return format_; }
  std::optional<cii::RecordLayout> Layout(char, const std::string&, const std::string&) override { return layout_; }

 private:
  cii::FormatInfo format_;
  cii::RecordLayout layout_;
};

}  // namespace edi::fuzz
