// Field values of local records converted by their attributes for the encoder.
#include "cii/FieldConversion.h"

#include <cmath>
#include <cstring>

namespace edi::cii {
namespace {

using field_detail::ExactDecimalText;
using field_detail::IsMs;
using field_detail::SingleByteResult;
using field_detail::Slice;

// Exponents 0 to 10 come from the table as exactly represented powers. A negative exponent or one
// above 10 must not index the table and goes through std::pow.
double Pow10(std::int32_t e) {
  static const double table[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
  if (e >= 0 && e <= 10) return table[e];
  return std::pow(10.0, e);
}

// The decimal text of an integral value; NumberText for values it cannot write exactly.
std::string IntegerText(double v) { return NumberText(v); }

// v through its 15-significant-digit text, then rounded towards minus infinity.
double Floor15(double v) {
  // Infinity and NaN have no digits to write, so they are rejected before the tests below, where
  // infinity would pass as equal to its own floor.
  if (!std::isfinite(v)) throw TextError("numeric value out of range");
  if (v == std::floor(v) && std::fabs(v) < 1e15) return v;  // already exact
  // The detour through text absorbs binary rounding error: 0.29 * 100 is 28.999999999999996 as a
  // double, which a direct floor would turn into 28, while its 15-digit text reads back as 29.
  return std::floor(NumericValue(NumberText(v)));
}

// The last n characters of an ASCII text (all of it when shorter; none when n <= 0).
std::string_view Last(std::string_view s, std::int32_t n) {
  // This test has to precede the cast, since a negative n would become a huge size and keep the
  // whole text.
  if (n <= 0) return {};
  auto k = static_cast<std::size_t>(n);
  return k >= s.size() ? s : s.substr(s.size() - k);
}

}  // namespace

namespace field_detail {

void ThrowStartBelowOne() { throw TextError("a field starts below byte 1"); }

// The conversion completes before scratch is assigned, so bytes may itself be a view of scratch.
// Earlier views of scratch are invalid afterwards.
std::string_view DecodeMsResult(std::string& scratch, std::string_view bytes, const FieldModes& modes) {
  scratch = DecodeSingleByte(SjisView(bytes), modes.singleByte).bytes;
  return scratch;
}

std::string_view NumericValueRest(std::string& scratch, const FieldShape& f, SjisView field, const FieldModes& modes) {
  bool ms = IsMs(modes);
  if (!ms) {
    // An engaged but empty result is final and means no element. Only nullopt goes on to the
    // computation in doubles.
    if (std::optional<std::string_view> exact = ExactNumericText(scratch, field.bytes, f.ediDecimals, f.ediLength))
      return *exact;
  }
  std::string_view text = NumericText(scratch, field.bytes, f.ediDecimals, f.ediLength);
  if (text.empty()) return {};
  std::string_view result = SingleByteResult(scratch, text, modes);
  // NumericText has already dropped a zero. This second test is on the text after the character
  // set conversion.
  if (ms && NumericValue(result) == 0) return {};
  return result;
}

std::string_view DateValueRest(std::string& scratch, const FieldShape& f, SjisView field, const FieldModes& modes) {
  // Ideographic blanks count as blanks too.
  if (f.localLength == 6 && TrimBlanks(field).empty()) return {};
  std::string text = f.localLength == 6 ? PrefixCentury(field.bytes) : std::string(field.bytes);
  // The cut is from the left and the rest is read as a number, so leading zeros go too: "20050102"
  // with an ediLength of 6 keeps "050102" and gives "50102".
  double n = NumericValue(Last(text, f.ediLength));
  if (n == 0) return {};
  scratch = NumberText(n);
  std::string_view result = SingleByteResult(scratch, std::string_view(scratch), modes);
  // Six zeros become "20000000" once the century is added, which is not 0 and so needs its own
  // test. With an ediLength of 6 the century is cut off again and the zero test above ends it.
  if (result == "20000000" || (IsMs(modes) && NumericValue(result) == 0)) return {};
  return result;
}

}  // namespace field_detail

FieldModes MakeFieldModes(const std::string& singleByteSet, unsigned char code8, unsigned char code16) {
  FieldModes m;
  // code8 is appended as decimal digits, while code16 below is appended as the character itself.
  m.singleByte = singleByteSet + std::to_string(static_cast<int>(code8));
  // The std::string is needed because adding a char to a bare literal would be pointer arithmetic.
  // DoubleByteValueOf reads the character back at index 1.
  m.doubleByte = std::string("M") + static_cast<char>(code16);
  return m;
}

// For example "12.345" with 2 decimals and length 3 scales to 1234.5, is floored to "1234", cut to
// "234" and returned as that. A minus sign counts as a character, so -12 cut to length 2 becomes
// "12".
std::string_view NumericText(std::string& scratch, std::string_view field, std::int32_t decimals, std::int32_t length) {
  double v = NumericValue(field) * Pow10(decimals);
  std::string t = IntegerText(Floor15(v));
  std::string_view kept = Last(t, length);
  // An integer text that was not cut reads back as itself.
  bool plain = kept.size() == t.size() && t.find('E') == std::string::npos;
  // kept views t, so it has to be read here, before t is moved from. Reading a cut text back drops
  // its leading zeros: "1005" cut to "005" gives "5".
  double n = plain ? 0 : std::floor(NumericValue(kept));
  scratch = plain ? std::move(t) : IntegerText(n);
  // In the plain case n is only a placeholder 0, so the text is compared instead.
  if (plain ? scratch == "0" : n == 0) return {};
  return scratch;
}

std::optional<std::string_view> ExactNumericText(std::string& scratch, std::string_view field, std::int32_t decimals,
                                                 std::int32_t length) {
  if (decimals < 0 || decimals > 10) return std::nullopt;
  std::optional<PlainDecimal> d = ReadPlainDecimal(field);
  if (!d) return std::nullopt;
  return ExactDecimalText(scratch, *d, decimals, length);
}

// The match is exact, including case and length. Any other attribute gives None, for which
// FieldValueView returns an empty value and FieldProgram::AddField adds no step.
FieldKind KindOf(const std::string& a) {
  if (a == "N" || a == "9") return FieldKind::Numeric;
  if (a == "B") return FieldKind::RawBytes;
  if (a == "X") return FieldKind::Alphanumeric;
  if (a == "Y") return FieldKind::Date;
  if (a == "K") return FieldKind::DoubleByte;
  return FieldKind::None;
}

FieldShape ShapeOf(const RecordFormatRow& edi, const RecordFormatRow& local) {
  // The initializers are positional and must follow the member order of FieldShape. Both rows have
  // the same type, so swapping the arguments would still compile.
  return FieldShape{local.length, local.decimalLength, edi.length, edi.decimalLength};
}

std::string_view RawBytesValueOf(std::string& scratch, const FieldShape& f, SjisView data, std::int64_t start,
                                 const FieldModes& modes) {
  SjisView field = Slice(data, start, f.localLength);
  // A field that runs past the end of the data is filled up with blanks: length 5 with only "AB"
  // left gives "AB" and three blanks. Blanks are not trimmed here, unlike in DoubleByteValueOf.
  if (f.localLength > 0 && field.size() < static_cast<std::size_t>(f.localLength)) {
    scratch.assign(field.bytes);
    scratch.resize(static_cast<std::size_t>(f.localLength), ' ');
    return SingleByteResult(scratch, std::string_view(scratch), modes);
  }
  return SingleByteResult(scratch, field.bytes, modes);
}

std::string_view DoubleByteValueOf(std::string& value, const FieldShape& f, SjisView data, std::int64_t start,
                                   const FieldModes& modes) {
  SjisView field = TrimBlanks(Slice(data, start, f.localLength));
  // The ediLength test also protects the cast to size_t below from negative values.
  if (field.empty() || f.ediLength <= 0) return {};
  value.clear();
  // Its first E.length bytes, a character cut through left out. Already full-width, so writing
  // it into a field of its own size changes nothing.
  std::size_t kept = AppendFullWidth(value, field, static_cast<std::size_t>(f.ediLength));
  // value may hold more than kept bytes, so only that prefix is used: two-byte characters with an
  // ediLength of 5 leave 4 bytes.
  SjisView cut(std::string_view(value).substr(0, kept));
  char to = modes.doubleByte.size() > 1 ? modes.doubleByte[1] : '\0';
  // Only these two codes convert the text. For others, including a mode without a second
  // character, the full-width text is returned as a view of value.
  if (to == 'S' || to == 'U') {
    value = ConvertDoubleByte(cut, modes.doubleByte).bytes;
    return value;
  }
  return cut.bytes;
}

std::string_view FieldValueView(std::string& scratch, FieldKind kind, const RecordFormatRow& edi,
                                const RecordFormatRow& local, SjisView data, std::int64_t start,
                                const FieldModes& modes) {
  const FieldShape shape = ShapeOf(edi, local);
  switch (kind) {
    case FieldKind::Numeric: return NumericValueOf(scratch, shape, data, start, modes);
    case FieldKind::RawBytes: return RawBytesValueOf(scratch, shape, data, start, modes);
    case FieldKind::Alphanumeric: return AlphanumericValueOf(scratch, shape, data, start, modes);
    case FieldKind::Date: return DateValueOf(scratch, shape, data, start, modes);
    case FieldKind::DoubleByte: return DoubleByteValueOf(scratch, shape, data, start, modes);
    case FieldKind::None: break;
  }
  return {};
}

void FieldValue(std::string& value, const RecordFormatRow& edi, const RecordFormatRow& local, SjisView data,
                std::int64_t start, const FieldModes& modes) {
  std::string scratch;
  std::string_view v = FieldValueView(scratch, KindOf(edi.attribute), edi, local, data, start, modes);
  // v may point into the local scratch, so its bytes are copied out before this function returns.
  value.assign(v);
}

}  // namespace edi::cii
