// The strict and lenient number rules of the settings and status files.
#include "base/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace edi {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// "&H" digits: up to eight hex digits, read as a 32-bit two's-complement value, so that a colour
// with the top bit set (a system colour index such as &H8000000F) keeps the value the platform
// gives it. More digits do not fit.
std::optional<double> HexValue(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return static_cast<double>(static_cast<std::int32_t>(v));
}

// A decimal number: optional sign, digits with an optional decimal point, optional exponent
// (E or D, with optional sign). `number` holds only those characters; nullopt when it does not
// form a number or the number does not fit a double.
std::optional<double> DecimalValue(std::string number) {
  if (!number.empty() && number[0] == '+') number.erase(0, 1);
  for (char& c : number) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  double v = 0;
  auto [p, ec] = std::from_chars(number.data(), number.data() + number.size(), v, std::chars_format::general);
  if (ec != std::errc() || p != number.data() + number.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

// Length of the decimal number at the start of s (the grammar of DecimalValue), 0 when there is
// none. An exponent mark without digits after it is not part of the number.
std::size_t DecimalLength(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0;
  std::size_t mantissaEnd = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t expDigits = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++expDigits;
    if (expDigits > 0) return j;
  }
  return mantissaEnd;
}

bool StartsWithHexMark(std::string_view s) { return s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h'); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Rounds to the nearest whole number, halves to the even neighbour.
double RoundHalfEven(double v) {
  double r = std::round(v);  // halves away from zero
  if (std::fabs(v - std::trunc(v)) == 0.5 && std::fmod(r, 2.0) != 0.0) r -= std::copysign(1.0, v);
  return r;
}

}  // namespace

double StrictDouble(const std::string& text) {
  std::string_view s(text);
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  if (s.empty()) throw NumberError("an empty value is not a number");

  std::optional<double> v;
  if (StartsWithHexMark(s)) {
    v = HexValue(s.substr(2));
  } else if (DecimalLength(s) == s.size()) {
    v = DecimalValue(std::string(s));
  }
  if (!v) throw NumberError(Quoted(text) + " is not a number");
  return *v;
}

std::int16_t StrictInt16(const std::string& text) {
  double r = RoundHalfEven(StrictDouble(text));
  if (r < std::numeric_limits<std::int16_t>::min() || r > std::numeric_limits<std::int16_t>::max()) {
    throw NumberError(Quoted(text) + " is outside -32768..32767");
  }
  return static_cast<std::int16_t>(r);
}

double LenientNumber(const std::string& text) {
  // Blanks anywhere are skipped, as if they were not there.
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n') s += c;
  }
  if (StartsWithHexMark(s)) {
    std::size_t n = 2;
    while (n < s.size() && IsHexDigit(s[n])) ++n;
    return HexValue(std::string_view(s).substr(2, n - 2)).value_or(0);
  }
  std::size_t len = DecimalLength(s);
  if (len == 0) return 0;
  return DecimalValue(s.substr(0, len)).value_or(0);
}

std::optional<std::int64_t> CountArgument(const std::string& text, std::int64_t max) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const std::int64_t value = std::stoll(text);
  if (value > max) return std::nullopt;
  return value;
}

}  // namespace edi
