// Field conversions by attribute, and the integer numeric rule against the double rule.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "LayoutBuilder.h"
#include "cii/FieldConversion.h"

namespace edi::cii {
namespace {

using test::Local;
using test::Row;

// One row of the conversion table. The field is converted with ToSjis and passed as the whole
// record data, so a field shorter than localLength stands for a record that ends early: "AB" with
// length 5 comes out of attribute B as "AB   ".
struct Case {
  const char* name;
  std::string attribute;
  std::string field;  // the data part, Shift-JIS (UTF-8 here, converted)
  std::int32_t localLength, localDecimals, ediLength, ediDecimals;
  // Just the first character is read, so the string must not be empty.
  std::string mode16;    // second letter of the double-byte mode
  std::string expected;  // bytes; empty: no element
};

// Builds expected bytes from integers, so values above 0x7F, such as 0xFF, can stand in a braced
// list without a narrowing error.
std::string Jis(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

TEST(FieldConversionTest, ValuePerAttribute) {
  // The decimal point is implied in the output: 00012.50 with two EDI decimals becomes 1250. A
  // numeric text that is too long keeps its right end, so -001234 cut to 3 gives 234 and loses its
  // sign. Six-digit dates gain a century when the EDI length is 8 and stay as they are at 6. In
  // the double-byte rows the two half-width characters ｶﾞ merge into one ガ, so four input bytes
  // give three characters or six bytes; at length 5 just four bytes come out, because half a
  // character is not written.
  const Case cases[] = {
      {"numeric with decimals", "N", "00012.50", 7, 2, 6, 2, "M", "1250"},
      {"numeric decimals dropped", "N", "00012.50", 7, 2, 6, 0, "M", "12"},
      {"numeric attribute 9", "9", "0000123", 7, 0, 6, 0, "M", "123"},
      {"numeric zeros", "N", "0000000", 7, 0, 6, 0, "M", ""},
      {"numeric blanks", "N", "       ", 7, 0, 6, 0, "M", ""},
      {"numeric cut on the left", "N", "-001234", 7, 0, 3, 0, "M", "234"},
      {"numeric negative kept", "N", "-000012", 7, 0, 6, 0, "M", "-12"},
      {"numeric beyond the record", "N", "", 7, 0, 6, 0, "M", ""},
      {"numeric float noise", "N", "0000.29", 6, 2, 6, 2, "M", "29"},
      {"numeric exponent form", "N", "1000000000000000", 16, 0, 8, 0, "M", "1E+15"},
      {"date 1900s", "Y", "990101", 6, 0, 8, 0, "M", "19990101"},
      {"date 2000s", "Y", "010101", 6, 0, 8, 0, "M", "20010101"},
      {"date zeros", "Y", "000000", 6, 0, 8, 0, "M", ""},
      {"date eight digits", "Y", "20021125", 8, 0, 8, 0, "M", "20021125"},
      {"date six kept short", "Y", "990101", 6, 0, 6, 0, "M", "990101"},
      {"date blanks", "Y", "      ", 6, 0, 8, 0, "M", ""},
      {"date beyond the record", "Y", "", 6, 0, 8, 0, "M", ""},
      {"alphanumeric blanks", "X", "     ", 5, 0, 5, 0, "M", ""},
      {"alphanumeric trimmed", "X", "  AB ", 5, 0, 1, 0, "M", "AB"},
      {"alphanumeric ideographic blank", "X", "　AB　", 6, 0, 6, 0, "M", "AB"},
      {"raw blanks", "B", "     ", 5, 0, 5, 0, "M", "     "},
      {"raw short record", "B", "AB", 5, 0, 5, 0, "M", "AB   "},
      {"double-byte full-width", "K", "ｶﾞ12", 4, 0, 6, 0, "M", ToSjis("ガ１２").bytes},
      {"double-byte cut to length", "K", "ｶﾞ12", 4, 0, 4, 0, "M", ToSjis("ガ１").bytes},
      {"double-byte cut through", "K", "ｶﾞ12", 4, 0, 5, 0, "M", ToSjis("ガ１").bytes},
      {"double-byte JIS", "K", "あA", 3, 0, 10, 0, "S", Jis({0x24, 0x22, 0x23, 0x41})},
      {"double-byte UTF-16LE", "K", "あA", 3, 0, 10, 0, "U", Jis({0x42, 0x30, 0x21, 0xFF})},
      {"double-byte blanks", "K", "　 ", 3, 0, 10, 0, "M", ""},
      {"unknown attribute", "Z", "ABC", 3, 0, 3, 0, "M", ""},
  };
  for (const Case& c : cases) {
    RecordFormatRow e = Row(1, 0, c.attribute, c.ediLength, 1, 0, "0", c.ediDecimals);
    RecordFormatRow l = Local(1, 1, 0, c.attribute, 1, c.localLength, 0, c.localDecimals);
    SjisBytes data = ToSjis(c.field);
    FieldModes modes = MakeFieldModes("M", 'S', static_cast<unsigned char>(c.mode16[0]));
    // The old content must be replaced even when the result is empty; without it, a conversion
    // that wrote nothing would pass the rows that expect no element.
    std::string value = "stale";
    FieldValue(value, e, l, data, 1, modes);
    EXPECT_EQ(value, c.expected) << c.name;
  }
}

// The integer arithmetic of plain decimal fields gives the text of the double rule: at the edges of
// 15 digits and 10^15, rounding towards minus infinity, cuts through the sign, and blanks.
TEST(FieldConversionTest, ExactNumericRuleMatchesTheDoubleRule) {
  // The limit applies to the scaled value: 99999999999999.9 with one decimal is 999999999999999
  // and is taken, while 999999999999999 with one decimal passes 10^15 and is declined. Written
  // digits count too, leading zero included: 0.00000000000001 has 15 and is taken,
  // 0.000000000000001 has 16 and is not. Rounding down shows in -12.345 with two decimals, which
  // is -1234.5 and becomes -1235, while 12.345 becomes 1234.
  struct Edge {
    std::string field;
    std::int32_t decimals;
    bool exact;  // whether the integer rule takes it
  } edges[] = {
      {"0000.29", 2, true},
      {"00012.50", 2, true},
      {"-0000.5", 0, true},
      {"-12.345", 2, true},
      {"12.345", 2, true},
      {"-0.001", 0, true},
      {"-0.001", 3, true},
      {"-0", 0, true},
      {"+5", 3, true},
      {"  1  ", 0, true},
      {"", 0, true},
      {".", 1, true},
      {"-", 0, true},
      {"-100", 0, true},
      {"+0012.", 0, true},
      {"0012", 0, true},
      {"0.00000000000001", 0, true},
      {"0.00000000000001", 10, true},
      {"-0.00000000000001", 10, true},
      {"999999999999999", 0, true},
      {"-999999999999999", 0, true},
      {"99999.99999", 10, true},
      {"0.1", 10, true},
      {"123456789012345", 0, true},
      {"1.00000000000001", 10, true},
      {"99999999999999.9", 1, true},
      {"999999999999999", 1, false},
      {"100000.0000", 10, false},
      {"1000000000000000", 0, false},
      {"1E3", 0, false},
      {"12 3", 0, false},
      {"1.2.3", 0, false},
      {"5", 11, false},
      {"5", -1, false},
      {"&H10", 0, false},
      {"0.000000000000001", 0, false},
  };
  for (const Edge& c : edges) {
    // The lengths run from negative and zero, through cuts inside the digits or the sign, to 20.
    // Whether the integer rule takes a field must not depend on them, as the same flag is expected
    // for each.
    for (std::int32_t length : {-1, 0, 1, 2, 3, 8, 14, 15, 16, 20}) {
      // Results are views that can point into the string passed in, so each rule gets its own and
      // both stay alive for the comparison.
      std::string a, b;
      std::optional<std::string_view> exact = ExactNumericText(a, c.field, c.decimals, length);
      ASSERT_EQ(exact.has_value(), c.exact) << "'" << c.field << "' " << c.decimals;
      if (exact) {
        EXPECT_EQ(*exact, NumericText(b, c.field, c.decimals, length))
            << "'" << c.field << "' decimals " << c.decimals << " length " << length;
      }
    }
  }
}

// The same on random plain decimals of every magnitude up to 15 digits.
TEST(FieldConversionTest, ExactNumericRuleMatchesTheDoubleRuleOnRandomFields) {
  // The fixed seed and plain remainders, instead of library distributions, make a failing round
  // repeatable.
  std::mt19937_64 random(3);
  for (int round = 0; round < 20000; ++round) {
    int digits = 1 + static_cast<int>(random() % 15);
    std::string field = std::to_string(random() % 1000000000000000ull);
    // Pads with zeros on the left up to the drawn digit count; the max keeps a negative difference
    // from turning into a huge size. The next step keeps the last digits: with a count of 3, 42
    // becomes 042 and 123456 becomes 456.
    field = std::string(static_cast<std::size_t>(std::max(0, digits - static_cast<int>(field.size()))), '0') + field;
    field = field.substr(field.size() - static_cast<std::size_t>(digits));
    // The position can be 0 or the full size, so forms like .5 and 5. occur as well.
    if (random() % 2) field.insert(random() % (field.size() + 1), ".");
    if (random() % 4 == 0) field = "-" + field;
    auto decimals = static_cast<std::int32_t>(random() % 11);
    auto length = static_cast<std::int32_t>(random() % 18);
    std::string a, b;
    std::optional<std::string_view> exact = ExactNumericText(a, field, decimals, length);
    // Declined fields, such as 999999999999999 with one decimal, have no integer result to
    // compare.
    if (!exact) continue;
    ASSERT_EQ(*exact, NumericText(b, field, decimals, length)) << "'" << field << "' " << decimals << " " << length;
  }
}

// The numeric field routine (with its shortcuts for plain and blank fields) against the rule:
// the exact text where it applies, else the double rule.
TEST(FieldConversionTest, NumericFieldsFollowTheRule) {
  std::mt19937 random(5);
  // The first 11 characters are the digits and the point, which is what the plain rounds draw
  // from. The others use all but the terminating zero.
  const char alphabet[] = "0123456789.  -+E1a";
  const FieldModes modes = MakeFieldModes("M", 'S', 'M');
  for (int round = 0; round < 20000; ++round) {
    std::string field;
    auto n = static_cast<int>(random() % 18);
    bool plain = random() % 2 == 0;
    for (int i = 0; i < n; ++i) field += alphabet[random() % (plain ? 11 : sizeof alphabet - 1)];
    // Decimals run from 0 to 11, and 11 is past what the integer rule takes, so the double rule is
    // reached even for plain fields. Braces evaluate left to right, which keeps the random draws
    // in a fixed order.
    FieldShape shape{static_cast<std::int32_t>(field.size()), 0, static_cast<std::int32_t>(random() % 18),
                     static_cast<std::int32_t>(random() % 12)};
    // Turns a TextError into text, so that both sides must also fail alike, with the same message.
    // The view is copied before scratch goes out of scope.
    auto outcome = [](const std::function<std::string_view(std::string&)>& value) -> std::string {
      std::string scratch;
      try {
        return std::string(value(scratch));
      } catch (const TextError& e) {
        return std::string("throws ") + e.what();
      }
    };
    std::string got = outcome([&](std::string& scratch) {
      return NumericValueOf(scratch, shape, SjisView(std::string_view(field)), 1, modes);
    });
    std::string want = outcome([&](std::string& scratch) {
      std::optional<std::string_view> exact = ExactNumericText(scratch, field, shape.ediDecimals, shape.ediLength);
      return exact ? *exact : NumericText(scratch, field, shape.ediDecimals, shape.ediLength);
    });
    ASSERT_EQ(got, want) << "'" << field << "' decimals " << shape.ediDecimals << " length " << shape.ediLength;
  }
}

TEST(FieldConversionTest, ModesAndFailures) {
  FieldModes modes = MakeFieldModes("M", 'S', 'U');
  EXPECT_EQ(modes.singleByte, "M83");
  EXPECT_EQ(modes.doubleByte, "MU");

  std::string value;
  RecordFormatRow x = Row(1, 0, "X", 2, 1);
  RecordFormatRow lx = Local(1, 1, 0, "X", 1, 2);
  // With 0 in place of the 1 passed elsewhere, the call must throw and not return an empty value.
  EXPECT_THROW(FieldValue(value, x, lx, SjisView(std::string_view("AB")), 0, modes), TextError);

  // Bytes that are not code page 932 pass through alphanumeric and raw fields unchanged ...
  std::string odd = "A\x80\xFF\x82";
  // Length 4 covers the final 0x82, a lead byte without its second byte. All four bytes are
  // expected although the EDI length of x is 2, since that length does not cut attribute X.
  RecordFormatRow lodd = Local(1, 1, 0, "X", 1, 4);
  FieldValue(value, x, lodd, SjisView(odd), 1, modes);
  EXPECT_EQ(value, odd);
  // ... and fail a double-byte field clearly.
  RecordFormatRow k = Row(1, 0, "K", 10, 1);
  // The local row still says X; the attribute of the EDI row selects the conversion.
  EXPECT_THROW(FieldValue(value, k, lodd, SjisView(odd), 1, modes), EncodingError);
}

// The word-at-a-time checks and digit writing against their byte-at-a-time meaning: every byte
// value at every place of fields of every length up to two words and a half.
TEST(FieldConversionTest, WordChecksAndDigitsAgreeWithTheirMeaning) {
  // Each fill makes one of the two checks hold until a single byte is changed.
  for (char fill : {'5', ' '}) {
    for (std::size_t n = 0; n <= 20; ++n) {
      std::string field(n + 8, fill);  // bytes after the field must not count
      // Neither a digit nor a blank, so a check that counts the byte just past the field gives the
      // wrong answer.
      field[n] = 'x';
      // The max lets length 0 run too; no byte is replaced then, and an empty field must count as
      // both all digits and all blanks.
      for (std::size_t at = 0; at < std::max<std::size_t>(n, 1); ++at) {
        for (int b = 0; b < 256; ++b) {
          std::string f = field;
          if (n > 0) f[at] = static_cast<char>(b);
          bool digits = true, blanks = true;
          for (std::size_t i = 0; i < n; ++i) {
            digits = digits && f[i] >= '0' && f[i] <= '9';
            blanks = blanks && f[i] == ' ';
          }
          ASSERT_EQ(field_detail::AllDigits(f.data(), n), digits) << n << " " << at << " " << b;
          ASSERT_EQ(field_detail::AllBlanks(f.data(), n), blanks) << n << " " << at << " " << b;
        }
      }
    }
  }
  std::string scratch;
  // The values lie on both sides of eight digits, include zeros inside a number that must be
  // written out, and end at the largest 64-bit value.
  for (std::uint64_t v : {0ull, 1ull, 9ull, 10ull, 1000ull, 12345678ull, 99999999ull, 100000000ull, 100000001ull,
                          1000000000000000ull, 18446744073709551615ull}) {
    EXPECT_EQ(field_detail::IntegerText(scratch, false, v), std::to_string(v));
    // The sign follows the flag alone, so zero with the flag set gives -0.
    EXPECT_EQ(field_detail::IntegerText(scratch, true, v), "-" + std::to_string(v));
  }
}

}  // namespace
}  // namespace edi::cii
