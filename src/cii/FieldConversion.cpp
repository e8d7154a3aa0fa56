#include "cii/FieldConversion.h"

#include <charconv>
#include <cmath>

namespace edi::cii {
namespace {

// The bytes [start, start + n) of the data part; shorter or empty past its end.
SjisView Slice(SjisView data, std::int64_t start, std::int64_t n) {
  if (start < 1) throw TextError("a field starts below byte 1");
  auto from = static_cast<std::size_t>(start - 1);
  if (n <= 0 || from >= data.size()) return SjisView();
  return SjisView(data.bytes.substr(from, static_cast<std::size_t>(n)));
}

// The 1-byte character set conversion of a result: the bytes themselves unless the mode is "MS".
std::string_view SingleByteResult(std::string& scratch, std::string_view bytes, const FieldModes& modes) {
  if (modes.singleByte == "MS") {
    scratch = DecodeSingleByte(SjisView(bytes), modes.singleByte).bytes;
    return scratch;
  }
  return bytes;
}

double Pow10(std::int32_t e) {
  static const double table[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
  if (e >= 0 && e <= 10) return table[e];
  return std::pow(10.0, e);
}

// The decimal text of an integral value; NumberText for values it cannot write exactly.
std::string IntegerText(double v) {
  return NumberText(v);
}

// v through its 15-significant-digit text, then rounded towards minus infinity.
double Floor15(double v) {
  if (!std::isfinite(v)) throw TextError("numeric value out of range");
  if (v == std::floor(v) && std::fabs(v) < 1e15) return v;  // already exact
  return std::floor(NumericValue(NumberText(v)));
}

// The last n characters of an ASCII text (all of it when shorter; none when n <= 0).
std::string_view Last(std::string_view s, std::int32_t n) {
  if (n <= 0) return {};
  auto k = static_cast<std::size_t>(n);
  return k >= s.size() ? s : s.substr(s.size() - k);
}

// A field of plain digits (blanks around them, no sign, no point) read exactly; false otherwise.
bool PlainInteger(std::string_view text, std::int64_t& n) {
  std::size_t i = 0, e = text.size();
  while (i < e && text[i] == ' ') ++i;
  while (e > i && text[e - 1] == ' ') --e;
  if (e - i > 15) return false;
  n = 0;
  for (; i < e; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

std::string_view NumericValueOf(std::string& scratch, const RecordFormatRow& e, const RecordFormatRow& l,
                                SjisView data, std::int64_t start, const FieldModes& modes) {
  SjisView field = Slice(data, start, l.Length + (l.DecimalLength != 0 ? 1 : 0));
  std::int64_t integer = 0;
  if (l.DecimalLength == 0 && e.DecimalLength == 0 && PlainInteger(field.bytes, integer) && modes.singleByte != "MS") {
    // Plain digits: the value is its own integer text, and a cut on the left reads back as digits.
    if (integer == 0) return {};
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, integer);
    std::string_view t(digits, static_cast<std::size_t>(end - digits));
    std::string_view kept = Last(t, e.Length);
    std::int64_t again = 0;
    for (char c : kept) again = again * 10 + (c - '0');
    if (again == 0) return {};
    auto [end2, ec2] = std::to_chars(digits, digits + sizeof digits, again);
    scratch.assign(digits, end2);
    return scratch;
  }
  double v = NumericValue(field.bytes) * Pow10(e.DecimalLength);
  std::string t = IntegerText(Floor15(v));
  std::string_view kept = Last(t, e.Length);
  // An integer text that was not cut reads back as itself.
  bool plain = kept.size() == t.size() && t.find('E') == std::string::npos;
  double n = plain ? 0 : std::floor(NumericValue(kept));
  scratch = plain ? std::move(t) : IntegerText(n);
  if (plain ? scratch == "0" : n == 0) return {};
  std::string_view result = SingleByteResult(scratch, std::string_view(scratch), modes);
  if (modes.singleByte == "MS" && NumericValue(result) == 0) return {};
  return result;
}

std::string_view DateValueOf(std::string& scratch, const RecordFormatRow& e, const RecordFormatRow& l, SjisView data,
                             std::int64_t start, const FieldModes& modes) {
  SjisView field = Slice(data, start, l.Length);
  // A six-byte date of blanks, or one lying beyond the end of a short record, gives no element
  // (the century rule would otherwise turn it into the value 20).
  if (l.Length == 6 && TrimBlanks(field).empty()) return {};
  if (modes.singleByte != "MS" && e.Length > 0 && field.size() == static_cast<std::size_t>(l.Length) &&
      (l.Length == 6 || l.Length == 8)) {
    // All digits: the century and the cut are arithmetic on the number itself.
    std::int64_t n = 0;
    bool digits = true;
    for (char c : field.bytes) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      n = n * 10 + (c - '0');
    }
    if (digits) {
      if (l.Length == 6) n += (n / 10000 <= 50) ? 20000000 : 19000000;
      if (e.Length < 8) {
        std::int64_t m = 1;
        for (int i = 0; i < e.Length; ++i) m *= 10;
        n %= m;
      }
      if (n == 0 || n == 20000000) return {};
      char text[24];
      auto [end, ec] = std::to_chars(text, text + sizeof text, n);
      scratch.assign(text, end);
      return scratch;
    }
  }
  std::string text = l.Length == 6 ? PrefixCentury(field.bytes) : std::string(field.bytes);
  double n = NumericValue(Last(text, e.Length));
  if (n == 0) return {};
  scratch = NumberText(n);
  std::string_view result = SingleByteResult(scratch, std::string_view(scratch), modes);
  if (result == "20000000" || (modes.singleByte == "MS" && NumericValue(result) == 0)) return {};
  return result;
}

std::string_view RawBytesValueOf(std::string& scratch, const RecordFormatRow& l, SjisView data, std::int64_t start,
                                 const FieldModes& modes) {
  SjisView field = Slice(data, start, l.Length);
  if (l.Length > 0 && field.size() < static_cast<std::size_t>(l.Length)) {
    scratch.assign(field.bytes);
    scratch.resize(static_cast<std::size_t>(l.Length), ' ');
    return SingleByteResult(scratch, std::string_view(scratch), modes);
  }
  return SingleByteResult(scratch, field.bytes, modes);
}

std::string_view AlphanumericValueOf(std::string& scratch, const RecordFormatRow& l, SjisView data,
                                     std::int64_t start, const FieldModes& modes) {
  SjisView field = TrimBlanks(Slice(data, start, l.Length));
  if (field.empty()) return {};
  return SingleByteResult(scratch, field.bytes, modes);
}

std::string_view DoubleByteValueOf(std::string& value, const RecordFormatRow& e, const RecordFormatRow& l,
                                   SjisView data, std::int64_t start, const FieldModes& modes) {
  SjisView field = TrimBlanks(Slice(data, start, l.Length));
  if (field.empty() || e.Length <= 0) return {};
  thread_local std::string wide;
  wide.clear();
  AppendFullWidth(wide, field);
  // Already full-width, so writing it into a field of its own size changes nothing.
  SjisView cut = SjisLeftWhole(SjisView(wide), static_cast<std::size_t>(e.Length));
  char to = modes.doubleByte.size() > 1 ? modes.doubleByte[1] : '\0';
  if (to == 'S' || to == 'U') {
    value = ConvertDoubleByte(cut, modes.doubleByte).bytes;
  } else {
    value.assign(cut.bytes);
  }
  return value;
}

}  // namespace
FieldModes MakeFieldModes(const std::string& singleByteSet, unsigned char code8, unsigned char code16) {
  FieldModes m;
  m.singleByte = singleByteSet + std::to_string(static_cast<int>(code8));
  m.doubleByte = std::string("M") + static_cast<char>(code16);
  return m;
}

FieldKind KindOf(const std::string& a) {
  if (a == "N" || a == "9") return FieldKind::Numeric;
  if (a == "B") return FieldKind::RawBytes;
  if (a == "X") return FieldKind::Alphanumeric;
  if (a == "Y") return FieldKind::Date;
  if (a == "K") return FieldKind::DoubleByte;
  return FieldKind::None;
}

std::string_view FieldValueView(std::string& scratch, FieldKind kind, const RecordFormatRow& edi,
                                const RecordFormatRow& local, SjisView data, std::int64_t start,
                                const FieldModes& modes) {
  switch (kind) {
    case FieldKind::Numeric: return NumericValueOf(scratch, edi, local, data, start, modes);
    case FieldKind::RawBytes: return RawBytesValueOf(scratch, local, data, start, modes);
    case FieldKind::Alphanumeric: return AlphanumericValueOf(scratch, local, data, start, modes);
    case FieldKind::Date: return DateValueOf(scratch, edi, local, data, start, modes);
    case FieldKind::DoubleByte: return DoubleByteValueOf(scratch, edi, local, data, start, modes);
    case FieldKind::None: break;
  }
  return {};
}

void FieldValue(std::string& value, const RecordFormatRow& edi, const RecordFormatRow& local, SjisView data,
                std::int64_t start, const FieldModes& modes) {
  std::string scratch;
  std::string_view v = FieldValueView(scratch, KindOf(edi.Attribute), edi, local, data, start, modes);
  value.assign(v);
}

}  // namespace edi::cii
