#pragma once
// The X server the tests run on, reached on a connection of its own, so that it can be used from
// a thread of the test while the program waits inside a run: real key events through the XTEST
// extension, what the screen shows, windows laid over others, and requests to the window manager.
// No X11 header is included here (its macros would clash with Qt's and GoogleTest's names).
#include <cstdint>
#include <string>
#include <vector>

namespace edi::ui::test {

class XSession {
 public:
  // The display of $DISPLAY; throws std::runtime_error when there is none or it lacks XTEST.
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Presses and releases the key of an X key name ("Return", "F5", "Down", "a", "0"), or keys
  // held together ("Control_L+f", "Alt_L+v").
  void Key(const std::string& keyName);
  // Types the text: letters and digits, each pressed and released in turn, without a pause.
  void Type(const std::string& text);

  // Moves the pointer to the point (screen coordinates) and clicks the left button there.
  void Click(int x, int y);

  // True when every pixel of the rectangle (screen coordinates) shows the colour 0xRRGGBB.
  bool Shows(int x, int y, int width, int height, std::uint32_t rgb);
  // A black window of the test's own over the rectangle, outside the window manager's care; gone
  // again with Uncover, which leaves the windows below to repaint what it hid.
  unsigned long Cover(int x, int y, int width, int height);
  void Uncover(unsigned long window);

  // The area of the screen the managed windows take, frames included (the whole screen when there
  // is none).
  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Area WindowsArea();
  // The number of managed windows that are shown.
  int ShownWindows();
  // The pixels of the area, row by row, each 0xRRGGBB.
  std::vector<std::uint32_t> Capture(const Area& area);

  // True when the window upper (with its frame) is stacked above the window lower.
  bool IsAbove(unsigned long upper, unsigned long lower);

  // Asks the window manager to close the window, as its close box does.
  void RequestClose(unsigned long window);
  // The window's name as the window manager shows it (with "[Not Responding]" and the like).
  std::string ShownName(unsigned long window);

 private:
  void* display_;  // Display*
};

}  // namespace edi::ui::test
