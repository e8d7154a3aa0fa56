// Headings and labels fit the installed font: headings break only at their blanks and shrink when
// a word is too wide, two-line headings keep their word on the second line, and nothing moves.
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

QFont Gothic(double points, bool bold = false) {
  QFont f = DesignFont(kGothic, points);
  f.setBold(bold);
  return f;
}

TEST(HeadingLabelTest, BreaksOnlyAtBlanksAndShrinksWhatIsTooWide) {
  const QFontMetrics m(Gothic(12));
  const int line = m.height();
  const int word = m.horizontalAdvance(Q("送信方式"));
  struct Case {
    const char* what;
    QString text;
    QFont font;
    QSize area;
    QStringList lines;
    bool shrinks;
  };
  const Case cases[] = {
      {"word pushed down", Q("        送信方式"), Gothic(12), {word + 4, 2 * line + 2}, {"", Q("送信方式")}, false},
      {"pushed down however wide the line",
       QString(41, ' ') + Q("ｾﾝﾀｰ名"),
       Gothic(9),
       {330, 46},
       {"", Q("ｾﾝﾀｰ名")},
       false},
      {"too wide: smaller, never broken",
       QString(11, ' ') + Q("ｽｹｼﾞｭｰﾙ"),
       Gothic(12),
       {35, 46},
       {"", Q("ｽｹｼﾞｭｰﾙ")},
       true},
      {"inner blanks kept on one line", Q("送  信"), Gothic(12), {94, 22}, {Q("送  信")}, false},
      {"breaks at the blank", Q("送信 方式"), Gothic(12), {word * 3 / 4, 2 * line}, {Q("送信"), Q("方式")}, false},
      {"no blank: shrinks", Q("送信方式"), Gothic(12), {word / 2, 2 * line}, {Q("送信方式")}, true},
      {"one line high: blanks dropped", Q("  状態"), Gothic(12), {200, line}, {Q("状態")}, false},
      {"bold code heading", Q("オペレータコード"), Gothic(12, true), {118, 23}, {Q("オペレータコード")}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HeadingLabel::Layout layout = HeadingLabel::Fit(c.text, c.font, c.area);
    EXPECT_EQ(layout.lines, c.lines);
    EXPECT_TRUE(layout.fits);
    EXPECT_EQ(layout.font.pointSizeF() < c.font.pointSizeF(), c.shrinks) << layout.font.pointSizeF();
    EXPECT_EQ(layout.font.bold(), c.font.bold());
    const QFontMetrics fitted(layout.font);
    const bool pushedDown = c.lines.value(0).isEmpty();
    EXPECT_EQ(layout.firstLineHeight, pushedDown ? QFontMetrics(c.font).height() : 0);
    EXPECT_LE(layout.firstLineHeight + (layout.lines.size() - (pushedDown ? 1 : 0)) * fitted.height(), c.area.height());
    for (const QString& l : layout.lines) EXPECT_LE(fitted.horizontalAdvance(l), c.area.width()) << l.toStdString();
  }
}

// A [Setting0] like the demo's: headings in bold Gothic of the given size, labels in 12 point.
app::DisplaySettings DemoLikeDisplay(const char* titleSize) {
  app::DisplaySettings d = GoodDisplay();
  d.Title.FontName = "ＭＳ ゴシック";
  d.Title.FontSize = titleSize;
  d.Title.FontBold = "True";
  d.Label.FontSize = "12";
  return d;
}

// Every heading fits with each of its words whole on one line; every other label fits its text.
void ExpectEveryTextFits(QWidget* screen) {
  for (QLabel* label : screen->findChildren<QLabel*>()) {
    SCOPED_TRACE(label->objectName().toStdString() + " " + label->text().toStdString());
    if (auto* heading = qobject_cast<HeadingLabel*>(label)) {
      const HeadingLabel::Layout layout = heading->CurrentLayout();
      EXPECT_TRUE(layout.fits);
      const QStringList words = heading->text().split(' ', Qt::SkipEmptyParts);
      for (const QString& w : words) {
        EXPECT_TRUE(std::any_of(layout.lines.begin(), layout.lines.end(),
                                [&](const QString& l) { return l.split(' ', Qt::SkipEmptyParts).contains(w); }))
            << w.toStdString() << " broken";
      }
      // A heading written with leading blanks shows its word on the second line.
      if (heading->text().startsWith(' ') && heading->height() > Px(400)) {
        EXPECT_EQ(layout.lines.size(), 2);
        EXPECT_TRUE(layout.lines.value(0).isEmpty());
      }
      continue;
    }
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
    state.Config.Display = DemoLikeDisplay(size);
    SignOnForm signOn(state);
    ASSERT_TRUE(signOn.Prepare());
    signOn.OperatorName()->setText(Q("山田　太郎"));
    ExpectEveryTextFits(&signOn);
    RememberedOperator remembered;
    signon::SignOnThrottle throttle;
    PasswordForm password(state, remembered, throttle, nullptr);
    ApplyScreenStyle(&password, state.Config.Display, LabelNames::SignOn);
    password.Open("0000001", "");
    ExpectEveryTextFits(&password);
    password.hide();
  }
}

}  // namespace
}  // namespace edi::ui::test
