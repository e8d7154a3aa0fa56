#pragma once
// EDI.ini: where it is, the generic read of one value, and the start-up reader.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppState.h"

namespace edi::app {

// Start-up ends with "INIﾌｧｲﾙ読込エラー" when one of these is thrown.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline const char* const kSettingsErrorMessage = "INIﾌｧｲﾙ読込エラー";

// The generic read of one key: the profile value (names matched on their Shift-JIS bytes), cut at
// the first NUL and at bufferChars - 1 bytes, returned as UTF-8. Missing file, section or key give
// the empty text.
std::string ReadSetting(const std::string& iniPath, const std::string& section,
                        const std::string& key, std::size_t bufferChars);

// A whole section read into a buffer of bufferChars (longer sections are cut there), as its
// NUL-separated entries, each converted to UTF-8.
std::vector<std::string> ReadSettingSection(const std::string& iniPath, const std::string& section,
                                            std::size_t bufferChars);

// Two folder levels above the executable's folder; throws SettingsError when there are fewer.
std::string BaseFolderOf(const std::string& executablePath);
// $EDI_BASE when set, else BaseFolderOf the running executable. Throws SettingsError.
std::string FindBaseFolder();
// The running executable's folder.
std::string ExecutableFolder();

// Start-up part A: [動作環境] into DbUserId, DbPassword, DbDataSource (never fails on values).
void ReadLoginSettings(AppState& state);
// Start-up part B: [Setting0], [K407365], [PATH]. Throws SettingsError.
void ReadStartupSettings(AppState& state);
// Start-up part C: [COLOR] by the lenient number rule.
void ReadColorSettings(AppState& state);

// Conversions of the settings file.
double StrictDouble(const std::string& text);           // throws SettingsError
std::int16_t StrictInt16(const std::string& text);      // halves to even; throws SettingsError
double LenientNumber(const std::string& text);          // never fails

}  // namespace edi::app
