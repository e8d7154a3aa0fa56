#pragma once
// Fonts and colours of the screens from the [Setting0] values, centring on the screen, and the
// colours of the text box that holds the focus.
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QRect>
#include <stdexcept>
#include <string>

#include "app/Settings.h"

class QLineEdit;
class QStyle;
class QWidget;

namespace edi::ui {

// A control refused a style value.
class StyleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline const char* const kStyleErrorMessage = "項目設定エラー";

// Which label names are styled like "lbl_" besides "lbl_" itself.
enum class LabelNames { MainScreen, SignOn /* also "OPR_" */ };

// A number written as text, the way a control property converts it: blanks around it, a sign,
// decimals and an exponent, or "&H" hexadecimal. Throws StyleError.
double NumberFromText(const std::string& text);
// A flag written as text: "True" or "False" in any letter case, or a number (zero false).
bool FlagFromText(const std::string& text);
// A colour in the platform encoding (0x00BBGGRR, or a system colour index with the top bit set).
QColor ColourFromValue(double value);
QColor ColourFromText(const std::string& text);
// The colour of the value, or the fallback where the value is no colour.
QColor ColourOr(double value, QColor fallback);

// Restyles the form (its back colour) and, in the form's control order, every text box (Text
// group), every label whose name begins "lbl_" (Label group; also "OPR_" on the sign-on screens)
// and every label whose name begins "tit_" (Title group). Prefixes are compared case-sensitively.
// Other controls keep their design. Throws StyleError at the first refused value.
void ApplyScreenStyle(QWidget* form, const app::DisplaySettings& display, LabelNames names = LabelNames::MainScreen);
// The same; a refused value shows "項目設定エラー" and ends the program. False when it ended.
bool ApplyScreenStyleOrEnd(QWidget* form, const app::DisplaySettings& display,
                           LabelNames names = LabelNames::MainScreen);

// Moves the window, keeping its size, to the middle of its screen (a window larger than the
// screen no further up or left than the screen's free area begins, so that its title bar shows).
void CenterOnScreen(QWidget* form);
// A window that, with the window manager's frame, is larger than the free area of its screen (a
// small screen, or a large scale factor) is made as large as that area; one that fits keeps its
// size. A fixed-size window gets the smaller fixed size; the window lays out its controls anew.
void FitToScreen(QWidget* form);
// The same within the given area (screen coordinates) and frame.
void FitInto(QWidget* form, const QRect& area, const QMargins& frame);

// Focus entered: back colour TextFocusColor and the whole text selected (when there is any).
// Focus left: back colour TextBackColor. A refused colour ends the program as styling does.
void FocusEntered(QLineEdit* box, const app::DisplaySettings& display);
// The focus colour alone (a box restyled while it keeps the focus); false when the program ended.
bool PaintFocusColour(QLineEdit* box, const app::DisplaySettings& display);
void FocusLeft(QLineEdit* box, const app::DisplaySettings& display);

// Fonts the screens are designed with but the system may lack ("ＭＳ ゴシック", "ＭＳ Ｐゴシック", ...)
// fall back to an installed Japanese Gothic font. Safe to call more than once.
void InstallFontSubstitutions();

// A font by its design name and point size.
QFont DesignFont(const char* family, double pointSize);

// The application's style with the platform's look for grid lines (gray 128) and password
// characters ("*"). Shared; never deleted.
QStyle* DesignStyle();

inline const char* const kGothic = "ＭＳ ゴシック";
inline const char* const kPGothic = "ＭＳ Ｐゴシック";

}  // namespace edi::ui
