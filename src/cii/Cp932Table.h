#pragma once
// Code page 932 character by character, computed once through the iconv converters that
// platform/Cp932.h uses ("CP932"): which byte sequences are characters, the code point and UTF-8 form of each,
// and the bytes that form converts back to (a character with two codes, like the NEC and the IBM
// code of the same kanji, converts back to one of them). The XML paths use it to pass Shift-JIS
// text on, or to decode it, without a conversion call per value, and give exactly what the
// converters give: a text the table does not hold whole is left to the converters.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace edi::cii {

class Cp932Table {
 public:
  struct Char {
    std::uint8_t size = 0;  // bytes of utf8 (1-3); 0: no character the table holds
    char utf8[3] = {};
    std::uint8_t backSize = 0;  // bytes of the code page 932 form of utf8 (1-2); 0: it has none
    char back[2] = {};
    char32_t codePoint = 0;
  };

  // The table of the process, built on first use (thread-safe).
  static const Cp932Table& Get() {
    static const Cp932Table table;
    return table;
  }

  // True when every byte below 0x80 is the character of that code point, as ASCII, and that
  // character converts back to the byte.
  bool AsciiIsAscii() const { return asciiHeld_; }
  // True for a byte that begins a two-byte character.
  bool IsLead(unsigned char b) const { return leadIndex_[b] != 0; }
  // The character of a byte that is no lead byte.
  const Char& Single(unsigned char b) const { return single_[b]; }
  // The character of a lead byte and the byte after it.
  const Char& Pair(unsigned char lead, unsigned char trail) const {
    return pairs_[static_cast<std::size_t>(leadIndex_[lead] - 1) * 256 + trail];
  }
  // The character at bytes[i] and its byte count (1 or 2); null when the bytes there begin no
  // character the table holds (a lead byte at the end among them).
  const Char* At(std::string_view bytes, std::size_t i, std::size_t& count) const {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (!IsLead(b)) {
      count = 1;
      return single_[b].size ? &single_[b] : nullptr;
    }
    count = 2;
    if (i + 1 >= bytes.size()) return nullptr;
    const Char& c = Pair(b, static_cast<unsigned char>(bytes[i + 1]));
    return c.size ? &c : nullptr;
  }

  // True when the table holds every character of the bytes; then FromSjis gives exactly what
  // AppendUtf8 gives. False says nothing: the converters decide such bytes.
  bool HoldsText(std::string_view bytes) const;
  // The UTF-8 form of bytes for which HoldsText is true, appended to out.
  void AppendUtf8(std::string& out, std::string_view bytes) const;
  // The other way: the code page 932 bytes of a UTF-8 text, appended to out, when the table
  // holds the form of each of its characters (then ToSjis gives the same bytes). False, and out
  // as it was, otherwise: the converters decide such a text.
  bool AppendSjis(std::string& out, std::string_view utf8) const;

 private:
  Cp932Table();

  std::array<Char, 256> single_{};
  std::array<std::uint8_t, 256> leadIndex_{};  // 1-based block of the lead byte in pairs_; 0: no lead
  std::vector<Char> pairs_;
  struct Back {
    std::uint8_t size = 0;  // 0: not held
    char bytes[2] = {};
  };
  std::vector<Back> back_;  // by code point of the Basic Multilingual Plane
  bool asciiHeld_ = false;  // every byte below 0x80 is the character of that code
};

}  // namespace edi::cii
