#include "cii/FieldConversion.h"

#include <cmath>

namespace edi::cii {
namespace {

// The bytes [start, start + n) of the data part; shorter or empty past its end.
SjisView Slice(SjisView data, std::int64_t start, std::int64_t n) {
  if (n <= 0) {
    if (start < 1) throw TextError("a field starts below byte 1");
    return SjisView();
  }
  return SjisMid(data, start, static_cast<std::size_t>(n));
}

void SingleByteResult(std::string& value, std::string_view bytes, const FieldModes& modes) {
  if (modes.singleByte == "MS") {
    value = DecodeSingleByte(SjisView(bytes), modes.singleByte).bytes;
  } else {
    value.assign(bytes);
  }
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

void NumericValueOf(std::string& value, const RecordFormatRow& e, const RecordFormatRow& l, SjisView data,
                    std::int64_t start, const FieldModes& modes) {
  SjisView field = Slice(data, start, l.Length + (l.DecimalLength != 0 ? 1 : 0));
  double v = NumericValue(field.bytes) * Pow10(e.DecimalLength);
  std::string t = IntegerText(Floor15(v));
  std::string_view kept = Last(t, e.Length);
  // An integer text that was not cut reads back as itself.
  bool plain = kept.size() == t.size() && t.find('E') == std::string::npos;
  std::string text = plain ? std::move(t) : IntegerText(std::floor(NumericValue(kept)));
  SingleByteResult(value, text, modes);
  if (NumericValue(value) == 0) value.clear();
}

void DateValueOf(std::string& value, const RecordFormatRow& e, const RecordFormatRow& l, SjisView data,
                 std::int64_t start, const FieldModes& modes) {
  SjisView field = Slice(data, start, l.Length);
  // A six-byte date of blanks, or one lying beyond the end of a short record, gives no element
  // (the century rule would otherwise turn it into the value 20).
  if (l.Length == 6 && TrimBlanks(field).empty()) {
    value.clear();
    return;
  }
  std::string text = l.Length == 6 ? PrefixCentury(field.bytes) : std::string(field.bytes);
  std::string_view kept = Last(text, e.Length);
  std::string number = NumberText(NumericValue(kept));
  SingleByteResult(value, number, modes);
  if (NumericValue(value) == 0 || value == "20000000") value.clear();
}

void RawBytesValueOf(std::string& value, const RecordFormatRow& l, SjisView data, std::int64_t start,
                     const FieldModes& modes) {
  SjisView field = Slice(data, start, l.Length);
  std::string padded(field.bytes);
  if (l.Length > 0) padded.resize(static_cast<std::size_t>(l.Length), ' ');
  SingleByteResult(value, padded, modes);
}

void AlphanumericValueOf(std::string& value, const RecordFormatRow& l, SjisView data, std::int64_t start,
                         const FieldModes& modes) {
  SjisView field = TrimBlanks(Slice(data, start, l.Length));
  SingleByteResult(value, field.bytes, modes);
}

void DoubleByteValueOf(std::string& value, const RecordFormatRow& e, const RecordFormatRow& l, SjisView data,
                       std::int64_t start, const FieldModes& modes) {
  SjisView field = TrimBlanks(Slice(data, start, l.Length));
  value.clear();
  if (field.empty() || e.Length <= 0) return;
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

void FieldValue(std::string& value, FieldKind kind, const RecordFormatRow& edi, const RecordFormatRow& local,
                SjisView data, std::int64_t start, const FieldModes& modes) {
  switch (kind) {
    case FieldKind::Numeric: return NumericValueOf(value, edi, local, data, start, modes);
    case FieldKind::RawBytes: return RawBytesValueOf(value, local, data, start, modes);
    case FieldKind::Alphanumeric: return AlphanumericValueOf(value, local, data, start, modes);
    case FieldKind::Date: return DateValueOf(value, edi, local, data, start, modes);
    case FieldKind::DoubleByte: return DoubleByteValueOf(value, edi, local, data, start, modes);
    case FieldKind::None: break;
  }
  value.clear();
}

void FieldValue(std::string& value, const RecordFormatRow& edi, const RecordFormatRow& local, SjisView data,
                std::int64_t start, const FieldModes& modes) {
  FieldValue(value, KindOf(edi.Attribute), edi, local, data, start, modes);
}

}  // namespace edi::cii
