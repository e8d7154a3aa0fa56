#pragma once
// The value of one CII element, taken from a field of a local record's data part by the item's
// attribute: "N"/"9" numeric, "B" raw bytes, "X" alphanumeric, "Y" date, "K" double-byte text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cii/Definitions.h"
#include "cii/SjisText.h"

namespace edi::cii {

// The character set modes of one message group.
struct FieldModes {
  // 1バイト文字集合 of the format followed by the decimal value of the header's 8ビット文字コード
  // byte ("M" and "S" give "M83").
  std::string singleByte;
  // "M" followed by the header's 16ビット文字コード character.
  std::string doubleByte;
};

FieldModes MakeFieldModes(const std::string& singleByteSet, unsigned char code8, unsigned char code16);

// The conversion an attribute selects.
enum class FieldKind { Numeric, RawBytes, Alphanumeric, Date, DoubleByte, None };
FieldKind KindOf(const std::string& attribute);

// The numeric rule on the text of a field: its value times 10^decimals, through its text of at
// most 15 significant digits (NumberText) rounded towards minus infinity, cut to its last `length`
// characters and read back the same way. Returns the element's text, empty for no element (a
// result of 0); the view points into `scratch` (valid until it changes).
// NumericText computes it as the rule is written, in doubles. ExactNumericText gives the same
// text with integer arithmetic for a plain decimal field (ReadPlainDecimal) with 0 <= decimals
// <= 10 whose scaled value lies below 10^15 in magnitude, and nullopt for every other field.
std::string_view NumericText(std::string& scratch, std::string_view field, std::int32_t decimals, std::int32_t length);
std::optional<std::string_view> ExactNumericText(std::string& scratch, std::string_view field, std::int32_t decimals,
                                                 std::int32_t length);

// The numbers of an item's two layout rows that its value depends on.
struct FieldShape {
  std::int32_t localLength = 0;    // L.length: the field's bytes
  std::int32_t localDecimals = 0;  // L.decimalLength: not 0 when the field holds a decimal point
  std::int32_t ediLength = 0;      // E.length
  std::int32_t ediDecimals = 0;    // E.decimalLength
};
FieldShape ShapeOf(const RecordFormatRow& edi, const RecordFormatRow& local);

// One routine per attribute kind: the value of the field that starts at byte `start` (1-based)
// of the data part, as a view of the data part or of `scratch` (valid until either changes);
// empty means no element. A start below 1 throws TextError.
inline std::string_view NumericValueOf(std::string& scratch, const FieldShape& shape, SjisView data, std::int64_t start,
                                       const FieldModes& modes);
std::string_view RawBytesValueOf(std::string& scratch, const FieldShape& shape, SjisView data, std::int64_t start,
                                 const FieldModes& modes);
inline std::string_view AlphanumericValueOf(std::string& scratch, const FieldShape& shape, SjisView data,
                                            std::int64_t start, const FieldModes& modes);
inline std::string_view DateValueOf(std::string& scratch, const FieldShape& shape, SjisView data, std::int64_t start,
                                    const FieldModes& modes);
std::string_view DoubleByteValueOf(std::string& scratch, const FieldShape& shape, SjisView data, std::int64_t start,
                                   const FieldModes& modes);

// Computes the value of EDI-layout item `edi` from the field that local-layout row `local`
// describes, starting at byte `start` (1-based) of the data part. `value` receives the element's
// bytes; empty means that no element is written. Throws TextError for a start below 1,
// EncodingError for a double-byte field that is not code page 932 text.
void FieldValue(std::string& value, const RecordFormatRow& edi, const RecordFormatRow& local, SjisView data,
                std::int64_t start, const FieldModes& modes);
// The same with the attribute's kind already known, without copying: the value is returned as a
// view of the data part or of `scratch` (valid until either changes); empty means no element.
std::string_view FieldValueView(std::string& scratch, FieldKind kind, const RecordFormatRow& edi,
                                const RecordFormatRow& local, SjisView data, std::int64_t start,
                                const FieldModes& modes);

}  // namespace edi::cii

// The definitions of the routines declared inline above.
#include "cii/FieldValuesInline.h"
