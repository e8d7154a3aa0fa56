#pragma once
// The value routines of the numeric, date and alphanumeric attributes, which nearly every field
// of a record runs: defined in the header so that a compiled layout's loop takes them in. What
// their quick paths leave to the general rules is in FieldConversion.cpp. Only
// FieldConversion.h includes this file. They are always inlined: the compiler would otherwise
// keep the two larger ones apart.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace edi::cii {
namespace field_detail {

[[noreturn, gnu::cold]] void ThrowStartBelowOne();
// The "MS" conversion of a 1-byte result into scratch.
std::string_view DecodeMsResult(std::string& scratch, std::string_view bytes, const FieldModes& modes);
// The numeric rule for a field its quick path does not take (not blank).
std::string_view NumericValueRest(std::string& scratch, const FieldShape& f, SjisView field, const FieldModes& modes);
// The date rule for a field that is not all digits of a six- or eight-byte date (and, of six
// bytes, not all half-width blanks).
std::string_view DateValueRest(std::string& scratch, const FieldShape& f, SjisView field, const FieldModes& modes);

inline std::uint64_t Load64(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline std::uint32_t Load32(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Whether every byte of the n bytes at p passes `test`, which checks a word of 8 bytes, one of 4
// and a single byte. Fields of 4 bytes or more are read in words, the last word overlapping the
// one before it, never past the field.
template <typename Test>
inline bool EveryByte(const char* p, std::size_t n, Test test) {
  if (n >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      if (!test(Load64(p + i))) return false;
    }
    return i == n || test(Load64(p + n - 8));
  }
  if (n >= 4) return test(Load32(p)) && test(Load32(p + n - 4));
  for (std::size_t i = 0; i < n; ++i) {
    if (!test(static_cast<unsigned char>(p[i]))) return false;
  }
  return true;
}

// ASCII digits: each byte's high half is 3, and adding 6 leaves it 3 (a carry out of a byte only
// comes from a high half of F, which fails already).
struct DigitTest {
  template <typename Word>
  static bool Words(Word w) {
    constexpr auto kHigh = static_cast<Word>(0xF0F0F0F0F0F0F0F0ull);
    constexpr auto kSix = static_cast<Word>(0x0606060606060606ull);
    constexpr auto kThrees = static_cast<Word>(0x3333333333333333ull);
    return ((w & kHigh) | (((w + kSix) & kHigh) >> 4)) == kThrees;
  }
  bool operator()(std::uint64_t w) const { return Words(w); }
  bool operator()(std::uint32_t w) const { return Words(w); }
  bool operator()(unsigned char b) const { return static_cast<unsigned>(b - '0') <= 9; }
};

// Half-width blanks.
struct BlankTest {
  bool operator()(std::uint64_t w) const { return w == 0x2020202020202020ull; }
  bool operator()(std::uint32_t w) const { return w == 0x20202020u; }
  bool operator()(unsigned char b) const { return b == ' '; }
};

// Whether the n bytes at p are all ASCII digits.
inline bool AllDigits(const char* p, std::size_t n) { return EveryByte(p, n, DigitTest{}); }

// Whether the n bytes at p are all half-width blanks.
inline bool AllBlanks(const char* p, std::size_t n) { return EveryByte(p, n, BlankTest{}); }

// The bytes [start, start + n) of the data part; shorter or empty past its end.
inline SjisView Slice(SjisView data, std::int64_t start, std::int64_t n) {
  if (start < 1) ThrowStartBelowOne();
  auto from = static_cast<std::size_t>(start - 1);
  if (n <= 0 || from >= data.size()) return SjisView();
  return SjisView(data.bytes.substr(from, static_cast<std::size_t>(n)));
}

inline bool IsMs(const FieldModes& modes) {
  return modes.singleByte.size() == 2 && modes.singleByte[0] == 'M' && modes.singleByte[1] == 'S';
}

// The 1-byte character set conversion of a result: the bytes themselves unless the mode is "MS".
inline std::string_view SingleByteResult(std::string& scratch, std::string_view bytes, const FieldModes& modes) {
  return IsMs(modes) ? DecodeMsResult(scratch, bytes, modes) : bytes;
}

inline constexpr std::uint64_t kPow10[] = {1ull,
                                           10ull,
                                           100ull,
                                           1000ull,
                                           10000ull,
                                           100000ull,
                                           1000000ull,
                                           10000000ull,
                                           100000000ull,
                                           1000000000ull,
                                           10000000000ull,
                                           100000000000ull,
                                           1000000000000ull,
                                           10000000000000ull,
                                           100000000000000ull,
                                           1000000000000000ull};

// The eight decimal digits of n < 10^8 as ASCII in one word, the first digit in the lowest byte:
// four-digit halves, then pairs, then digits, each step for all lanes at once.
inline std::uint64_t EightDigitsOf(std::uint32_t n) {
  std::uint64_t merged = (n / 10000) | (static_cast<std::uint64_t>(n % 10000) << 32);
  std::uint64_t hundreds = ((merged * 10486) >> 20) & 0x0000007F0000007Full;  // each half / 100
  std::uint64_t pairs = hundreds | ((merged - hundreds * 100) << 16);
  std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;  // each pair / 10
  return (tens | ((pairs - tens * 10) << 8)) + 0x3030303030303030ull;
}

// The decimal text of (negative ? -n : n) written into scratch. The digits are stored a word at a
// time, so that reading them back right away is not held up.
inline std::string_view IntegerText(std::string& scratch, bool negative, std::uint64_t n) {
  constexpr std::size_t kRoom = 32;
  if (scratch.size() < kRoom) scratch.resize(kRoom);
  char* end = scratch.data() + kRoom;
  char* p = end;
  std::uint64_t digits;
  do {
    auto chunk = static_cast<std::uint32_t>(n % 100000000);
    n /= 100000000;
    digits = EightDigitsOf(chunk);
    p -= 8;
    std::memcpy(p, &digits, 8);
  } while (n > 0);
  // Leading zeros off: the first chunk's '0' bytes before its first other digit, counted in the
  // word (the lowest bytes), all but the last digit when every one is 0.
  p += std::min(static_cast<std::size_t>(std::countr_zero(digits ^ 0x3030303030303030ull)) / 8, std::size_t{7});
  if (negative) *--p = '-';
  return std::string_view(p, static_cast<std::size_t>(end - p));
}

// The exact numeric rule on a plain decimal already read (0 <= decimals <= 10).
inline std::optional<std::string_view> ExactDecimalText(std::string& scratch, const PlainDecimal& d,
                                                        std::int32_t decimals, std::int32_t length) {
  // The value is exactly m * 10^(decimals - k). The double rule rounds twice (the reading and the
  // scaling), each within half a unit in the last place, which stays below half a unit of the
  // 15th significant digit; a value of at most 15 digits below 10^15 therefore comes out of its
  // 15-digit text unchanged, and the rule leaves floor(m * 10^(decimals - k)).
  std::uint64_t magnitude;  // of the value rounded towards minus infinity
  int shift = decimals - d.scale;
  if (shift >= 0) {
    if (d.digits >= kPow10[15 - shift]) return std::nullopt;  // 10^15 or more
    magnitude = d.digits * kPow10[shift];
  } else {
    std::uint64_t divisor = kPow10[-shift];
    magnitude = d.digits / divisor;
    if (d.negative && d.digits % divisor != 0) magnitude += 1;
  }
  if (magnitude == 0 || length <= 0) return std::string_view();
  std::string_view text;
  if (shift == 0 && d.scale == 0 && !d.negative && d.number.back() != '.') {
    // A positive integer: its own digits without leading zeros (and sign).
    text = d.number;
    while (text.front() == '+' || text.front() == '0') text.remove_prefix(1);
  } else {
    text = IntegerText(scratch, d.negative, magnitude);
  }
  if (static_cast<std::size_t>(length) >= text.size()) return text;
  // Cut on the left: the last `length` digits (the sign goes first), read back as a number.
  std::uint64_t kept = magnitude % kPow10[length];
  if (kept == 0) return std::string_view();
  return IntegerText(scratch, false, kept);
}

}  // namespace field_detail

[[gnu::always_inline]] inline std::string_view NumericValueOf(std::string& scratch, const FieldShape& f, SjisView data,
                                                              std::int64_t start, const FieldModes& modes) {
  SjisView field = field_detail::Slice(data, start, f.localLength + (f.localDecimals != 0 ? 1 : 0));
  // Blanks read as 0: no element.
  if (field_detail::AllBlanks(field.bytes.data(), field.size())) return {};
  bool ms = field_detail::IsMs(modes);
  // Most fields are digits with at most one point and nothing else: read here, they go to the
  // exact rule directly.
  if (!ms && f.ediDecimals >= 0 && f.ediDecimals <= 10) {
    std::string_view t = field.bytes;
    const char* q = t.data();
    const char* const e = q + t.size();
    std::uint64_t m = 0;
    auto digits = [&] {
      for (; q < e; ++q) {
        auto digit = static_cast<unsigned>(static_cast<unsigned char>(*q) - '0');
        if (digit > 9) break;
        m = m * 10 + digit;
      }
    };
    digits();
    const char* point = q < e && *q == '.' ? q++ : nullptr;
    if (point) digits();
    if (q == e && t.size() <= 16 && t.size() - (point ? 1 : 0) <= 15) {
      PlainDecimal d;
      d.digits = m;
      d.scale = point ? static_cast<int>(e - 1 - point) : 0;
      d.number = t;
      if (std::optional<std::string_view> exact =
              field_detail::ExactDecimalText(scratch, d, f.ediDecimals, f.ediLength))
        return *exact;
    }
  }
  return field_detail::NumericValueRest(scratch, f, field, modes);
}

[[gnu::always_inline]] inline std::string_view DateValueOf(std::string& scratch, const FieldShape& f, SjisView data,
                                                           std::int64_t start, const FieldModes& modes) {
  SjisView field = field_detail::Slice(data, start, f.localLength);
  if (!field_detail::IsMs(modes) && f.ediLength > 0 && field.size() == static_cast<std::size_t>(f.localLength) &&
      (f.localLength == 6 || f.localLength == 8)) {
    // All digits: the eight digits with the century, their last E.length, leading zeros dropped
    // (what reading them as a number and writing it back gives).
    if (field_detail::AllDigits(field.bytes.data(), field.size())) {
      // The eight characters with the century in one word (the first in the lowest byte), stored
      // at once.
      std::uint64_t t;
      if (f.localLength == 6) {
        // Loaded into registers (four bytes and two), not through memory.
        std::uint32_t first;
        std::uint16_t last;
        std::memcpy(&first, field.bytes.data(), 4);
        std::memcpy(&last, field.bytes.data() + 4, 2);
        std::uint64_t six = first | (static_cast<std::uint64_t>(last) << 32);
        bool twenties = ((first & 0xFF) - '0') * 10 + (((first >> 8) & 0xFF) - '0') <= 50;
        t = (twenties ? 0x3032ull : 0x3931ull) | (six << 16);
      } else {
        std::memcpy(&t, field.bytes.data(), 8);
      }
      const std::size_t keep = static_cast<std::size_t>(std::min(f.ediLength, 8));
      if (keep == 8 && t == 0x3030303030303032ull) return {};  // "20000000"
      if (scratch.size() < 8) scratch.resize(8);
      std::memcpy(scratch.data(), &t, 8);
      std::string_view text(scratch.data() + 8 - keep, keep);
      // A six-digit date kept whole begins with its century, never with a zero.
      if (keep == 8 && f.localLength == 6) return text;
      while (!text.empty() && text.front() == '0') text.remove_prefix(1);
      if (text.empty()) return {};
      return text;
    }
  }
  // A six-byte date of blanks, or one lying beyond the end of a short record, gives no element
  // (the century rule would otherwise turn it into the value 20).
  if (f.localLength == 6 && field_detail::AllBlanks(field.bytes.data(), field.size())) return {};
  return field_detail::DateValueRest(scratch, f, field, modes);
}

[[gnu::always_inline]] inline std::string_view AlphanumericValueOf(std::string& scratch, const FieldShape& f,
                                                                   SjisView data, std::int64_t start,
                                                                   const FieldModes& modes) {
  SjisView field = TrimBlanks(field_detail::Slice(data, start, f.localLength));
  if (field.empty()) return {};
  return field_detail::SingleByteResult(scratch, field.bytes, modes);
}

}  // namespace edi::cii
