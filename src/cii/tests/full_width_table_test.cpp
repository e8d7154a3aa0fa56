// The full-width table fixed at compile time against ICU's transliteration and iconv's code page
// 932 (regenerate with gen_full_width_table when they disagree).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FullWidthReference.h"
#include "cii/FullWidthTable.h"

namespace edi::cii {
namespace {

// Rebuilds the reference once and holds the compile-time table against it: 256 single-byte forms,
// 128 compositions, and for each of the 65536 two-byte codes whether the pair is valid and whether
// it changes.
std::string Bytes(const fullwidth::Form& f) { return std::string(f.bytes, f.size); }

TEST(FullWidthTableTest, MatchesTheTransliterationAndTheCodePage) {
  const test::FullWidthReference r = test::BuildFullWidthReference();
  for (int b = 0; b < 256; ++b) EXPECT_EQ(Bytes(fullwidth::kSingle[b]), r.single[b]) << "byte " << b;
  for (int i = 0; i < 128; ++i) EXPECT_EQ(Bytes(fullwidth::kComposed[i]), r.composed[i]) << "composition " << i;
  int mismatches = 0;
  for (unsigned code = 0; code < 65536; ++code) {
    auto c = static_cast<std::uint16_t>(code);
    // The increment runs on each mismatch but only the first five are printed; the count checked
    // after the loop still fails the test for the rest.
    if (fullwidth::IsValidPair(c) != r.validPair[code] && ++mismatches <= 5) ADD_FAILURE() << "pair " << code;
    if (fullwidth::IsChangedPair(c) != (r.changedPair.count(c) != 0) && ++mismatches <= 5)
      ADD_FAILURE() << "changed " << code;
  }
  EXPECT_EQ(mismatches, 0);
  // Stops here when the sizes differ; below, at() throws for a code the reference lacks.
  ASSERT_EQ(fullwidth::kChangedPairs.size(), r.changedPair.size());
  for (const fullwidth::ChangedPair& p : fullwidth::kChangedPairs) EXPECT_EQ(Bytes(p.form), r.changedPair.at(p.code));
}

}  // namespace
}  // namespace edi::cii
