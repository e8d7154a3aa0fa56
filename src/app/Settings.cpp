// EDI.ini read once into the Settings value, with the buffer cuts and conversions of each key.
#include "app/Settings.h"

#include <filesystem>
#include <optional>

#include "base/Numbers.h"
#include "base/Text.h"
#include "platform/Cp932.h"

namespace edi::app {
namespace {

// A section or key name as the Shift-JIS bytes the file holds; nullopt when the name has no
// Shift-JIS form (then no file can hold it).
std::optional<std::string> NameBytes(const std::string& utf8) {
  try {
    return ToSjis(utf8).bytes;
  } catch (const EncodingError&) {
    return std::nullopt;
  }
}

std::string Where(const std::string& section, const std::string& key) { return "[" + section + "] " + key; }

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

// Reads the keys of one group in order; the first failure is kept and the rest still read.
class GroupReader {
 public:
  GroupReader(const SettingsFile& file, std::string& error) : file_(file), error_(error) {}

  std::string Text(const char* section, const char* key, std::size_t buffer) {
    try {
      return file_.Text(section, key, buffer);
    } catch (const SettingsError& e) {
      Note(e.what());
      return {};
    }
  }
  double Double(const char* section, const char* key, std::size_t buffer) {
    std::string text = Text(section, key, buffer);
    try {
      return StrictDouble(text);
    } catch (const NumberError& e) {
      Note("EDI.ini " + Where(section, key) + ": " + e.what());
      return 0;
    }
  }
  // A whole number from low to high; the fallback when the value is missing or empty.
  int WholeNumber(const char* section, const char* key, int low, int high, int fallback) {
    const std::string text = TrimBlanksAndTabs(Text(section, key, 64));
    if (text.empty()) return fallback;
    double value = 0;
    try {
      value = StrictDouble(text);
    } catch (const NumberError&) {
      value = low - 1.0;
    }
    if (value != static_cast<double>(static_cast<long long>(value)) || value < low || value > high) {
      Note("EDI.ini " + Where(section, key) + ": \"" + text + "\" is not a whole number from " + std::to_string(low) +
           " to " + std::to_string(high));
      return fallback;
    }
    return static_cast<int>(value);
  }
  std::int16_t Int16(const char* section, const char* key, std::size_t buffer) {
    std::string text = Text(section, key, buffer);
    try {
      return StrictInt16(text);
    } catch (const NumberError& e) {
      Note("EDI.ini " + Where(section, key) + ": " + e.what());
      return 0;
    }
  }

 private:
  void Note(const std::string& what) {
    if (error_.empty()) error_ = what;
  }

  const SettingsFile& file_;
  std::string& error_;
};

void ReadLogin(const SettingsFile& file, Checked<LoginSettings>& login) {
  GroupReader r(file, login.error);
  login.value.UserId = Utf8CutAndPad(r.Text("動作環境", "USERID", 64), 50);
  login.value.Password = Utf8CutAndPad(r.Text("動作環境", "PASSWD", 64), 50);
  login.value.DataSource = Utf8CutAndPad(r.Text("動作環境", "DBSTRING", 64), 50);
}

void ReadStartupGroup(const SettingsFile& file, const std::string& baseFolder, Settings& s) {
  GroupReader r(file, s.StartupError);
  auto text = [&](const char* key) { return r.Text("Setting0", key, 256); };
  auto number = [&](const char* key) { return r.Double("Setting0", key, 256); };
  DisplaySettings& d = s.Display;
  d.FormBackColor = text("FormBackColor");
  d.Label.BackColor = number("LabelBackColor");
  d.Label.FontBold = text("LabelFontBold");
  d.Label.FontItalic = text("LabelFontItalic");
  d.Label.FontName = text("LabelFontName");
  d.Label.FontSize = text("LabelFontSize");
  d.Label.FontStrikethru = text("LabelFontStrikethru");
  d.Label.FontUnderline = text("LabelFontUnderline");
  d.Label.ForeColor = number("LabelForeColor");
  d.Text.BackColor = number("TextBackColor");
  d.TextFocusColor = number("TextFocusColor");
  d.Text.FontBold = text("TextFontBold");
  d.Text.FontItalic = text("TextFontItalic");
  d.Text.FontName = text("TextFontName");
  d.Text.FontSize = text("TextFontSize");
  d.Text.FontStrikethru = text("TextFontStrikethru");
  d.Text.FontUnderline = text("TextFontUnderline");
  d.Text.ForeColor = number("TextForeColor");
  d.Title.BackColor = number("TitleBackColor");
  d.Title.FontBold = text("TitleFontBold");
  d.Title.FontItalic = text("TitleFontItalic");
  d.Title.FontName = text("TitleFontName");
  d.Title.FontSize = text("TitleFontSize");
  d.Title.FontStrikethru = text("TitleFontStrikethru");
  d.Title.FontUnderline = text("TitleFontUnderline");
  d.Title.ForeColor = number("TitleForeColor");

  s.MinimizeMode = r.Int16("K407365", "MINIMAIZE", 256);
  s.DemoMode = r.Int16("K407365", "DEMOMODE", 256);

  PathSettings& p = s.Paths;
  p.QtxPath = r.Text("PATH", "QTX100_PATH", 256);
  p.InFolder = r.Text("PATH", "EDIINFIL", 256);
  p.OutFolder = r.Text("PATH", "EDIOUTFIL", 256);
  p.MgstPath = r.Text("PATH", "MGSTPATH", 256);
  p.OldFileFolder = r.Text("PATH", "OLD_FILE", 256);
  p.QtxPackagePath = r.Text("PATH", "QTX_PACKAGE_PATH", 256);
  if (p.QtxPackagePath.empty()) p.QtxPackagePath = baseFolder + "/QTX/100BTCP/";
  p.StatePath = TrimBlanks(r.Text("PATH", "STATE_PATH", 256));

  s.SignOn = TrimBlanks(r.Text("K407365", "SIGNON", 256)) == "1";
  if (!TrimBlanks(r.Text("K407365", "SIGNONFAILURES", 256)).empty()) {
    const std::int16_t failures = r.Int16("K407365", "SIGNONFAILURES", 256);
    if (failures >= 1) s.SignOnFailures = failures;
  }
}

void ReadColors(const SettingsFile& file, StateColors& c) {
  c.NormalColor = LenientNumber(file.Bytes("COLOR", "通常", 64));
  c.ErrorColor = LenientNumber(file.Bytes("COLOR", "エラー", 64));
  c.DoneColor = LenientNumber(file.Bytes("COLOR", "処理済", 64));
  c.BusyColor = LenientNumber(file.Bytes("COLOR", "処理中", 64));
}

// The addresses of a list separated by commas, semicolons or blanks.
std::vector<std::string> AddressList(const std::string& text) {
  std::vector<std::string> addresses;
  std::string word;
  for (char c : text + ",") {
    if (c == ',' || c == ';' || c == ' ' || c == '\t') {
      if (!word.empty()) addresses.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return addresses;
}

// The extraction's values are read with its path buffer.
constexpr std::size_t kPathBuffer = 225;

void ReadRunGroups(const SettingsFile& file, Settings& s) {
  {
    GroupReader r(file, s.Extraction.error);
    s.Extraction.value.PrPath = r.Text("PATH", "PRPATH", kPathBuffer);
    s.Extraction.value.CommandLine = r.Text("PATH", "MGCMDLINEKS", kPathBuffer);
  }
  try {
    s.InfoCodeSection.value = file.Section("JKBN_K_S", kPathBuffer);
  } catch (const SettingsError& e) {
    s.InfoCodeSection.error = e.what();
  }
  {
    GroupReader r(file, s.Mail.error);
    MailSettings& m = s.Mail.value;
    m.profileName = r.Text("MAPI", "ProfileName", 64);
    m.password = r.Text("MAPI", "Password", 64);
    m.smtpUrl = r.Text("MAPI", "SmtpUrl", 256);
    m.from = r.Text("MAPI", "From", 256);
    m.allowPlainAuth = TrimBlanks(r.Text("MAPI", "AllowPlainAuth", 64)) == "1";
    m.mailText = r.Text("MAIL", "MAIL-TEXT", 64);
  }
  {
    GroupReader r(file, s.Sftp.error);
    SftpSettings& sftp = s.Sftp.value;
    sftp.keyFile = TrimBlanks(r.Text("SFTP", "KeyFile", 256));
    sftp.allowPassword = TrimBlanks(r.Text("SFTP", "AllowPassword", 64)) == "1";
    sftp.password = r.Text("SFTP", "Password", 256);
    sftp.knownHosts = TrimBlanks(r.Text("SFTP", "KnownHosts", 256));
    sftp.timeoutSeconds = r.WholeNumber("SFTP", "TimeoutSeconds", 1, 3600, 60);
  }
  {
    GroupReader r(file, s.Retry.error);
    s.Retry.value.count = r.WholeNumber("RETRY", "Count", 0, 100, 0);
    s.Retry.value.waitSeconds = r.WholeNumber("RETRY", "WaitSeconds", 0, 86400, 60);
  }
  {
    GroupReader r(file, s.Alert.error);
    s.Alert.value.mailTo = AddressList(r.Text("ALERT", "MailTo", 1024));
    const std::string on = TrimBlanksAndTabs(r.Text("ALERT", "On", 64));
    s.Alert.value.always = on == "always";
    if (!on.empty() && on != "always" && on != "failure" && s.Alert.error.empty()) {
      s.Alert.error = "EDI.ini [ALERT] On: \"" + on + "\" is neither failure nor always";
    }
    for (const std::string& address : s.Alert.value.mailTo) {
      if (address.find('@') == std::string::npos && s.Alert.error.empty()) {
        s.Alert.error = "EDI.ini [ALERT] MailTo: \"" + address + "\" is no mail address";
      }
    }
  }
  {
    GroupReader r(file, s.KeepDays.error);
    s.KeepDays.value = r.WholeNumber("ARCHIVE", "KeepDays", 0, 36500, 0);
  }
  {
    GroupReader r(file, s.PlainPasswords.error);
    s.PlainPasswords.value = TrimBlanks(r.Text("K407365", "PLAINPASSWORD", 256)) == "1";
  }
  {
    GroupReader r(file, s.EncoderThreads.error);
    if (!TrimBlanks(r.Text("PERF", "Threads", 64)).empty()) {
      std::int16_t n = r.Int16("PERF", "Threads", 64);
      if (n < 0) {
        s.EncoderThreads.error = "EDI.ini [PERF] Threads: a number of workers is not negative";
      } else {
        s.EncoderThreads.value = static_cast<std::uint32_t>(n);
      }
    }
  }
}

}  // namespace

SettingsFile SettingsFile::Load(const std::string& path) { return SettingsFile(platform::ProfileFile::Load(path)); }

std::string SettingsFile::Bytes(const std::string& section, const std::string& key, std::size_t bufferChars) const {
  auto s = NameBytes(section);
  auto k = NameBytes(key);
  if (!s || !k) return {};
  return file_.ReadString(*s, *k, bufferChars);
}

std::string SettingsFile::Text(const std::string& section, const std::string& key, std::size_t bufferChars) const {
  return ValueToUtf8(Bytes(section, key, bufferChars), Where(section, key));
}

std::vector<std::string> SettingsFile::Section(const std::string& section, std::size_t bufferChars) const {
  std::vector<std::string> out;
  auto s = NameBytes(section);
  if (!s) return out;
  for (auto& entry : file_.ReadSection(*s, bufferChars)) {
    out.push_back(ValueToUtf8(std::move(entry), "[" + section + "]"));
  }
  return out;
}

Settings ReadSettings(const std::string& path, const Locations& where) {
  const SettingsFile file = SettingsFile::Load(path);
  Settings s;
  s.Path = path;
  if (file.LooksLikeUtf8()) {
    s.EncodingProblem = "EDI.ini " + path +
                        " is saved as UTF-8, not Shift-JIS: no Japanese section or key ([動作環境], [COLOR] 通常, ...) "
                        "can be found in it; save it as Shift-JIS (CP932)";
  }
  ReadLogin(file, s.Login);
  ReadStartupGroup(file, where.BaseFolder, s);
  ReadColors(file, s.Colors);
  ReadRunGroups(file, s);
  {
    GroupReader r(file, s.OperationLog.error);
    s.OperationLog.value = TrimBlanks(r.Text("PATH", "OPERATION_LOG", 256));
    if (s.OperationLog.value.empty()) {
      Locations placed = where;
      UseStateFolder(placed, s.Paths.StatePath);
      s.OperationLog.value = placed.DefaultOperationLogPath();
    }
  }
  return s;
}

Settings ReadSettings(const std::string& path, const std::string& baseFolder) {
  return ReadSettings(path, LocationsIn(baseFolder));
}

std::vector<std::string> Secrets(const Settings& settings) {
  return {TrimBlanks(settings.Login.value.Password), TrimBlanks(settings.Mail.value.password),
          TrimBlanks(settings.Sftp.value.password)};
}

std::vector<RunFolder> RunFolders(const Settings& settings) {
  const PathSettings& p = settings.Paths;
  std::vector<RunFolder> folders = {
      {"EDIOUTFIL", p.OutFolder, false, true},
      {"EDIINFIL", p.InFolder, false, true},
      {"OLD_FILE", p.OldFileFolder, false, true},
      {"MGSTPATH", p.MgstPath},
  };
  if (settings.Extraction.Ok()) folders.push_back({"PRPATH", settings.Extraction.value.PrPath});
  folders.push_back({"QTX100_PATH", p.QtxPath, true, true});
  folders.push_back({"QTX_PACKAGE_PATH", p.QtxPackagePath, true, true});
  return folders;
}

std::string RunSettingsProblem(const Settings& settings, bool usesTransferPackage) {
  if (!settings.StartupError.empty()) return settings.StartupError;
  for (const std::string* error : {&settings.Extraction.error, &settings.Retry.error, &settings.EncoderThreads.error}) {
    if (!error->empty()) return *error;
  }
  for (const RunFolder& f : RunFolders(settings)) {
    if (f.transferPackageOnly && !usesTransferPackage) continue;
    // A value that could not be read is empty as well.
    if (TrimBlanks(f.folder).empty()) return "EDI.ini [PATH] " + std::string(f.key) + " is empty or missing";
    std::error_code ec;
    if (!std::filesystem::is_directory(f.folder, ec)) {
      return "EDI.ini [PATH] " + std::string(f.key) + ": the folder " + f.folder + " is not there";
    }
    // File names are joined to it as written: without its "/" they would land beside it.
    if (f.joinedAsWritten && f.folder.back() != '/') {
      return "EDI.ini [PATH] " + std::string(f.key) + ": " + f.folder + " must end with \"/\"";
    }
  }
  return {};
}

}  // namespace edi::app
