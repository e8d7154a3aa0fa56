// The number rules side by side: the settings' strict and lenient rules and the conversions' field
// rules read some texts differently, on purpose. This table pins where they part, so that none
// of them is "tidied" into another.
#include "base/Numbers.h"

#include <gtest/gtest.h>

#include <optional>

#include "cii/SjisText.h"

namespace edi {
namespace {

std::optional<double> Strict(const std::string& text) {
  try {
    return StrictDouble(text);
  } catch (const NumberError&) {
    return std::nullopt;
  }
}

TEST(NumberRules, WhereTheRulesPart) {
  const struct {
    const char* text;
    std::optional<double> strict;       // settings, status files (StrictDouble)
    double lenient;                     // settings colours, status codes (LenientNumber)
    double field;                       // field values of the conversions (cii::NumericValue)
    std::optional<double> fieldStrict;  // multi-detail numbers (cii::StrictNumber)
  } cases[] = {
      {"12", 12, 12, 12, 12},
      {" 1 2 ", std::nullopt, 12, 12, std::nullopt},  // inner blanks: only the lenient rules skip them
      {"&HFF", 255, 255, 255, std::nullopt},
      {"&HFFFF", 65535, 65535, -1, std::nullopt},   // field values read four hex digits as 16 bits
      {"&O17", std::nullopt, 0, 15, std::nullopt},  // octal only in field values
      {"1D3", 1000, 1000, 1000, std::nullopt},      // the D exponent: not for multi-detail numbers
      {"12abc", std::nullopt, 12, 12, std::nullopt},
      {"", std::nullopt, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Strict(c.text), c.strict) << c.text;
    EXPECT_EQ(LenientNumber(c.text), c.lenient) << c.text;
    EXPECT_EQ(cii::NumericValue(c.text), c.field) << c.text;
    EXPECT_EQ(cii::StrictNumber(c.text), c.fieldStrict) << c.text;
  }
}

}  // namespace
}  // namespace edi
