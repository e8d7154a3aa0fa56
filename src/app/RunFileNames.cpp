// The serial's text and the padded center code that every file name of a run is built from.
#include "app/RunFileNames.h"

#include <cstdio>

#include "base/Text.h"

namespace edi::app {

std::string SerialText(std::int32_t serial) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08d", static_cast<int>(serial));
  return buffer;
}

std::string PaddedCenterCode(const std::string& centerCode) {
  // Cut to twelve characters as well: the extraction program is told the twelve-character form,
  // so every later stage must look for the same names.
  std::string padded = Utf8CutAndPad(centerCode, 12);
  for (char& c : padded) {
    if (c == ' ') c = '_';
  }
  return padded;
}

bool HasLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace edi::app
