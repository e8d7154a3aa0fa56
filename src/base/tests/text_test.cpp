// Trimming, UTF-8 walks and terminal widths.
#include "base/Text.h"

#include <gtest/gtest.h>

namespace edi {
namespace {

// Pins the edges of the text routines with literal inputs: blanks against tabs, requests longer
// than the text, malformed bytes, and characters whose byte count, character count and column
// count all differ.
TEST(Text, Trimming) {
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  // TrimBlanks stops at a tab, so the tabs and the blank inside them stay.
  EXPECT_EQ(TrimBlanks(" \ta\t "), "\ta\t");
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(TrimBlanksAndTabs(" \ta b\t "), "a b");
  EXPECT_EQ(TrimBlanksAndTabs("\t\t"), "");
  EXPECT_TRUE(IsAllBlanks(""));
  EXPECT_TRUE(IsAllBlanks("   "));
  EXPECT_FALSE(IsAllBlanks(" \t "));
}

TEST(Text, Utf8Walks) {
  const std::string text = "aｾ漢\xF0\x9F\x98\x80z";  // 1, 3, 3, 4 and 1 bytes
  EXPECT_EQ(Utf8CharacterCount(text), 5u);
  EXPECT_EQ(Utf8Characters(text).size(), 5u);
  EXPECT_EQ(Utf8Characters(text)[3], "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8Prefix(text, 3), "aｾ漢");
  EXPECT_EQ(Utf8Prefix(text, 9), text);
  EXPECT_EQ(Utf8Suffix(text, 2), "\xF0\x9F\x98\x80z");
  EXPECT_EQ(Utf8Suffix(text, 9), text);
  // Padding counts characters, not columns: two characters get two blanks although they already
  // fill four columns.
  EXPECT_EQ(Utf8CutAndPad("漢字", 4), "漢字  ");
  EXPECT_EQ(Utf8CutAndPad("abcdef", 3), "abc");
  // A sequence cut short at the end is one character.
  EXPECT_EQ(Utf8Characters("a\xE6\xBC").size(), 2u);
}

TEST(Text, Utf8Validity) {
  // The refused ones are an overlong "/", the surrogate U+D800, a sequence cut short, a lone
  // continuation byte and U+110000, one past the last code point.
  const std::pair<std::string, bool> cases[] = {
      {"abc", true},       {"漢字", true},  {"\xF0\x9F\x98\x80", true},  {"\xC0\xAF", false}, {"\xED\xA0\x80", false},
      {"\xE6\xBC", false}, {"\x80", false}, {"\xF4\x90\x80\x80", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidUtf8(text), valid) << text;
}

TEST(Text, TerminalWidths) {
  EXPECT_EQ(DisplayWidth("abc"), 3u);
  EXPECT_EQ(DisplayWidth("ｾﾝﾀｰｺｰﾄﾞ"), 8u);  // half-width katakana take one column
  EXPECT_EQ(DisplayWidth("送信方式"), 8u);
  EXPECT_EQ(PadToWidth("送信", 6), "送信  ");
  EXPECT_EQ(PadToWidth("toolong", 3), "toolong ");
}

}  // namespace
}  // namespace edi
