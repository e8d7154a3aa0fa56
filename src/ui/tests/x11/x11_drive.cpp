// x11_drive: a person at the X display, for the screenshots of the README. Each argument is one
// step, done in order:
//   key:NAME        presses and releases a key (an X key name: Return, F5, Down, Escape), or keys
//                   held together (Control_L+f)
//   type:TEXT       types letters and digits
//   shot:FILE.png   saves the area the program's windows take, frames included, as a picture
//   wait:SECONDS    waits (the program paints what the keys changed)
//   windows:N       waits until at least N windows are shown (30 seconds at most)
#include <QImage>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "ui/tests/x11/XSession.h"

int main(int argc, char** argv) {
  try {
    edi::ui::test::XSession x;
    for (int i = 1; i < argc; ++i) {
      const std::string step = argv[i];
      const std::size_t colon = step.find(':');
      const std::string what = step.substr(0, colon);
      const std::string value = colon == std::string::npos ? "" : step.substr(colon + 1);
      if (what == "key") {
        x.Key(value);
      } else if (what == "type") {
        x.Type(value);
      } else if (what == "wait") {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(value)));
      } else if (what == "windows") {
        const int wanted = std::stoi(value);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (x.ShownWindows() < wanted) {
          if (std::chrono::steady_clock::now() > end) {
            std::fprintf(stderr, "x11_drive: fewer than %d windows\n", wanted);
            return 1;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      } else if (what == "shot") {
        const edi::ui::test::XSession::Area area = x.WindowsArea();
        const std::vector<std::uint32_t> pixels = x.Capture(area);
        QImage image(area.width, area.height, QImage::Format_RGB32);
        for (int row = 0; row < area.height && !pixels.empty(); ++row) {
          for (int col = 0; col < area.width; ++col) image.setPixel(col, row, pixels[row * area.width + col]);
        }
        if (pixels.empty() || !image.save(QString::fromStdString(value), "PNG")) {
          std::fprintf(stderr, "x11_drive: cannot save %s\n", value.c_str());
          return 1;
        }
      } else {
        std::fprintf(stderr, "x11_drive: unknown step %s\n", step.c_str());
        return 2;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "x11_drive: %s\n", e.what());
    return 1;
  }
  return 0;
}
