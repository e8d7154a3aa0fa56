#include "app/Settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <unistd.h>

#include "platform/Cp932.h"
#include "platform/ProfileFile.h"

namespace edi::app {
namespace {

constexpr const char* kSettingsFileName = "/EDI.ini";

// ---- reading ---------------------------------------------------------------------------------

// A section or key name as the Shift-JIS bytes the file holds; nullopt when the name has no
// Shift-JIS form (then no file can hold it).
std::optional<std::string> NameBytes(const std::string& utf8) {
  try {
    return ToSjis(utf8).bytes;
  } catch (const EncodingError&) {
    return std::nullopt;
  }
}

std::string ReadSettingBytes(const std::string& iniPath, const std::string& section,
                             const std::string& key, std::size_t bufferChars) {
  auto s = NameBytes(section);
  auto k = NameBytes(key);
  if (!s || !k) return {};
  return platform::ProfileFile::Load(iniPath).ReadString(*s, *k, bufferChars);
}

// Shift-JIS bytes of a value to UTF-8. A buffer cut may leave the first byte of a double-byte
// character alone at the end; that half character is dropped. Bytes that are not Shift-JIS text
// are a settings error (the value itself is not repeated: it may be a password).
std::string ValueToUtf8(std::string bytes, const std::string& where) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (IsSjisLeadByte(static_cast<unsigned char>(bytes[i]))) {
      if (i + 1 == bytes.size()) {
        bytes.pop_back();
        break;
      }
      ++i;
    }
  }
  try {
    return FromSjis(bytes);
  } catch (const EncodingError&) {
    throw SettingsError("EDI.ini " + where + ": the value is not Shift-JIS text");
  }
}

std::string SettingsPath() { return FindBaseFolder() + kSettingsFileName; }

std::string ExecutablePath() {
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
    throw SettingsError("the program's own path cannot be read");
  }
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

// ---- numbers ---------------------------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// "&H" digits: up to eight hex digits, read as a 32-bit two's-complement value, so that a colour
// with the top bit set (a system colour index such as &H8000000F) keeps the value the platform
// gives it. More digits do not fit.
std::optional<double> HexValue(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return static_cast<double>(static_cast<std::int32_t>(v));
}

// A decimal number: optional sign, digits with an optional decimal point, optional exponent
// (E or D, with optional sign). `number` holds only those characters; nullopt when it does not
// form a number or the number does not fit a double.
std::optional<double> DecimalValue(std::string number) {
  if (!number.empty() && number[0] == '+') number.erase(0, 1);
  for (char& c : number) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  double v = 0;
  auto [p, ec] = std::from_chars(number.data(), number.data() + number.size(), v,
                                 std::chars_format::general);
  if (ec != std::errc() || p != number.data() + number.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

// Length of the decimal number at the start of s (the grammar of DecimalValue), 0 when there is
// none. An exponent mark without digits after it is not part of the number.
std::size_t DecimalLength(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0;
  std::size_t mantissaEnd = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t expDigits = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++expDigits;
    if (expDigits > 0) return j;
  }
  return mantissaEnd;
}

bool StartsWithHexMark(std::string_view s) {
  return s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h');
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Rounds to the nearest whole number, halves to the even neighbour.
double RoundHalfEven(double v) {
  double r = std::round(v);  // halves away from zero
  if (std::fabs(v - std::trunc(v)) == 0.5 && std::fmod(r, 2.0) != 0.0) r -= std::copysign(1.0, v);
  return r;
}

// ---- the start-up reader ---------------------------------------------------------------------

// The first `count` characters of a UTF-8 text, padded with blanks to `count` characters.
std::string CutAndPad(const std::string& text, std::size_t count) {
  std::size_t chars = 0, i = 0;
  while (i < text.size() && chars < count) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    i += len;
    ++chars;
  }
  std::string out = text.substr(0, std::min(i, text.size()));
  out.append(count - chars, ' ');
  return out;
}

class SectionReader {
 public:
  SectionReader(const std::string& path, const char* section, std::size_t bufferChars)
      : path_(path), section_(section), buffer_(bufferChars) {}

  std::string Text(const char* key) const {
    return ValueToUtf8(ReadSettingBytes(path_, section_, key, buffer_), Where(key));
  }
  double Double(const char* key) const {
    std::string text = Text(key);
    try {
      return StrictDouble(text);
    } catch (const SettingsError& e) {
      throw SettingsError("EDI.ini " + Where(key) + ": " + e.what());
    }
  }
  std::int16_t Int16(const char* key) const {
    std::string text = Text(key);
    try {
      return StrictInt16(text);
    } catch (const SettingsError& e) {
      throw SettingsError("EDI.ini " + Where(key) + ": " + e.what());
    }
  }
  double Lenient(const char* key) const {
    return LenientNumber(ReadSettingBytes(path_, section_, key, buffer_));
  }

 private:
  std::string Where(const char* key) const { return "[" + std::string(section_) + "] " + key; }

  const std::string& path_;
  const char* section_;
  std::size_t buffer_;
};

}  // namespace

std::string ReadSetting(const std::string& iniPath, const std::string& section,
                        const std::string& key, std::size_t bufferChars) {
  return ValueToUtf8(ReadSettingBytes(iniPath, section, key, bufferChars),
                     "[" + section + "] " + key);
}

std::vector<std::string> ReadSettingSection(const std::string& iniPath, const std::string& section,
                                            std::size_t bufferChars) {
  std::vector<std::string> out;
  auto s = NameBytes(section);
  if (!s) return out;
  for (auto& entry : platform::ProfileFile::Load(iniPath).ReadSection(*s, bufferChars)) {
    out.push_back(ValueToUtf8(std::move(entry), "[" + section + "]"));
  }
  return out;
}

std::string BaseFolderOf(const std::string& executablePath) {
  std::size_t last = executablePath.rfind('/');
  if (last == std::string::npos || last == 0) {
    throw SettingsError("no base folder: " + executablePath + " is not two folders deep");
  }
  std::string folder = executablePath.substr(0, last);
  std::size_t lastOfFolder = folder.rfind('/');
  std::size_t secondToLast =
      lastOfFolder == std::string::npos || lastOfFolder == 0 ? std::string::npos
                                                             : folder.rfind('/', lastOfFolder - 1);
  if (lastOfFolder == std::string::npos || secondToLast == std::string::npos) {
    throw SettingsError("no base folder: " + executablePath + " is not two folders deep");
  }
  return folder.substr(0, secondToLast);
}

std::string FindBaseFolder() {
  if (const char* env = std::getenv("EDI_BASE"); env && *env) {
    std::string base = env;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
  }
  return BaseFolderOf(ExecutablePath());
}

std::string ExecutableFolder() {
  std::string exe = ExecutablePath();
  return exe.substr(0, exe.rfind('/'));
}

void ReadLoginSettings(AppState& state) {
  const std::string path = SettingsPath();
  SectionReader r(path, "動作環境", 64);
  state.DbUserId = CutAndPad(r.Text("USERID"), 50);
  state.DbPassword = CutAndPad(r.Text("PASSWD"), 50);
  state.DbDataSource = CutAndPad(r.Text("DBSTRING"), 50);
}

void ReadStartupSettings(AppState& state) {
  state.BaseFolder = FindBaseFolder();
  const std::string path = state.SettingsPath();

  SectionReader s(path, "Setting0", 256);
  DisplaySettings& d = state.Display;
  d.FormBackColor = s.Text("FormBackColor");
  d.Label.BackColor = s.Double("LabelBackColor");
  d.Label.FontBold = s.Text("LabelFontBold");
  d.Label.FontItalic = s.Text("LabelFontItalic");
  d.Label.FontName = s.Text("LabelFontName");
  d.Label.FontSize = s.Text("LabelFontSize");
  d.Label.FontStrikethru = s.Text("LabelFontStrikethru");
  d.Label.FontUnderline = s.Text("LabelFontUnderline");
  d.Label.ForeColor = s.Double("LabelForeColor");
  d.Text.BackColor = s.Double("TextBackColor");
  d.TextFocusColor = s.Double("TextFocusColor");
  d.Text.FontBold = s.Text("TextFontBold");
  d.Text.FontItalic = s.Text("TextFontItalic");
  d.Text.FontName = s.Text("TextFontName");
  d.Text.FontSize = s.Text("TextFontSize");
  d.Text.FontStrikethru = s.Text("TextFontStrikethru");
  d.Text.FontUnderline = s.Text("TextFontUnderline");
  d.Text.ForeColor = s.Double("TextForeColor");
  d.Title.BackColor = s.Double("TitleBackColor");
  d.Title.FontBold = s.Text("TitleFontBold");
  d.Title.FontItalic = s.Text("TitleFontItalic");
  d.Title.FontName = s.Text("TitleFontName");
  d.Title.FontSize = s.Text("TitleFontSize");
  d.Title.FontStrikethru = s.Text("TitleFontStrikethru");
  d.Title.FontUnderline = s.Text("TitleFontUnderline");
  d.Title.ForeColor = s.Double("TitleForeColor");

  SectionReader k(path, "K407365", 256);
  state.MinimizeMode = k.Int16("MINIMAIZE");
  state.DemoMode = k.Int16("DEMOMODE");

  SectionReader p(path, "PATH", 256);
  state.QtxPath = p.Text("QTX100_PATH");
  state.InFolder = p.Text("EDIINFIL");
  state.OutFolder = p.Text("EDIOUTFIL");
  state.MgstPath = p.Text("MGSTPATH");
  state.OldFileFolder = p.Text("OLD_FILE");
  state.QtxPackagePath = p.Text("QTX_PACKAGE_PATH");
  if (state.QtxPackagePath.empty()) state.QtxPackagePath = state.BaseFolder + "/QTX/100BTCP/";
}

void ReadColorSettings(AppState& state) {
  const std::string path = SettingsPath();
  SectionReader c(path, "COLOR", 64);
  state.Colors.NormalColor = c.Lenient("通常");
  state.Colors.ErrorColor = c.Lenient("エラー");
  state.Colors.DoneColor = c.Lenient("処理済");
  state.Colors.BusyColor = c.Lenient("処理中");
}

double StrictDouble(const std::string& text) {
  std::string_view s(text);
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  if (s.empty()) throw SettingsError("an empty value is not a number");

  std::optional<double> v;
  if (StartsWithHexMark(s)) {
    v = HexValue(s.substr(2));
  } else if (DecimalLength(s) == s.size()) {
    v = DecimalValue(std::string(s));
  }
  if (!v) throw SettingsError(Quoted(text) + " is not a number");
  return *v;
}

std::int16_t StrictInt16(const std::string& text) {
  double r = RoundHalfEven(StrictDouble(text));
  if (r < std::numeric_limits<std::int16_t>::min() || r > std::numeric_limits<std::int16_t>::max()) {
    throw SettingsError(Quoted(text) + " is outside -32768..32767");
  }
  return static_cast<std::int16_t>(r);
}

double LenientNumber(const std::string& text) {
  // Blanks anywhere are skipped, as if they were not there.
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n') s += c;
  }
  if (StartsWithHexMark(s)) {
    std::size_t n = 2;
    while (n < s.size() && IsHexDigit(s[n])) ++n;
    return HexValue(std::string_view(s).substr(2, n - 2)).value_or(0);
  }
  std::size_t len = DecimalLength(s);
  if (len == 0) return 0;
  return DecimalValue(s.substr(0, len)).value_or(0);
}

}  // namespace edi::app
