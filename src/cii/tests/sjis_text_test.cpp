// The Shift-JIS text routines on edge cases of the code page.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cii/SjisText.h"

namespace edi::cii {
namespace {

// Pins the Shift-JIS text routines with literal bytes where the encoding matters, and with
// fixed-seed random input where a result can be worked out a second way. The two helpers supply
// raw bytes and code page text made from UTF-8 literals, since several routines take either form
// and the two forms need not cut alike. The random tests hold the full-width byte routine against
// the transliteration, and the plain decimal reader against a character-by-character reference.
// The tests share no state, so their order does not matter.
std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

SjisBytes Sjis(const std::string& utf8) { return ToSjis(utf8); }

TEST(SjisTextTest, CountingAndCutting) {
  EXPECT_EQ(SjisByteLength("ｱA"), 2);
  EXPECT_EQ(SjisByteLength("あA"), 3);
  // Positions count Shift-JIS bytes from 1, not characters: あ takes bytes 1 and 2, so い starts at
  // 3.
  EXPECT_EQ(SjisMid("あいう", 3, 2), "い");
  EXPECT_EQ(SjisMid("あいう", 3), "いう");
  EXPECT_EQ(SjisMid("あいう", 7, 2), "");
  EXPECT_EQ(SjisLeft("あいう", 3), "あ");  // the character cut through is left out
  // Bytes 2 to 4 are the trail byte of あ and the whole of い; the half character at the front is
  // dropped too.
  EXPECT_EQ(SjisMid("あいう", 2, 3), "い");
  EXPECT_THROW(SjisMid("abc", 0, 1), TextError);

  SjisBytes s = Sjis("あいう");
  EXPECT_EQ(SjisMid(s, 3, 2).bytes, Sjis("い").bytes);
  EXPECT_EQ(SjisLeft(s, 3).bytes, s.bytes.substr(0, 3));  // bytes are cut exactly
  EXPECT_EQ(SjisLeftWhole(s, 3).bytes, Sjis("あ").bytes);
  // A start beyond the 6 bytes gives an empty result, while position 0 is an error.
  EXPECT_TRUE(SjisMid(s, 10).empty());
  EXPECT_THROW(SjisMid(s, 0), TextError);
}

TEST(SjisTextTest, TrimRemovesHalfAndIdeographicBlanks) {
  EXPECT_EQ(TrimBlanks(std::string_view("  AB ")), "AB");
  EXPECT_EQ(TrimBlanks(std::string_view("　A B　 ")), "A B");
  EXPECT_EQ(TrimBlanks(SjisView(Sjis("　ア　"))).bytes, Sjis("ア").bytes);
  // 0x40 as the trail byte of a character that is not the ideographic blank stays.
  std::string tail = Bytes({0x41, 0x82, 0x40, 0x20});
  EXPECT_EQ(TrimBlanks(SjisView(tail)).bytes, Bytes({0x41, 0x82, 0x40}));
  EXPECT_EQ(TrimOrDefault(std::nullopt, "0"), "0");
  EXPECT_EQ(TrimOrDefault(std::string(" 12 "), "0"), "12");
}

TEST(SjisTextTest, TextToFieldFillsCutsAndFlags) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string expected;
    int flags;
  } cases[] = {
      {"AB", 5, "AB   ", 1},
      {"ABCDEFG", 5, "ABCDE", 1},
      {"", 3, "   ", 0},
      {"あA", 4, Sjis("あA").bytes + " ", 3},
      {"あ", 2, Sjis("あ").bytes, 2},
  };
  // The flags tell what the text held: 1 for single-byte characters, 2 for double-byte ones, 3 for
  // both, 0 for an empty text. Padding does not count: あ in width 2 gives 2, and the empty text
  // filled with three blanks gives 0.
  for (const Case& c : cases) {
    std::string field(c.width, '\0');
    EXPECT_EQ(TextToField(std::span<char>(field), std::string_view(c.text)), c.flags) << c.text;
    EXPECT_EQ(field, c.expected) << c.text;
  }
  std::string field(3, '\0');
  // The text needs 4 bytes and the cut at 3 would split あ. This throws, whereas ABCDEFG above is
  // cut silently because its cut falls between characters.
  EXPECT_THROW(TextToField(std::span<char>(field), std::string_view("AAあ")), TextError);
}

TEST(SjisTextTest, JisAndShiftJis) {
  EXPECT_EQ(JisToSjis(SjisView(Bytes({0x24, 0x22}))).bytes, Bytes({0x82, 0xA0}));
  EXPECT_EQ(SjisToJis(Sjis("あ")).bytes, Bytes({0x24, 0x22}));
  // Single-byte characters pass through unchanged and no escape sequences are put around the JIS
  // pair 34 41, so the result alone does not mark where double-byte text begins.
  EXPECT_EQ(SjisToJis(Sjis("A漢ｱ")).bytes, "A" + Bytes({0x34, 0x41}) + Bytes({0xB1}));
  EXPECT_THROW(JisToSjis(SjisView(Bytes({0x24}))), TextError);
  // Every JIS X 0208 pair of the repertoire goes to Shift-JIS and back.
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    // All 94 by 94 = 8836 pairs are tried, including cells to which JIS X 0208 assigns no
    // character, so the conversion must not reject or replace those.
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      std::string jis = Bytes({j1, j2});
      ASSERT_EQ(SjisToJis(JisToSjis(SjisView(jis))).bytes, jis);
    }
  }
}

TEST(SjisTextTest, ConvertDoubleByteModes) {
  SjisBytes text = Sjis("あ漢");
  // The first letter names the source form and the second the target: M is Shift-JIS, S is JIS, U
  // is UTF-16 with the low byte first, so あ (U+3042) becomes 42 30. A blank target leaves the
  // bytes as they are.
  EXPECT_EQ(ConvertDoubleByte(text, "MS").bytes, Bytes({0x24, 0x22, 0x34, 0x41}));
  EXPECT_EQ(ConvertDoubleByte(text, "MU").bytes, Bytes({0x42, 0x30, 0x22, 0x6F}));
  EXPECT_EQ(ConvertDoubleByte(text, "MM").bytes, text.bytes);
  EXPECT_EQ(ConvertDoubleByte(text, "M ").bytes, text.bytes);
  EXPECT_EQ(ConvertDoubleByte(SjisView(Bytes({0x24, 0x22})), "SM").bytes, Sjis("あ").bytes);
  EXPECT_EQ(ConvertDoubleByte(SjisView(Bytes({0x42, 0x30})), "UM").bytes, Sjis("あ").bytes);
  EXPECT_EQ(ConvertDoubleByte(SjisView(Bytes({0x42, 0x30})), "US").bytes, Bytes({0x24, 0x22}));
  // Three bytes do not divide into pairs, and the odd byte is an error instead of being passed
  // through.
  EXPECT_THROW(ConvertDoubleByte(SjisView(Bytes({0x82, 0xA0, 0x41})), "MS"), TextError);
}

TEST(SjisTextTest, DecodeSingleByteAndBytesToText) {
  // In mode MS three bytes come back as one: here A gives its lower-case letter, and the digit 1
  // gives a blank.
  EXPECT_EQ(DecodeSingleByte(SjisView(std::string_view("Abc")), "MS").bytes, "a");
  EXPECT_EQ(DecodeSingleByte(SjisView(std::string_view("1bc")), "MS").bytes, " ");
  // Any other mode passes bytes through, also ones that are not code page 932.
  std::string odd = Bytes({0x41, 0x80, 0xFF, 0x82});
  EXPECT_EQ(DecodeSingleByte(SjisView(odd), "M83").bytes, odd);
  // A lead byte without its trail byte becomes U+FFFD (EF BF BD in UTF-8) and does not throw,
  // unlike FullWidth on such input.
  EXPECT_EQ(BytesToText(SjisView(Bytes({0x41, 0xB1, 0x82}))), "Aｱ\xEF\xBF\xBD");
}

TEST(SjisTextTest, FullWidthComposesAndMatchesTransliteration) {
  EXPECT_EQ(FullWidth(std::string_view("ｶﾞ12 a")), "ガ１２　ａ");
  EXPECT_EQ(FullWidth(Sjis("ｶﾞ12 a")).bytes, Sjis("ガ１２　ａ").bytes);
  EXPECT_EQ(FullWidth(Sjis("ﾊﾟﾝｳﾞ漢字")).bytes, Sjis("パンヴ漢字").bytes);
  // A sound mark with nothing before it stands alone as ゛. After ﾜ it stays separate as well,
  // because the composed ヷ has no code page 932 form.
  EXPECT_EQ(FullWidth(Sjis("ﾞﾜﾞ")).bytes, Sjis("゛ワ゛").bytes);
  EXPECT_THROW(FullWidth(SjisView(Bytes({0x41, 0x82}))), EncodingError);

  // The byte routine agrees with the transliteration on random mixes of the repertoire.
  const std::vector<std::string> alphabet = {"ｶ", "ﾞ",  "ﾟ",  "ﾊ",  "ｳ",  "A", " ", "~", "\\", "\"", "'",  "ｰ", "｡",
                                             "ｧ", "あ", "漢", "１", "　", "ﾜ", "ｦ", "ﾝ", "z",  "｢",  "ﾟﾞ", "ｿ", "ﾎ"};
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    int n = static_cast<int>(random() % 8) + 1;
    for (int i = 0; i < n; ++i) text += alphabet[random() % alphabet.size()];
    SjisBytes sjis;
    try {
      sjis = ToSjis(text);
    } catch (const EncodingError&) {
      continue;
    }
    std::string viaTransliteration = FullWidth(std::string_view(text));
    SjisBytes expected;
    try {
      expected = ToSjis(viaTransliteration);
    } catch (const EncodingError&) {
      continue;  // no code page 932 form (ﾜﾞ composes into ヷ): checked below
    }
    ASSERT_EQ(FullWidth(sjis).bytes, expected.bytes) << text;
    // The characters that fit a cut, counted while converting.
    for (std::size_t fit : {0, 1, 2, 3, 7}) {
      // The leading x shows that the routine appends and keeps what the string held. The returned
      // count is in bytes of whole characters: with two double-byte characters and a fit of 3 it
      // is 2.
      std::string out = "x";
      std::size_t whole = AppendFullWidth(out, sjis, fit);
      EXPECT_EQ(out.substr(1), expected.bytes);
      EXPECT_EQ(whole, SjisLeftWhole(SjisView(expected), fit).size()) << text << " fit " << fit;
    }
  }
}

// The plain decimal reading, fast path included, against the rule read one character at a time.
TEST(SjisTextTest, PlainDecimalsReadAsTheRuleSays) {
  auto reference = [](std::string_view text) -> std::optional<PlainDecimal> {
    std::size_t b = text.find_first_not_of(' ');
    // A text of blanks only reads as zero, with an empty view at the end of the text as its
    // number.
    if (b == std::string_view::npos) return PlainDecimal{false, 0, 0, text.substr(text.size())};
    std::string_view t = text.substr(b, text.find_last_not_of(' ') - b + 1);
    PlainDecimal d;
    d.number = t;
    std::size_t i = 0;
    // Either sign is stepped over, but only a minus is recorded. So -12.50 gives negative, digits
    // 1250 and scale 2.
    if (t[0] == '-' || t[0] == '+') d.negative = t[i++] == '-';
    int digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
      if (t[i] >= '0' && t[i] <= '9') {
        d.digits = d.digits * 10 + static_cast<std::uint64_t>(t[i] - '0');
        ++digits;
        if (point) ++d.scale;
      } else if (t[i] == '.' && !point) {
        point = true;
      } else {
        return std::nullopt;
      }
    }
    // Leading zeros count towards the 15 digits, so sixteen zeros are refused although their value
    // is 0. A lone sign or point has no digits and still reads as 0.
    if (digits > 15) return std::nullopt;
    return d;
  };
  std::mt19937 random(11);
  const char alphabet[] = "0123456789000.. -+Ea";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    int n = static_cast<int>(random() % 19);
    bool plain = random() % 2 == 0;  // digits and a point only, mostly
    // The first 14 characters are the digits, with extra zeros, and one point. The other choice
    // takes in blanks, signs and letters; the subtraction leaves out the terminating NUL. Lengths
    // reach 18, beyond the 15-digit limit.
    for (int i = 0; i < n; ++i) text += alphabet[random() % (plain ? 14 : sizeof alphabet - 1)];
    std::optional<PlainDecimal> got = ReadPlainDecimal(text), want = reference(text);
    ASSERT_EQ(got.has_value(), want.has_value()) << "'" << text << "'";
    if (!got) continue;
    EXPECT_EQ(got->negative, want->negative) << "'" << text << "'";
    EXPECT_EQ(got->digits, want->digits) << "'" << text << "'";
    EXPECT_EQ(got->scale, want->scale) << "'" << text << "'";
    EXPECT_EQ(got->number, want->number) << "'" << text << "'";
  }
}

TEST(SjisTextTest, NumericValueReadsLeniently) {
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {"00012.50", 12.5}, {"  1 2 3", 123}, {"-12abc", -12}, {"+.5", 0.5},   {"", 0},      {"abc", 0},
      {"1E3", 1000},      {"1d2", 100},     {"1E", 1},       {"2e-1x", 0.2}, {"&H1F", 31}, {"&HFFFF", -1},
      {"&O17", 15},       {"1.2.3", 1.2},   {"\t7\n", 7},    {"      ", 0},  {"1,000", 1}, {"1e-400", 0},
  };
  // Blanks are skipped even between digits, and reading stops at the first character that does not
  // fit: 1,000 gives 1. An exponent without digits is ignored, and four hex digits are a signed
  // 16-bit value, so &HFFFF is -1.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value) << c.text;
  // Overflow throws, while the underflow of 1e-400 above quietly gives 0.
  EXPECT_THROW(NumericValue("1E400"), TextError);
}

TEST(SjisTextTest, NumberTextHasFifteenSignificantDigits) {
  struct Case {
    double value;
    std::string text;
  } cases[] = {
      {1250, "1250"},
      {-12, "-12"},
      {0.5, "0.5"},
      {1e15, "1E+15"},
      {123456789012345, "123456789012345"},
      {1250.0000000000002, "1250"},
      {0.00001, "1E-05"},
      {0.0001, "0.0001"},
      {1.5e20, "1.5E+20"},
      {0, "0"},
  };
  // Values are rounded to 15 significant digits, so 1250.0000000000002 prints as 1250. 1e15 would
  // need 16 digits and takes an exponent, as does 0.00001, while 0.0001 stays plain. Exponents
  // have a sign and at least two digits.
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.value;
  EXPECT_EQ(StrictNumber(" 12 "), 12);
  EXPECT_EQ(StrictNumber("-3"), -3);
  EXPECT_FALSE(StrictNumber(""));
  EXPECT_FALSE(StrictNumber("1a"));
  // The C library's strtod would accept nan as a number; this rule must not.
  EXPECT_FALSE(StrictNumber("nan"));
}

TEST(SjisTextTest, CenturyRule) {
  EXPECT_EQ(PrefixCentury("990101"), "19990101");
  EXPECT_EQ(PrefixCentury("010101"), "20010101");
  // Six-digit dates pivot on the year: 50 still becomes 2050, and 51 becomes 1951.
  EXPECT_EQ(PrefixCentury("500101"), "20500101");
  EXPECT_EQ(PrefixCentury("510101"), "19510101");
  EXPECT_EQ(PrefixCentury("20021125"), "20021125");
  // Six characters long but not all digits, so no century is put in front.
  EXPECT_EQ(PrefixCentury("-10101"), "-10101");
}

}  // namespace
}  // namespace edi::cii
