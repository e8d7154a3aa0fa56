#include "app/RunFileNames.h"

#include <cstdio>

namespace edi::app {

std::string SerialText(std::int32_t serial) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08d", static_cast<int>(serial));
  return buffer;
}

std::string PaddedCenterCode(const std::string& centerCode) {
  // Cut to twelve characters as well: the extraction program is told the twelve-character form,
  // so every later stage must look for the same names.
  std::string padded;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < centerCode.size() && chars < 12; ++chars) {
    std::size_t len = 1;
    while (i + len < centerCode.size() && (static_cast<unsigned char>(centerCode[i + len]) & 0xC0) == 0x80) ++len;
    padded.append(centerCode, i, len);
    i += len;
  }
  for (; chars < 12; ++chars) padded += ' ';
  for (char& c : padded) {
    if (c == ' ') c = '_';
  }
  return padded;
}

std::string CenterCodeField(const std::string& centerCode) {
  std::string field;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < centerCode.size() && chars < 12; ++chars) {
    std::size_t len = 1;
    while (i + len < centerCode.size() && (static_cast<unsigned char>(centerCode[i + len]) & 0xC0) == 0x80) ++len;
    field.append(centerCode, i, len);
    i += len;
  }
  for (; chars < 12; ++chars) field += '_';
  return field;
}

std::string OutgoingFileName(std::int32_t serial, const std::string& centerCode,
                             const std::string& suffix) {
  return SerialText(serial) + "_SND_" + PaddedCenterCode(centerCode) + suffix;
}

bool BelongsToRun(const std::string& fileName, std::int32_t serial) {
  return fileName.rfind(SerialText(serial), 0) == 0;
}

bool HasLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace edi::app
