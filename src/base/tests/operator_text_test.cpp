// The Japanese sentences of the result codes: one for every code of the one table, and the shape
// in which the screens put the technical detail after them.
#include <gtest/gtest.h>

#include "base/OperatorText.h"

namespace edi {
namespace {

TEST(OperatorText, EveryCodeOfTheTableHasItsOwnJapaneseSentence) {
  for (const CodeRow& row : CodeTable()) {
    SCOPED_TRACE(row.code.Text() + " " + std::string(PlaceName(row.code.Place())));
    const std::string_view text = OperatorText(row.code);
    bool listed = false;
    for (const OperatorTextRow& r : OperatorTexts()) listed = listed || r.code == row.code;
    EXPECT_TRUE(listed) << "no row of its own";
    ASSERT_FALSE(text.empty());
    // Japanese, ending as a sentence does; no English word of the technical meaning.
    EXPECT_TRUE(text.ends_with("。") || text.ends_with(")") || text.ends_with("）")) << text;
    EXPECT_EQ(std::string(text).find("the "), std::string::npos) << text;
  }
  for (const OperatorTextRow& r : OperatorTexts()) {
    EXPECT_FALSE(r.code.Meaning().empty()) << r.code.Text() << ": a row for a code the table does not have";
  }
}

TEST(OperatorText, TheDetailFollowsTheSentenceOnALineOfItsOwn) {
  EXPECT_EQ(OperatorMessage(kSaveCancelled, "the operator cancelled the save dialog; nothing was written"),
            "保存先の指定が取り消されたため、何も書き込んでいません。\n"
            "(the operator cancelled the save dialog; nothing was written)");
  EXPECT_EQ(WithDetail("正常に終了しました。", ""), "正常に終了しました。");
}

}  // namespace
}  // namespace edi
