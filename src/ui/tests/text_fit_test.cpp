// Headings and labels fit the installed font: headings break at their blanks, shrink a little when
// a word is too wide and break the word where it would have to shrink more, two-line headings keep
// a whole word on the second line, and nothing moves.
#include <QLabel>

#include "signon/SignOnThrottle.h"
#include "ui/HeadingLabel.h"
#include "ui/MainForm.h"
#include "ui/PasswordForm.h"
#include "ui/SignOnForm.h"
#include "ui/Twips.h"
#include "ui/tests/UiTestSupport.h"

namespace edi::ui::test {
namespace {

// The tests first give HeadingLabel::Fit single texts with a font and an area, and compare the
// lines, font and first-line height it returns. They then style the real screens with several
// heading sizes and pass each one to ExpectEveryTextFits, which walks through its labels. Many
// areas in the first test are computed from the metrics of the installed font, so these cases
// follow whatever font the machine has.
QFont Gothic(double points, bool bold = false) {
  QFont f = DesignFont(kGothic, points);
  f.setBold(bold);
  return f;
}

TEST(HeadingLabelTest, BreaksAtBlanksShrinksALittleAndBreaksWordsThatWouldShrinkMore) {
  const QFontMetrics m(Gothic(12));
  const int line = m.height();
  // The width of four full-width characters at 12 points, the unit for the areas below.
  const int word = m.horizontalAdvance(Q("送信方式"));
  struct Case {
    const char* what;
    QString text;
    QFont font;
    QSize area;
    QStringList lines;
    bool shrinks;
  };
  // Nine tenths of the word's width needs about 10.8 of 12 points, which is still above four
  // fifths (9.6), so the word shrinks whole. Half the width would need 6 points, so the word is
  // broken into two characters a line at full size. Three quarters holds either half of "送信 方式"
  // but not both, so it breaks at the blank.
  const Case cases[] = {
      {"word pushed down", Q("        送信方式"), Gothic(12), {word + 4, 2 * line + 2}, {"", Q("送信方式")}, false},
      {"pushed down however wide the line",
       QString(41, ' ') + Q("ｾﾝﾀｰ名"),
       Gothic(9),
       {330, 46},
       {"", Q("ｾﾝﾀｰ名")},
       false},
      {"too wide to shrink that far: broken where a line may begin, never before a sound mark or a small kana",
       QString(11, ' ') + Q("ｽｹｼﾞｭｰﾙ"),
       Gothic(12),
       {35, 46},
       {Q("ｽｹ"), Q("ｼﾞｭｰﾙ")},
       true},
      {"a little too wide: a little smaller, whole",
       Q("送信方式"),
       Gothic(12),
       {word * 9 / 10, line},
       {Q("送信方式")},
       true},
      {"inner blanks kept on one line", Q("送  信"), Gothic(12), {94, 22}, {Q("送  信")}, false},
      {"breaks at the blank", Q("送信 方式"), Gothic(12), {word * 3 / 4, 2 * line}, {Q("送信"), Q("方式")}, false},
      {"no blank, half as wide: broken, not shrunk to half",
       Q("送信方式"),
       Gothic(12),
       {word / 2, 2 * line},
       {Q("送信"), Q("方式")},
       false},
      {"one line high: blanks dropped", Q("  状態"), Gothic(12), {200, line}, {Q("状態")}, false},
      {"bold code heading", Q("オペレータコード"), Gothic(12, true), {118, 23}, {Q("オペレータコード")}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HeadingLabel::Layout layout = HeadingLabel::Fit(c.text, c.font, c.area);
    EXPECT_EQ(layout.lines, c.lines);
    EXPECT_TRUE(layout.fits);
    // Compares whether the font became smaller with whether it should have; the exact size depends
    // on the installed font and is only printed.
    EXPECT_EQ(layout.font.pointSizeF() < c.font.pointSizeF(), c.shrinks) << layout.font.pointSizeF();
    EXPECT_EQ(layout.font.bold(), c.font.bold());
    const QFontMetrics fitted(layout.font);
    // An empty first line stands for the leading blanks that push the word down to the second
    // line.
    const bool pushedDown = c.lines.value(0).isEmpty();
    // The empty line keeps the height of the font asked for, even when the word below it is
    // shrunk. Without such a line the value is 0.
    EXPECT_EQ(layout.firstLineHeight, pushedDown ? QFontMetrics(c.font).height() : 0);
    // The empty line is counted by its own height and not again as a fitted line. For the first
    // case that is one line height plus one more, against an area of two and 2 pixels.
    EXPECT_LE(layout.firstLineHeight + (layout.lines.size() - (pushedDown ? 1 : 0)) * fitted.height(), c.area.height());
    for (const QString& l : layout.lines) EXPECT_LE(fitted.horizontalAdvance(l), c.area.width()) << l.toStdString();
  }
}

// A [Setting0] like the demo's: headings in bold Gothic of the given size, labels in 12 point.
app::DisplaySettings DemoLikeDisplay(const char* titleSize) {
  // Starts from settings that are known to apply and changes only the fonts that decide the
  // widths.
  app::DisplaySettings d = GoodDisplay();
  d.title.fontName = "ＭＳ ゴシック";
  d.title.fontSize = titleSize;
  d.title.fontBold = "True";
  d.label.fontSize = "12";
  return d;
}

// Every heading fits at four fifths of its size or more, its words whole or broken only where a
// line may begin; every other label fits its text.
void ExpectEveryTextFits(QWidget* screen) {
  // Sound marks, small kana and the long vowel mark belong to the character before them and may
  // not begin a line.
  const QString neverFirst = Q("ﾞﾟｰｧｨｩｪｫｬｭｮｯー");
  for (QLabel* label : screen->findChildren<QLabel*>()) {
    SCOPED_TRACE(label->objectName().toStdString() + " " + label->text().toStdString());
    // Headings are QLabels too, but their text may take several lines, so they leave the loop
    // before the one-line width check at its end.
    if (auto* heading = qobject_cast<HeadingLabel*>(label)) {
      const HeadingLabel::Layout layout = heading->CurrentLayout();
      EXPECT_TRUE(layout.fits);
      // A 12 point heading may go down to 9.6 points; the 0.01 allows for rounding.
      EXPECT_GE(layout.font.pointSizeF(), 0.8 * heading->font().pointSizeF() - 0.01);
      QString shown = layout.lines.join(QString());
      // Blanks may vanish at a break, so both sides are compared without them: no character may be
      // lost, doubled or moved.
      EXPECT_EQ(shown.remove(' '), QString(heading->text()).remove(' '));
      for (const QString& l : layout.lines) {
        if (!l.isEmpty()) {
          EXPECT_FALSE(neverFirst.contains(l[0])) << l.toStdString();
        }
      }
      const QStringList words = heading->text().split(' ', Qt::SkipEmptyParts);
      // A word is whole if some line holds it as a complete piece between blanks. "ｽｹ" over
      // "ｼﾞｭｰﾙ" makes this false, and the second-line rule below is then not applied.
      const bool whole = std::all_of(words.begin(), words.end(), [&](const QString& w) {
        return std::any_of(layout.lines.begin(), layout.lines.end(),
                           [&](const QString& l) { return l.split(' ', Qt::SkipEmptyParts).contains(w); });
      });
      // A heading written with leading blanks shows its word, when whole, on the second line.
      if (whole && heading->text().startsWith(' ') && heading->height() > Px(400)) {
        // Lower headings are left out because they have room for one line only, where the leading
        // blanks are dropped.
        EXPECT_EQ(layout.lines.size(), 2);
        EXPECT_TRUE(layout.lines.value(0).isEmpty());
      }
      continue;
    }
    // contentsRect() leaves out the frame and margins, so this is the width the text really has.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
  }
}

TEST(TextFitTest, MainScreenAtTheHeadingSizesOfTheSites) {
  for (const char* size : {"9", "9.75", "12"}) {
    SCOPED_TRACE(size);
    app::AppState state;
    MainForm form(state);
    ApplyScreenStyle(&form, DemoLikeDisplay(size));
    form.SetScreenIdAndDate(kMainScreenId, "2026/12/18");
    form.SetOperatorLabels("0000001", "山田　太郎");
    const QRect before = form.findChild<QWidget*>("tit_chk")->geometry();
    ExpectEveryTextFits(&form);
    EXPECT_EQ(form.findChild<QWidget*>("tit_chk")->geometry(), before);
  }
}

TEST(TextFitTest, SignOnScreens) {
  for (const char* size : {"9", "12"}) {
    SCOPED_TRACE(size);
    Operator op;
    app::AppState state;
    // The sign-on screen takes its style from the state, so this is set before Prepare(); the
    // password screen is styled by a direct call further down.
    state.config.display = DemoLikeDisplay(size);
    SignOnForm signOn(state);
    ASSERT_TRUE(signOn.Prepare());
    signOn.OperatorName()->setText(Q("山田　太郎"));
    ExpectEveryTextFits(&signOn);
    RememberedOperator remembered;
    signon::SignOnThrottle throttle;
    PasswordForm password(state, remembered, throttle, nullptr);
    ApplyScreenStyle(&password, state.config.display, LabelNames::SignOn);
    // Checked after opening, when the operator's code has been handed over, so that the texts are
    // those of the open screen.
    password.Open("0000001", "");
    ExpectEveryTextFits(&password);
    password.hide();
  }
}

}  // namespace
}  // namespace edi::ui::test
