#pragma once
// The full-width forms of code page 932 computed through ICU's Halfwidth-Fullwidth transliteration
// and iconv's code page 932, for the generator of cii/FullWidthTable.cpp and the test that checks
// the table against them.
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <string>

#include "cii/SjisText.h"
#include "platform/Cp932.h"

namespace edi::cii::test {

struct FullWidthReference {
  std::array<std::string, 256> single;               // by single byte; empty: no full-width form
  std::array<std::string, 128> composed;             // (katakana byte - 0xA1) * 2 + mark; empty: not composed
  std::bitset<65536> validPair;                      // double-byte codes of code page 932
  std::map<std::uint16_t, std::string> changedPair;  // double-byte codes whose form differs
};

inline FullWidthReference BuildFullWidthReference() {
  FullWidthReference r;
  auto full = [](const std::string& sjis) -> std::string {
    try {
      return ToSjis(FullWidth(std::string_view(FromSjis(sjis)))).bytes;
    } catch (const EncodingError&) {
      return {};
    }
  };
  for (int b = 0x20; b <= 0x7E; ++b) r.single[b] = full(std::string(1, static_cast<char>(b)));
  for (int b = 0xA1; b <= 0xDF; ++b) r.single[b] = full(std::string(1, static_cast<char>(b)));
  for (int b = 0; b < 0x20; ++b) r.single[b] = std::string(1, static_cast<char>(b));  // control characters stay
  r.single[0x7F] = std::string(1, '\x7F');
  for (int b = 0xA1; b <= 0xDF; ++b) {
    for (int m : {0xDE, 0xDF}) {
      std::string f = full(std::string{static_cast<char>(b), static_cast<char>(m)});
      if (!f.empty() && f != r.single[b] + r.single[m])
        r.composed[static_cast<std::size_t>((b - 0xA1) * 2 + (m - 0xDE))] = f;
    }
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsSjisLeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      std::string utf8;
      try {
        utf8 = FromSjis(pair);
      } catch (const EncodingError&) {
        continue;
      }
      auto code = static_cast<std::uint16_t>(lead << 8 | trail);
      r.validPair.set(code);
      std::string f = FullWidth(std::string_view(utf8));
      if (f == utf8) continue;
      try {
        r.changedPair[code] = ToSjis(f).bytes;
      } catch (const EncodingError&) {
      }
    }
  }
  return r;
}

}  // namespace edi::cii::test
