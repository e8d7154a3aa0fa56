// Styling from the [Setting0] values, the value conversions, centring and the focus colours.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <cmath>

#include "ui/ScreenStyle.h"
#include "ui/tests/UiTestSupport.h"

namespace edi::ui::test {
namespace {

// A form with one control of every kind the styling tells apart.
struct StyledForm {
  // The object names are chosen to trip a careless match: prefixes in capitals, a prefix without
  // its underscore, and a button and a grid that carry label prefixes without being labels.
  StyledForm() {
    for (const char* name : {"lbl_A", "tit_B", "LBL_C", "TIT_D", "OPR_E", "lblF", "tit"}) {
      auto* label = new QLabel(QString::fromLatin1(name), &form);
      label->setObjectName(QString::fromLatin1(name));
    }
    text = new QLineEdit(&form);
    text->setObjectName("OPCD");
    auto* button = new QPushButton("lbl_button", &form);
    button->setObjectName("lbl_button");
    auto* grid = new QTableWidget(&form);
    grid->setObjectName("tit_grid");
    // Taken before any styling runs, from a label that both name sets used below leave alone, so
    // it stands for the untouched font in later comparisons.
    designFont = form.findChild<QLabel*>("LBL_C")->font();
  }
  // Returns null when no child has the name, and the callers dereference the result directly, so a
  // name used in a test must also be created in the constructor.
  QWidget* Find(const char* name) { return form.findChild<QWidget*>(QString::fromLatin1(name)); }

  // Parent of every control above, so destroying it deletes them; text must not be used after
  // that.
  QWidget form;
  QLineEdit* text;
  QFont designFont;
};

TEST(ScreenStyleTest, StylesLblAndTitLabelsTextBoxesAndTheFormOnly) {
  StyledForm f;
  const app::DisplaySettings d = GoodDisplay();
  ApplyScreenStyle(&f.form, d);

  EXPECT_EQ(f.form.palette().color(QPalette::Window), QColor(192, 192, 192));
  auto* lbl = f.Find("lbl_A");
  EXPECT_EQ(lbl->palette().color(QPalette::Window), QColor(255, 255, 255));
  EXPECT_EQ(lbl->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  // QFontInfo gives the family really resolved, not the one asked for, so this also fails when the
  // font is not installed on the test machine.
  EXPECT_EQ(QFontInfo(lbl->font()).family(), "IPAGothic");
  auto* tit = f.Find("tit_B");
  EXPECT_EQ(tit->palette().color(QPalette::Window), QColor(128, 128, 128));
  EXPECT_EQ(tit->palette().color(QPalette::WindowText), QColor(255, 255, 255));
  // 9.75 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(tit->font().pointSizeF(), 9.75);
  EXPECT_EQ(QFontInfo(tit->font()).family(), "IPAPGothic");
  EXPECT_EQ(f.text->palette().color(QPalette::Base), QColor(255, 255, 255));
  EXPECT_EQ(f.text->font().pointSizeF(), 12);

  // Prefixes in capitals, other names, a button and a grid keep their design.
  for (const char* name : {"LBL_C", "TIT_D", "OPR_E", "lblF", "tit", "lbl_button", "tit_grid"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(f.Find(name)->font(), f.designFont);
    // A child widget paints its own Window colour only with this flag on, so false means that no
    // background was applied.
    EXPECT_FALSE(f.Find(name)->autoFillBackground());
  }
}

// The third argument widens the set of label names; the prefix in capitals stays excluded even
// then.
TEST(ScreenStyleTest, SignOnScreensAlsoStyleOprLabels) {
  StyledForm f;
  ApplyScreenStyle(&f.form, GoodDisplay(), LabelNames::SignOn);
  EXPECT_EQ(f.Find("OPR_E")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(f.Find("LBL_C")->font(), f.designFont);
}

// The four texts cover a word in any case, a nonzero number, a number with blanks around it, and
// zero, the one that gives false.
TEST(ScreenStyleTest, FontFlagsAreConvertedAsTheControlWould) {
  StyledForm f;
  app::DisplaySettings d = GoodDisplay();
  d.label.fontBold = "TRUE";
  d.label.fontItalic = "-1";
  d.label.fontStrikethru = " 1 ";
  d.label.fontUnderline = "0";
  ApplyScreenStyle(&f.form, d);
  const QFont font = f.Find("lbl_A")->font();
  EXPECT_TRUE(font.bold());
  EXPECT_TRUE(font.italic());
  EXPECT_TRUE(font.strikeOut());
  EXPECT_FALSE(font.underline());
}

TEST(ScreenStyleTest, ARefusedValueFailsTheStyling) {
  struct Case {
    const char* what;
    void (*spoil)(app::DisplaySettings&);
  };
  // Each case spoils a single value. Among the colours, 4294967296 is 2^32, one past what 32 bits
  // hold; 0x03000000 has a top byte that is neither 00 nor 80; 0x80000063 is marked as a system
  // colour but its index, 99, is not a known one.
  const Case cases[] = {
      {"empty FormBackColor", [](app::DisplaySettings& d) { d.formBackColor = ""; }},
      {"FormBackColor a word", [](app::DisplaySettings& d) { d.formBackColor = "gray"; }},
      {"LabelFontBold a word", [](app::DisplaySettings& d) { d.label.fontBold = "yes"; }},
      {"LabelFontBold empty", [](app::DisplaySettings& d) { d.label.fontBold = ""; }},
      {"TitleFontSize zero", [](app::DisplaySettings& d) { d.title.fontSize = "0"; }},
      {"TextFontSize a word", [](app::DisplaySettings& d) { d.text.fontSize = "large"; }},
      {"LabelFontName empty", [](app::DisplaySettings& d) { d.label.fontName = ""; }},
      {"colour beyond 32 bits", [](app::DisplaySettings& d) { d.label.backColor = 4294967296.0; }},
      {"colour of an unknown kind", [](app::DisplaySettings& d) { d.title.foreColor = 0x03000000; }},
      {"unknown system colour", [](app::DisplaySettings& d) { d.text.backColor = 0x80000063; }},
      {"colour not a number", [](app::DisplaySettings& d) { d.text.foreColor = std::nan(""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Form and settings are rebuilt for every case, so a refusal can come only from the value
    // spoiled in this round.
    StyledForm f;
    app::DisplaySettings d = GoodDisplay();
    c.spoil(d);
    EXPECT_THROW(ApplyScreenStyle(&f.form, d), StyleError);
  }

  // The OrEnd variant turns the same refusal into a false result, one message and end code 1
  // instead of letting StyleError out.
  Operator op;
  StyledForm f;
  app::DisplaySettings d = GoodDisplay();
  d.formBackColor.clear();
  EXPECT_FALSE(ApplyScreenStyleOrEnd(&f.form, d));
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(op.messages[0].text, "項目設定エラー");
  EXPECT_EQ(op.messages[0].buttons, MessageButtons::Ok);
  EXPECT_EQ(op.messages[0].icon, MessageIcon::None);
  EXPECT_EQ(op.endCodes, std::vector<int>{1});
}

TEST(ScreenStyleTest, NumbersFlagsAndColours) {
  // D works as an exponent letter like E, so "2D1" is 2 x 10 = 20. Hex is read as a signed 32-bit
  // number: &h8000000F is 2147483663 - 4294967296 = -2147483633. Octal &O17 is 8 + 7 = 15.
  const std::pair<const char*, double> numbers[] = {
      {"12", 12},   {" 12 ", 12},  {"-3.5", -3.5},
      {"+7", 7},    {"1e2", 100},  {"2D1", 20},
      {".5", 0.5},  {"&HFF", 255}, {"&h8000000F", -2147483633.0},
      {"&O17", 15},
  };
  for (const auto& [text, value] : numbers) EXPECT_EQ(NumberFromText(text), value) << text;
  // Refused are blanks alone, trailing letters, a comma, an exponent lacking digits on either
  // side, a hex prefix without digits, nine hex digits (36 bits) and a doubled sign.
  for (const char* bad : {"", " ", "12a", "1,2", "e5", "&H", "&HFFFFFFFFF", "--1", "1e"}) {
    EXPECT_THROW(NumberFromText(bad), StyleError) << bad;
  }

  const std::pair<const char*, bool> flags[] = {
      {"True", true}, {"tRUE", true}, {"False", false}, {"FALSE", false}, {"-1", true}, {"0", false}, {"2", true},
  };
  for (const auto& [text, value] : flags) EXPECT_EQ(FlagFromText(text), value) << text;

  // System colours are compared with the running palette, since their actual RGB values depend on
  // the platform and its theme.
  const QPalette system = QGuiApplication::palette();
  EXPECT_EQ(ColourFromValue(0x0000FF), QColor(255, 0, 0));
  // Red sits in the low byte and blue in the third, the reverse of the usual RGB notation:
  // 0x00FF8040 gives red 40, green 80, blue FF.
  EXPECT_EQ(ColourFromValue(0x00FF8040), QColor(0x40, 0x80, 0xFF));
  EXPECT_EQ(ColourFromValue(2.5), QColor(2, 0, 0));                           // halves go to the even neighbour
  EXPECT_EQ(ColourFromValue(-2147483633.0), system.color(QPalette::Button));  // 0x8000000F
  EXPECT_EQ(ColourFromValue(2147483663.0), system.color(QPalette::Button));   // the same, unsigned
  EXPECT_EQ(ColourFromValue(0x8000000D), system.color(QPalette::Highlight));
  // Joins both conversions: the text becomes the negative number checked above, which must still
  // be recognised as a system colour.
  EXPECT_EQ(ColourFromText("&H8000000F"), system.color(QPalette::Button));
}

TEST(ScreenStyleTest, FocusColoursAndSelection) {
  const app::DisplaySettings d = GoodDisplay();
  // Neither box is ever shown, so no real focus events occur and the handlers are called directly.
  QLineEdit empty, filled;
  filled.setText("0000001");
  FocusEntered(&empty, d);
  EXPECT_EQ(empty.palette().color(QPalette::Base), QColor(255, 255, 0));
  EXPECT_FALSE(empty.hasSelectedText());
  FocusEntered(&filled, d);
  EXPECT_EQ(filled.selectedText(), "0000001");
  FocusLeft(&filled, d);
  EXPECT_EQ(filled.palette().color(QPalette::Base), QColor(255, 255, 255));
}

TEST(ScreenStyleTest, CenterOnScreenKeepsTheSize) {
  QWidget w;
  w.resize(300, 200);
  CenterOnScreen(&w);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(w.size(), QSize(300, 200));
  // The screen's own left and top are added because its origin need not be 0,0. On a 1024 x 768
  // screen at the origin the window lands at (362, 284).
  EXPECT_EQ(w.pos(), QPoint(screen.left() + (screen.width() - 300) / 2, screen.top() + (screen.height() - 200) / 2));
}

}  // namespace
}  // namespace edi::ui::test
