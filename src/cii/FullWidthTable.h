#pragma once
// The full-width forms of code page 932 as tables fixed at compile time. FullWidthTable.cpp is
// generated from ICU's Halfwidth-Fullwidth transliteration and iconv's code page 932 by
// gen_full_width_table (src/cii/tests/gen_full_width_table.cpp); a test checks it against them.
#include <array>
#include <cstdint>
#include <span>

namespace edi::cii::fullwidth {

// A form of one or two bytes; size 0: none.
struct Form {
  std::uint8_t size;
  char bytes[2];
};

// What each single byte becomes; size 0: the byte is no character of code page 932 by itself.
extern const std::array<Form, 256> kSingle;
// A half-width katakana (0xA1-0xDF) and the voiced or semi-voiced mark after it (0xDE, 0xDF)
// composed into one character, at (katakana - 0xA1) * 2 + (mark - 0xDE); size 0: not composed.
extern const std::array<Form, 128> kComposed;
// The double-byte codes of code page 932, one bit per code.
extern const std::array<std::uint64_t, 1024> kValidPairs;
// The double-byte characters whose full-width form differs from them, by code.
struct ChangedPair {
  std::uint16_t code;
  Form form;
};
extern const std::span<const ChangedPair> kChangedPairs;
extern const std::array<std::uint64_t, 1024> kChangedPairBits;

inline bool IsValidPair(std::uint16_t code) { return (kValidPairs[code >> 6] >> (code & 63)) & 1; }
inline bool IsChangedPair(std::uint16_t code) { return (kChangedPairBits[code >> 6] >> (code & 63)) & 1; }

}  // namespace edi::cii::fullwidth
