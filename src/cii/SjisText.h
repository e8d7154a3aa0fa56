#pragma once
// Byte-oriented text routines on code page 932 (Shift-JIS) data.
//
// Positions and lengths in local records and CII data are counts of Shift-JIS bytes. Routines
// that work on bytes take an SjisView (a slice of a record, a field or a block) and never go
// through UTF-8, so bytes are carried over exactly; routines that take a std::string_view take
// UTF-8 text and count the bytes of its Shift-JIS form.
//
// Failures throw: TextError for a cut that starts below byte 1, a double-byte character that
// does not fit its field, or an odd byte count where pairs are read; EncodingError
// (platform/Cp932.h) for text that has no code page 932 form or bytes that are not code page 932.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Cp932.h"

namespace edi::cii {

class TextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A read-only view of code page 932 bytes.
struct SjisView {
  std::string_view bytes;

  constexpr SjisView() = default;
  constexpr explicit SjisView(std::string_view b) : bytes(b) {}
  SjisView(const SjisBytes& s) : bytes(s.bytes) {}  // NOLINT: an owned string views as itself
  std::size_t size() const { return bytes.size(); }
  bool empty() const { return bytes.empty(); }
  SjisBytes Copy() const { return SjisBytes(std::string(bytes)); }
};

// ---- Counting and cutting -------------------------------------------------------------------

// Number of Shift-JIS bytes of a UTF-8 text ("ｱA" 2, "あA" 3).
std::int32_t SjisByteLength(std::string_view utf8);

// The first n bytes. On bytes the cut is exact; on text a double-byte character cut through is
// dropped, so the result never has more than n bytes.
SjisView SjisLeft(SjisView bytes, std::size_t n);
std::string SjisLeft(std::string_view utf8, std::size_t n);

// The first n bytes or fewer: a double-byte character cut through by the n-th byte is left out.
SjisView SjisLeftWhole(SjisView bytes, std::size_t n);

// Bytes start .. start + n - 1 (1-based; to the end without n); empty when start is past the
// end; start below 1 throws TextError. On text, characters cut through at either end are dropped.
SjisView SjisMid(SjisView bytes, std::int64_t start, std::optional<std::size_t> n = std::nullopt);
std::string SjisMid(std::string_view utf8, std::int64_t start, std::optional<std::size_t> n = std::nullopt);

// Leading and trailing blanks removed: the half-width blank (0x20) and the ideographic blank
// (0x81 0x40 on a character boundary).
SjisView TrimBlanks(SjisView bytes);
std::string TrimBlanks(std::string_view utf8);

// ---- Fixed fields -----------------------------------------------------------------------------

// Flags returned by TextToField.
inline constexpr int kCopiedSingleByte = 1;
inline constexpr int kCopiedDoubleByte = 2;

// Writes the bytes into the field from its first byte, fills the rest with spaces and drops what
// lies beyond the field. A double-byte character whose second byte would lie beyond the field
// throws TextError. Returns kCopiedSingleByte | kCopiedDoubleByte for what was copied (0 when
// nothing). A lone lead byte at the end of the bytes is copied as a single byte.
int TextToField(std::span<char> field, SjisView bytes);
// The same for a UTF-8 text (its Shift-JIS bytes).
int TextToField(std::span<char> field, std::string_view utf8);

// The text's full-width form written into the field as TextToField does.
void WideTextToField(std::span<char> field, std::string_view utf8);
void WideTextToField(std::span<char> field, SjisView bytes);

// ---- Character sets ----------------------------------------------------------------------------

// Full-width form: every half-width character (ASCII, the blank, half-width katakana) replaced by
// its full-width counterpart, a half-width katakana with a following voiced or semi-voiced mark
// composed into one character (ｶﾞ → ガ); characters already full-width stay. Works on bytes
// without a UTF-8 round trip and gives exactly what the Halfwidth-Fullwidth transliteration
// gives, except where that has no code page 932 form: a lone ﾞ/ﾟ becomes ゛/゜, and a pair
// whose composition is not in the code page (ﾜﾞ) is not composed. Bytes that are not code page
// 932 throw EncodingError.
SjisBytes FullWidth(SjisView bytes);
// The same, appended to out (no allocation once out has grown).
void AppendFullWidth(std::string& out, SjisView bytes);
// The same, returning how many of the bytes appended are whole characters within the first
// `fit` of them (what SjisLeftWhole of the form leaves).
std::size_t AppendFullWidth(std::string& out, SjisView bytes, std::size_t fit);
// The same on UTF-8 text, through the transliteration itself.
std::string FullWidth(std::string_view utf8);

// One character per byte, each byte taken on its own as a one-byte code: ASCII as itself,
// 0xA1-0xDF as half-width katakana, every other byte as U+FFFD. Returns UTF-8.
std::string BytesToText(SjisView bytes);

// The 1-byte character set conversion. Mode "MS": the first byte only; an ASCII letter gives the
// letter in lower case, anything else one space. Any other mode: the bytes unchanged (bytes that
// are not code page 932 are passed through, not altered).
SjisBytes DecodeSingleByte(SjisView bytes, std::string_view mode);

// The 2-byte character set conversion; mode = code of the input bytes, then the code wanted:
// "M" Shift-JIS, "S" JIS X 0208 (two 7-bit bytes per character, no escapes), "U" UTF-16LE.
// Returns the bytes of the result as they go into a field:
//   "MS": each double-byte Shift-JIS pair as its two JIS bytes, single bytes unchanged;
//   "MU": the UTF-16LE code units of the Shift-JIS text; "MM" and other second letters: unchanged;
//   "SM": JisToSjis of the input; "SU": its UTF-16LE form;
//   "UM": the Shift-JIS form of the UTF-16LE input; "US": its JIS form; "UU": unchanged.
// An odd byte count where pairs are read throws TextError; a text without Shift-JIS form throws
// EncodingError. Modes with another first letter read the input as Shift-JIS.
SjisBytes ConvertDoubleByte(SjisView bytes, std::string_view mode);

// JIS X 0208 pairs to Shift-JIS pairs (0x24 0x22 → 0x82 0xA0); an odd count throws TextError.
SjisBytes JisToSjis(SjisView bytes);
// Every double-byte Shift-JIS character to its two JIS bytes; single bytes unchanged.
SjisBytes SjisToJis(SjisView bytes);

// ---- Values -------------------------------------------------------------------------------------

// The default when the value is null, otherwise the value trimmed of blanks (as TrimBlanks).
std::string TrimOrDefault(const std::optional<std::string>& value, const std::string& fallback);

// Lenient numeric reading: blanks, tabs and line feeds anywhere are ignored; then an optional
// sign, digits with an optional decimal point and an optional exponent ("E" or "D", signed) are
// read up to the first other character; nothing readable gives 0. "&H…" and "&O…" are read as
// hexadecimal and octal integers. Works on UTF-8 and Shift-JIS bytes alike (only ASCII counts).
// A value beyond the double range throws TextError.
double NumericValue(std::string_view text);

// A plain decimal text: blanks around it, an optional sign, at most 15 digits with at most one
// decimal point, nothing else (the empty text and a lone sign or point read as 0). Its value is
// exactly (negative ? -1 : 1) * digits / 10^scale; nullopt for any other text.
struct PlainDecimal {
  bool negative = false;
  std::uint64_t digits = 0;
  int scale = 0;            // digits after the point
  std::string_view number;  // the text without the blanks around it
};
std::optional<PlainDecimal> ReadPlainDecimal(std::string_view text);

// Strict number: the whole text (blanks around it allowed) is a decimal number; nullopt if not.
std::optional<double> StrictNumber(std::string_view text);

// The shortest decimal text of a value with at most 15 significant digits: "1250", "-12",
// "0.5", "1E+15", "1.5E-07".
std::string NumberText(double value);

// The two-digit-year rule of dates: a text of exactly 6 characters gets "20" in front when its
// first two characters read as 0-50, "19" when 51-99; any other text is returned unchanged.
std::string PrefixCentury(std::string_view text);

}  // namespace edi::cii
