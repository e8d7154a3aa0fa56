// The code page 932 table against the converters it stands in for: every character one by one,
// texts that mix characters with bytes that are none, and the way back from UTF-8.
#include <gtest/gtest.h>

#include <random>

#include "cii/Cp932Table.h"
#include "platform/Cp932.h"

namespace edi::cii {
namespace {

const Cp932Table& Table() { return Cp932Table::Get(); }

// FromSjis, or nothing when the converter refuses the bytes.
std::optional<std::string> Decoded(std::string_view bytes) {
  try {
    return FromSjis(bytes);
  } catch (const EncodingError&) {
    return std::nullopt;
  }
}

std::optional<std::string> Encoded(std::string_view utf8) {
  try {
    return ToSjis(utf8).bytes;
  } catch (const EncodingError&) {
    return std::nullopt;
  }
}

// Holds: the converter reads the bytes and the table gives what it gives.
void ExpectAsTheConverter(std::string_view bytes, bool mustHold) {
  std::optional<std::string> converted = Decoded(bytes);
  bool holds = Table().HoldsText(bytes);
  if (mustHold) {
    EXPECT_EQ(holds, converted.has_value()) << testing::PrintToString(std::string(bytes));
  }
  if (!holds) return;
  ASSERT_TRUE(converted.has_value()) << testing::PrintToString(std::string(bytes));
  std::string utf8;
  Table().AppendUtf8(utf8, bytes);
  EXPECT_EQ(utf8, *converted) << testing::PrintToString(std::string(bytes));
}

TEST(Cp932Table, EveryByteAndEveryPairAsTheConverterReadsThem) {
  ASSERT_TRUE(Table().AsciiIsAscii());
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    ExpectAsTheConverter(one, true);
    for (int t = 0; t < 256; ++t) ExpectAsTheConverter(one + static_cast<char>(t), true);
  }
}

TEST(Cp932Table, KnownCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    bool text;
    std::string back;  // the converter's bytes for the character's UTF-8 form
  } cases[] = {
      {"ASCII", "A", true, "A"},
      {"yen sign position is the backslash", "\\", true, "\\"},
      {"half-width katakana", "\xB1", true, "\xB1"},
      {"hiragana", "\x82\xA0", true, "\x82\xA0"},
      {"circled one", "\x87\x40", true, "\x87\x40"},
      {"wave dash", "\x81\x60", true, "\x81\x60"},
      {"NEC-selected IBM kanji", "\xED\x40", true, "\xFA\x5C"},
      {"IBM not sign", "\xEE\xF9", true, "\x81\xCA"},
      {"IBM not sign, second code", "\xFA\x54", true, "\x81\xCA"},
      {"user-defined area", "\xF0\x40", true, "\xF0\x40"},
      {"unassigned pair", "\x85\x40", false, ""},
      {"lone byte 0x80", "\x80", false, ""},
      {"lone byte 0xA0", "\xA0", false, ""},
      {"lead byte alone", "\x82", false, ""},
      {"lead byte and a blank", "\x82 ", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Table().HoldsText(c.bytes), c.text) << c.name;
    ExpectAsTheConverter(c.bytes, true);
    if (!c.text) continue;
    std::size_t count = 0;
    const Cp932Table::Char* ch = Table().At(c.bytes, 0, count);
    ASSERT_NE(ch, nullptr) << c.name;
    EXPECT_EQ(count, c.bytes.size()) << c.name;
    EXPECT_EQ(std::string(ch->back, ch->backSize), c.back) << c.name;
    EXPECT_EQ(std::string(ch->back, ch->backSize), Encoded(FromSjis(c.bytes))) << c.name;
  }
}

// Random texts of characters, bytes that are none and lead bytes at the end.
TEST(Cp932Table, MixedTextsAsTheConverterReadsThem) {
  std::mt19937 random(932);
  const std::vector<std::string> pieces = {"A",        " ",        "\t",       "<&>",      "\xB1",     "\xDF",
                                           "\x82\xA0", "\x87\x40", "\xED\x40", "\xFA\x54", "\x85\x40", "\x80",
                                           "\xFD",     "\x82",     "\x81\x7F", "\x9F\xFC", "\xE0\x40", "\xFC\xFC"};
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
    ExpectAsTheConverter(text, false);
  }
}

TEST(Cp932Table, TheWayBackAsTheConverterWritesIt) {
  // Every code point of the Basic Multilingual Plane but the surrogates, alone and in a text.
  for (std::uint32_t cp = 1; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string utf8;
    if (cp < 0x80) {
      utf8 = std::string(1, static_cast<char>(cp));
    } else if (cp < 0x800) {
      utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    }
    std::string text = "a" + utf8 + "b";
    std::string out = "x";
    bool held = Table().AppendSjis(out, text);
    std::optional<std::string> converted = Encoded(text);
    if (!held) {
      EXPECT_EQ(out, "x");
      continue;
    }
    ASSERT_TRUE(converted.has_value()) << std::hex << cp;
    EXPECT_EQ(out, "x" + *converted) << std::hex << cp;
  }
  // What is not UTF-8 is never taken: overlong forms, surrogates, cut sequences, four bytes.
  for (std::string bad : {"\xC1\x81", "\xE0\x80\x80", "\xED\xA0\x80", "\xE3\x81", "\x80", "\xF0\x9F\x98\x80"}) {
    std::string out;
    EXPECT_FALSE(Table().AppendSjis(out, "a" + bad)) << testing::PrintToString(bad);
    EXPECT_EQ(out, "");
  }
  std::string out;
  ASSERT_TRUE(Table().AppendSjis(out, "漢字①～ｱ≒"));
  EXPECT_EQ(out, ToSjis("漢字①～ｱ≒").bytes);
}

}  // namespace
}  // namespace edi::cii
