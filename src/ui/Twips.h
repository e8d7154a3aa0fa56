#pragma once
// Screen positions are designed in twips; the screens run at 15 twips per pixel (96 dpi).
#include <QRect>
#include <QSize>

namespace edi::ui {

constexpr int kTwipsPerPixel = 15;

// Nearest whole pixel.
constexpr int Px(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

// left, top, width, height in twips.
constexpr QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(Px(left), Px(top), Px(width), Px(height));
}
inline QSize TwipsSize(int width, int height) { return QSize(Px(width), Px(height)); }

}  // namespace edi::ui
