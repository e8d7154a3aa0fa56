// Screen styling from [Setting0]: fonts, colours, style values.
#include "ui/ScreenStyle.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProxyStyle>
#include <QScreen>
#include <QWidget>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/Text.h"
#include "ui/Dialogs.h"

namespace edi::ui {
namespace {

// Both texts must end together: "TRUE" matches "true", "tru" does not. The casts are needed
// because tolower is undefined for negative char values.
bool EqualsNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// The one way this code rejects a setting; the functions that take a form or a box catch the
// StyleError or let it pass to their caller.
[[noreturn]] void Refuse(const std::string& what) { throw StyleError("invalid style value: " + what); }

// Digits of an "&H" (hexadecimal) or "&O" (octal) number; the result is the 32-bit value read as
// a signed number, as the platform reads such literals.
double RadixNumber(const std::string& digits, int base, const std::string& original) {
  // Eight hexadecimal digits fill 32 bits exactly, but eleven octal digits can hold 33, hence the
  // extra check of the value below.
  if (digits.empty() || digits.size() > (base == 16 ? 8u : 11u)) Refuse(original);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size() || value > 0xFFFFFFFFull) Refuse(original);
  // "&H8000000F" becomes -2147483633; "&HFF" stays 255.
  return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

// The system colours by their platform index, mapped to the nearest palette role.
QPalette::ColorRole SystemColourRole(std::uint32_t index) {
  switch (index) {
    case 0: return QPalette::Button;            // scroll bars
    case 1: return QPalette::Dark;              // desktop
    case 2: return QPalette::Highlight;         // active caption
    case 3: return QPalette::Mid;               // inactive caption
    case 4: return QPalette::Window;            // menu
    case 5: return QPalette::Base;              // window
    case 6: return QPalette::Shadow;            // window frame
    case 7: return QPalette::WindowText;        // menu text
    case 8: return QPalette::Text;              // window text
    case 9: return QPalette::HighlightedText;   // caption text
    case 10: return QPalette::Button;           // active border
    case 11: return QPalette::Button;           // inactive border
    case 12: return QPalette::Dark;             // application workspace
    case 13: return QPalette::Highlight;        // highlight
    case 14: return QPalette::HighlightedText;  // highlight text
    case 15: return QPalette::Button;           // button face
    case 16: return QPalette::Dark;             // button shadow
    case 17: return QPalette::PlaceholderText;  // gray text
    case 18: return QPalette::ButtonText;       // button text
    case 19: return QPalette::WindowText;       // inactive caption text
    case 20: return QPalette::Light;            // 3-D highlight
    case 21: return QPalette::Shadow;           // 3-D dark shadow
    case 22: return QPalette::Midlight;         // 3-D light
    case 23: return QPalette::ToolTipText;      // tool tip text
    case 24: return QPalette::ToolTipBase;      // tool tip back
    case 26: return QPalette::Link;             // hot-tracked item
    case 27: return QPalette::Highlight;        // active caption gradient
    case 28: return QPalette::Mid;              // inactive caption gradient
    case 29: return QPalette::Highlight;        // menu highlight
    case 30: return QPalette::Window;           // menu bar
    // Index 25 and everything above 30 have no role; NColorRoles marks that, and ColourFromValue
    // refuses it.
    default: return QPalette::NColorRoles;
  }
}

// Accepts sizes above 0 up to and including 2160. The negated comparison would also catch a NaN.
double FontSizeFromText(const std::string& text) {
  const double size = NumberFromText(text);
  if (!(size > 0) || size > 2160) Refuse(text);
  return size;
}

// Refers to the settings group without copying it, so it must not outlive the display settings.
struct GroupValues {
  const app::DisplaySettings::Group& group;
  QPalette::ColorRole backRole;
  QPalette::ColorRole foreRole;
};

// Sets background, font and text colour in turn. A refused value throws at its own step, so the
// control keeps what was set before it.
void ApplyGroup(QWidget* control, const GroupValues& v) {
  QPalette palette = control->palette();
  palette.setColor(v.backRole, ColourFromValue(v.group.backColor));
  control->setPalette(palette);
  // Without this a label would not paint its background colour.
  control->setAutoFillBackground(true);

  QFont font = control->font();
  font.setBold(FlagFromText(v.group.fontBold));
  font.setItalic(FlagFromText(v.group.fontItalic));
  if (TrimBlanksAndTabs(v.group.fontName).empty()) Refuse("font name");
  font.setFamily(QString::fromStdString(v.group.fontName));
  font.setPointSizeF(FontSizeFromText(v.group.fontSize));
  font.setStrikeOut(FlagFromText(v.group.fontStrikethru));
  font.setUnderline(FlagFromText(v.group.fontUnderline));
  control->setFont(font);

  palette = control->palette();
  palette.setColor(v.foreRole, ColourFromValue(v.group.foreColor));
  control->setPalette(palette);
}

// The colour is converted before the palette is set, so a refused value leaves the box as it was.
void SetBackColour(QLineEdit* box, double value) {
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, ColourFromValue(value));
  box->setPalette(palette);
}

}  // namespace

// Copies the accepted characters into plain while checking them, then converts that copy with
// from_chars, which ignores the locale. "1.5D2" becomes "1.5e2" and gives 150; "12abc" is refused.
double NumberFromText(const std::string& text) {
  const std::string t = TrimBlanksAndTabs(text);
  // More than two characters are required, so a bare "&H" falls through to the decimal part and is
  // refused there for having no digits.
  if (t.size() > 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h')) return RadixNumber(t.substr(2), 16, text);
  if (t.size() > 2 && t[0] == '&' && (t[1] == 'O' || t[1] == 'o')) return RadixNumber(t.substr(2), 8, text);
  // sign, digits, an optional fraction, an optional exponent (E or D)
  std::string plain;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) plain += t[i++];
  // Counts the digits on both sides of the point: ".5" and "5." pass, "." does not.
  std::size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) plain += t[i++], ++digits;
  if (i < t.size() && t[i] == '.') {
    plain += t[i++];
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) plain += t[i++], ++digits;
  }
  if (digits == 0) Refuse(text);
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    // from_chars knows only e as the exponent letter, so D is rewritten too.
    plain += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) plain += t[i++];
    std::size_t expDigits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) plain += t[i++], ++expDigits;
    // An exponent letter needs at least one digit after it: "1E" and "1E+" are refused.
    if (expDigits == 0) Refuse(text);
  }
  // Anything left over, such as a unit or an inner blank, makes the whole text invalid.
  if (i != t.size()) Refuse(text);
  // from_chars rejects a leading plus. plain is not empty here, as at least one digit was found.
  if (plain[0] == '+') plain.erase(0, 1);
  double value = 0;
  auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // A number too large for a double, such as "1E999", ends here as well.
  if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value)) Refuse(text);
  return value;
}

// The words are tried first, then any number counts, with nonzero meaning true: "-1" is true, "0"
// is false, "yes" is refused.
bool FlagFromText(const std::string& text) {
  const std::string t = TrimBlanksAndTabs(text);
  if (EqualsNoCase(t, "true")) return true;
  if (EqualsNoCase(t, "false")) return false;
  return NumberFromText(t) != 0;
}

// Takes a 32-bit colour number in signed or unsigned form: -2147483633 and 2147483663 give the
// same bits. The top byte selects between a system colour and a plain one, whose lowest byte is
// red: 255 is pure red, 16711680 pure blue.
QColor ColourFromValue(double value) {
  if (!std::isfinite(value)) Refuse("colour");
  const double whole = std::nearbyint(value);  // halves to the even neighbour
  if (whole < -2147483648.0 || whole > 4294967295.0) Refuse("colour");
  // A negative value goes through a signed integer first, because converting a negative double
  // straight to an unsigned type is undefined.
  const auto bits =
      whole < 0 ? static_cast<std::uint32_t>(static_cast<std::int64_t>(whole)) : static_cast<std::uint32_t>(whole);
  const std::uint32_t kind = bits >> 24;
  // For 0x8000000F the index is 15, which gives the palette's Button colour.
  if (kind == 0x80) {
    const QPalette::ColorRole role = SystemColourRole(bits & 0x00FFFFFF);
    if (role == QPalette::NColorRoles) Refuse("system colour");
    return QGuiApplication::palette().color(QPalette::Active, role);
  }
  // Top bytes 0 to 2 are accepted and then ignored: 0x020000FF gives the same red as 0x000000FF.
  if (kind > 0x02) Refuse("colour");
  return QColor(static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                static_cast<int>((bits >> 16) & 0xFF));
}

QColor ColourFromText(const std::string& text) { return ColourFromValue(NumberFromText(text)); }

// For callers that can go on with a default: a refused value gives the fallback instead of an
// exception.
QColor ColourOr(double value, QColor fallback) {
  try {
    return ColourFromValue(value);
  } catch (const StyleError&) {
    return fallback;
  }
}

// Colours the form, then walks its children at every depth. Line edits are recognised by type and
// labels by the start of their object name. The first refused value throws, leaving the controls
// already visited styled and the rest untouched.
void ApplyScreenStyle(QWidget* form, const app::DisplaySettings& display, LabelNames names) {
  QPalette palette = form->palette();
  palette.setColor(QPalette::Window, ColourFromText(display.formBackColor));
  form->setPalette(palette);
  form->setAutoFillBackground(true);

  for (QWidget* control : form->findChildren<QWidget*>()) {
    if (qobject_cast<QLineEdit*>(control)) {
      ApplyGroup(control, {display.text, QPalette::Base, QPalette::Text});
      continue;
    }
    // Buttons, tables and other controls keep their look.
    if (!qobject_cast<QLabel*>(control)) continue;
    // A label named "lbl_Code" gives "lbl_". One without a name, or with another prefix, is left
    // alone; "OPR_" counts as a label only when names is SignOn.
    const std::string prefix = control->objectName().left(4).toStdString();
    if (prefix == "lbl_" || (names == LabelNames::SignOn && prefix == "OPR_")) {
      ApplyGroup(control, {display.label, QPalette::Window, QPalette::WindowText});
    } else if (prefix == "tit_") {
      ApplyGroup(control, {display.title, QPalette::Window, QPalette::WindowText});
    }
  }
}

// False means that a value was refused and FailAndEnd was called, so the caller should not go on
// with the form.
bool ApplyScreenStyleOrEnd(QWidget* form, const app::DisplaySettings& display, LabelNames names) {
  try {
    ApplyScreenStyle(form, display, names);
    return true;
  } catch (const StyleError&) {
    FailAndEnd(kStyleErrorMessage);
    return false;
  }
}

namespace {

// Can still be null when the system reports no screen, so callers check it.
QScreen* ScreenOf(QWidget* form) {
  QScreen* screen = form->screen();
  return screen ? screen : QGuiApplication::primaryScreen();
}

// The window manager's frame around the window: as it is once shown, else what a title bar and
// borders usually take.
QMargins FrameOf(const QWidget* form) {
  const QRect outer = form->frameGeometry(), inner = form->geometry();
  // Equal rectangles mean that no frame is known for the window, so the estimate below is used for
  // it too.
  if (form->isVisible() && outer != inner) {
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
  }
  return {4, 30, 4, 4};
}

}  // namespace

// Centres on the whole screen, then corrects against the area free of panels. A 400 pixel wide
// form on a 1920 pixel wide screen at 0 starts at 760.
void CenterOnScreen(QWidget* form) {
  QScreen* screen = ScreenOf(form);
  if (!screen) return;
  const QRect area = screen->geometry();
  // Once the form is shown its frame is counted in the size; before that only the form itself is.
  const QSize size = form->isVisible() ? form->frameGeometry().size() : form->size();
  int left = area.left() + (area.width() - size.width()) / 2;
  int top = area.top() + (area.height() - size.height()) / 2;
  // Never under a panel or off the screen's top or left edge, so that the title bar and its close
  // box can be reached.
  const QRect free = screen->availableGeometry();
  // A hidden form gets the estimated frame as a distance: under a 40 pixel panel at the top, its
  // top is at least 70.
  const QMargins frame = form->isVisible() ? QMargins() : FrameOf(form);
  // Only the left and top edges are held. A hidden form 2000 wide on a 1920 wide screen would
  // start at -40 and is moved to 4, running off the right.
  left = std::max(left, free.left() + frame.left());
  top = std::max(top, free.top() + frame.top());
  form->move(left, top);
}

// Only shrinks, each dimension by itself. An area of 1024 x 768 with the frame 4, 30, 4, 4 leaves
// 1016 x 734, so a form of 800 x 900 becomes 800 x 734.
void FitInto(QWidget* form, const QRect& area, const QMargins& frame) {
  const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
  const QSize size = form->size().boundedTo(room);
  if (size == form->size()) return;
  // Equal limits mean a fixed size, which a plain resize could not go below.
  if (form->minimumSize() == form->maximumSize()) {
    form->setFixedSize(size);
  } else {
    form->resize(size);
  }
}

void FitToScreen(QWidget* form) {
  if (QScreen* screen = ScreenOf(form)) FitInto(form, screen->availableGeometry(), FrameOf(form));
}

// False tells the caller that the colour was refused and FailAndEnd was called.
bool PaintFocusColour(QLineEdit* box, const app::DisplaySettings& display) {
  try {
    SetBackColour(box, display.textFocusColor);
    return true;
  } catch (const StyleError&) {
    FailAndEnd(kStyleErrorMessage);
    return false;
  }
}

void FocusEntered(QLineEdit* box, const app::DisplaySettings& display) {
  if (!PaintFocusColour(box, display)) return;
  // Selected so that typing replaces the old content.
  if (!box->text().isEmpty()) box->selectAll();
}

// Puts back the background that ApplyScreenStyle gave the box, undoing FocusEntered.
void FocusLeft(QLineEdit* box, const app::DisplaySettings& display) {
  try {
    SetBackColour(box, display.text.backColor);
  } catch (const StyleError&) {
    FailAndEnd(kStyleErrorMessage);
  }
}

// Needs the application object, because the font database is asked for the installed families.
void InstallFontSubstitutions() {
  struct Fallback {
    const char* design;
    QStringList installed;
  };
  const QStringList gothic = {"IPAGothic", "IPAゴシック", "Noto Sans Mono CJK JP", "VL Gothic", "TakaoGothic"};
  const QStringList pGothic = {"IPAPGothic", "IPA Pゴシック", "Noto Sans CJK JP", "VL PGothic", "TakaoPGothic"};
  const QStringList mincho = {"IPAMincho", "IPA明朝", "Noto Serif CJK JP"};
  const QStringList pMincho = {"IPAPMincho", "IPA P明朝", "Noto Serif CJK JP"};
  // Each design font is listed under its Japanese and its Latin name, since either may be asked
  // for. The substitutes are in order of preference.
  const Fallback fallbacks[] = {
      {"ＭＳ ゴシック", gothic}, {"MS Gothic", gothic},     {"ＭＳ Ｐゴシック", pGothic},
      {"MS PGothic", pGothic},   {"MS UI Gothic", pGothic}, {"ＭＳ 明朝", mincho},
      {"MS Mincho", mincho},     {"ＭＳ Ｐ明朝", pMincho},  {"MS PMincho", pMincho},
  };
  for (const Fallback& f : fallbacks) {
    const QString design = QString::fromUtf8(f.design);
    // A font that is installed needs no substitute, and one that already has some keeps them, so a
    // second call adds nothing.
    if (QFontDatabase::hasFamily(design) || !QFont::substitutes(design).isEmpty()) continue;
    QFont::insertSubstitutions(design, f.installed);
  }
}

namespace {

// Overrides two style hints, the table grid colour and the password character, and leaves
// everything else to the underlying style.
class PlatformLookStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_Table_GridLineColor) return static_cast<int>(qRgb(128, 128, 128));
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

QStyle* DesignStyle() {
  // Created on the first call; later calls return the same object, so a caller must not delete it.
  static QStyle* style = new PlatformLookStyle;
  return style;
}

// The family is read as UTF-8, because design names can be Japanese. A family that is not
// installed is resolved through the substitutions above.
QFont DesignFont(const char* family, double pointSize) {
  QFont font(QString::fromUtf8(family));
  font.setPointSizeF(pointSize);
  return font;
}

}  // namespace edi::ui
