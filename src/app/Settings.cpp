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
  // The bytes are walked from the front in whole characters, because the second byte of a pair can
  // itself have a value in the lead-byte range; looking at the last byte alone could not tell a
  // half character from the end of a whole one.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (IsSjisLeadByte(static_cast<unsigned char>(bytes[i]))) {
      if (i + 1 == bytes.size()) {
        bytes.pop_back();
        break;
      }
      // Steps over the second byte of the pair, so that it is not taken for the start of another
      // character.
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
  // Both references are kept, not copied: the file and the group's error text must outlive the
  // reader, and whatever the reader notes appears directly in the Settings value.
  GroupReader(const SettingsFile& file, std::string& error) : file_(file), error_(error) {}

  std::string Text(const char* section, const char* key, std::size_t buffer) {
    try {
      return file_.Text(section, key, buffer);
    } catch (const SettingsError& e) {
      // The caller gets empty text, the same as for a missing key; only the group's error tells
      // the two apart.
      Note(e.what());
      return {};
    }
  }
  double Double(const char* section, const char* key, std::size_t buffer) {
    std::string text = Text(section, key, buffer);
    try {
      // After a failed Text the empty text is still parsed here; a second complaint about it
      // changes nothing, since Note keeps the first reason.
      return StrictDouble(text);
    } catch (const NumberError& e) {
      Note("EDI.ini " + Where(section, key) + ": " + e.what());
      return 0;
    }
  }
  // A whole number from low to high; the fallback when the value is missing or empty.
  int WholeNumber(const char* section, const char* key, int low, int high, int fallback) {
    const std::string text = TrimBlanksAndTabs(Text(section, key, 64));
    // This also covers a value that Text could not read: the fallback is returned and the reason
    // already stands in the group's error.
    if (text.empty()) return fallback;
    double value = 0;
    try {
      value = StrictDouble(text);
    } catch (const NumberError&) {
      // One below the lowest allowed value, so that text that is no number fails the range check
      // below and gets the same message as a number out of range. With low 1 the value becomes 0.
      value = low - 1.0;
    }
    // The cast drops the fraction, so 2.5 is compared with 2 and refused, while 2.0 passes as 2.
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
    // Later failures are dropped, so the order in which a group's keys are read decides which one
    // is reported.
    if (error_.empty()) error_ = what;
  }

  const SettingsFile& file_;
  std::string& error_;
};

// The buffer lets at most 63 bytes through before the value is fitted to 50 characters. An
// unreadable or missing value still ends up as 50 blanks, so a test for empty text needs trimming
// first, and login.error has to be looked at before the values are used.
void ReadLogin(const SettingsFile& file, Checked<LoginSettings>& login) {
  GroupReader r(file, login.error);
  login.value.userId = Utf8CutAndPad(r.Text("動作環境", "USERID", 64), 50);
  login.value.password = Utf8CutAndPad(r.Text("動作環境", "PASSWD", 64), 50);
  login.value.dataSource = Utf8CutAndPad(r.Text("動作環境", "DBSTRING", 64), 50);
}

// Display, mode, folder and sign-on keys share the one startupError, so a bad font colour is
// reported ahead of a bad folder. Moving a read changes which message the operator sees when
// several values are wrong.
void ReadStartupGroup(const SettingsFile& file, const std::string& baseFolder, Settings& s) {
  GroupReader r(file, s.startupError);
  auto text = [&](const char* key) { return r.Text("Setting0", key, 256); };
  auto number = [&](const char* key) { return r.Double("Setting0", key, 256); };
  DisplaySettings& d = s.display;
  d.formBackColor = text("FormBackColor");
  // A group's keys in the order the file is read (the text boxes' focus colour after their back
  // colour), so that the first value at fault is the one reported.
  auto group = [&](const std::string& prefix, DisplaySettings::Group& g, double* focusColor = nullptr) {
    // Prefix "Label" and name "BackColor" make the key "LabelBackColor".
    auto key = [&](const char* name) { return prefix + name; };
    // The joined key is a temporary string; its c_str() stays valid until the end of this full
    // expression, which covers the call. Storing the pointer for later use would leave it
    // dangling.
    g.backColor = number(key("BackColor").c_str());
    if (focusColor) *focusColor = number(key("FocusColor").c_str());
    g.fontBold = text(key("FontBold").c_str());
    g.fontItalic = text(key("FontItalic").c_str());
    g.fontName = text(key("FontName").c_str());
    g.fontSize = text(key("FontSize").c_str());
    g.fontStrikethru = text(key("FontStrikethru").c_str());
    g.fontUnderline = text(key("FontUnderline").c_str());
    g.foreColor = number(key("ForeColor").c_str());
  };
  group("Label", d.label);
  group("Text", d.text, &d.textFocusColor);
  group("Title", d.title);

  s.minimizeMode = r.Int16("K407365", "MINIMAIZE", 256);
  s.demoMode = r.Int16("K407365", "DEMOMODE", 256);

  PathSettings& p = s.paths;
  p.qtxPath = r.Text("PATH", "QTX100_PATH", 256);
  p.inFolder = r.Text("PATH", "EDIINFIL", 256);
  p.outFolder = r.Text("PATH", "EDIOUTFIL", 256);
  p.mgstPath = r.Text("PATH", "MGSTPATH", 256);
  p.oldFileFolder = r.Text("PATH", "OLD_FILE", 256);
  p.qtxPackagePath = r.Text("PATH", "QTX_PACKAGE_PATH", 256);
  // The default carries its own closing "/", because file names are joined to this folder as
  // written and RunSettingsProblem refuses it without one.
  if (p.qtxPackagePath.empty()) p.qtxPackagePath = baseFolder + "/QTX/100BTCP/";
  // A value of blanks only becomes empty and so counts as not set when ReadSettings hands it to
  // UseStateFolder.
  p.statePath = TrimBlanks(r.Text("PATH", "STATE_PATH", 256));

  s.signOn = TrimBlanks(r.Text("K407365", "SIGNON", 256)) == "1";
  // The key is read as text first, so that a missing or empty one keeps the default of 5 and never
  // reaches the strict number parser.
  if (!TrimBlanks(r.Text("K407365", "SIGNONFAILURES", 256)).empty()) {
    const std::int16_t failures = r.Int16("K407365", "SIGNONFAILURES", 256);
    // Int16 returns 0 for text that is no number, so such a value, like 0 or a negative one,
    // leaves the default in place; the bad text is noted in startupError as well.
    if (failures >= 1) s.signOnFailures = failures;
  }
}

// Colours bypass GroupReader: the raw bytes go straight to the lenient number rule without
// conversion to UTF-8, and StateColors has no place for an error, so a badly written colour is not
// reported and does not stop a run.
void ReadColors(const SettingsFile& file, StateColors& c) {
  c.normalColor = LenientNumber(file.Bytes("COLOR", "通常", 64));
  c.errorColor = LenientNumber(file.Bytes("COLOR", "エラー", 64));
  c.doneColor = LenientNumber(file.Bytes("COLOR", "処理済", 64));
  c.busyColor = LenientNumber(file.Bytes("COLOR", "処理中", 64));
}

// The addresses of a list separated by commas, semicolons or blanks.
std::vector<std::string> AddressList(const std::string& text) {
  std::vector<std::string> addresses;
  std::string word;
  // The added comma closes the last word, which would otherwise be lost. The test for an empty
  // word lets separators follow one another: "A, B;;C" gives A, B and C.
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

// Each group gets its own reader and error text, so a bad value in one leaves the others usable
// and is raised only where that group is needed.
void ReadRunGroups(const SettingsFile& file, Settings& s) {
  {
    GroupReader r(file, s.extraction.error);
    s.extraction.value.prPath = r.Text("PATH", "PRPATH", kPathBuffer);
    s.extraction.value.commandLine = r.Text("PATH", "MGCMDLINEKS", kPathBuffer);
  }
  try {
    // Section throws on the first entry it cannot convert, so on failure the value stays an empty
    // list and only the error is set.
    s.infoCodeSection.value = file.Section("JKBN_K_S", kPathBuffer);
  } catch (const SettingsError& e) {
    s.infoCodeSection.error = e.what();
  }
  {
    GroupReader r(file, s.mail.error);
    MailSettings& m = s.mail.value;
    m.profileName = r.Text("MAPI", "ProfileName", 64);
    m.password = r.Text("MAPI", "Password", 64);
    m.smtpUrl = r.Text("MAPI", "SmtpUrl", 256);
    m.from = r.Text("MAPI", "From", 256);
    // Only "1" switches this on; "true" or "yes" leaves it off without an error. The other on/off
    // keys read here work the same way.
    m.allowPlainAuth = TrimBlanks(r.Text("MAPI", "AllowPlainAuth", 64)) == "1";
    m.mailText = r.Text("MAIL", "MAIL-TEXT", 64);
  }
  {
    GroupReader r(file, s.sftp.error);
    SftpSettings& sftp = s.sftp.value;
    sftp.keyFile = TrimBlanks(r.Text("SFTP", "KeyFile", 256));
    sftp.allowPassword = TrimBlanks(r.Text("SFTP", "AllowPassword", 64)) == "1";
    // Taken as written, unlike the values around it, because blanks may belong to a password.
    sftp.password = r.Text("SFTP", "Password", 256);
    sftp.knownHosts = TrimBlanks(r.Text("SFTP", "KnownHosts", 256));
    sftp.timeoutSeconds = r.WholeNumber("SFTP", "TimeoutSeconds", 1, 3600, 60);
  }
  {
    GroupReader r(file, s.retry.error);
    // A Count of 101 leaves 0 here and an error in the group, and RunSettingsProblem then refuses
    // the run rather than letting it go on without retries.
    s.retry.value.count = r.WholeNumber("RETRY", "Count", 0, 100, 0);
    s.retry.value.waitSeconds = r.WholeNumber("RETRY", "WaitSeconds", 0, 86400, 60);
  }
  {
    GroupReader r(file, s.alert.error);
    s.alert.value.mailTo = AddressList(r.Text("ALERT", "MailTo", 1024));
    const std::string on = TrimBlanksAndTabs(r.Text("ALERT", "On", 64));
    s.alert.value.always = on == "always";
    // The comparison is exact, so "Always" is refused too. This writes to the same text that the
    // reader notes into, hence the test that no earlier reason is there.
    if (!on.empty() && on != "always" && on != "failure" && s.alert.error.empty()) {
      s.alert.error = "EDI.ini [ALERT] On: \"" + on + "\" is neither failure nor always";
    }
    for (const std::string& address : s.alert.value.mailTo) {
      if (address.find('@') == std::string::npos && s.alert.error.empty()) {
        s.alert.error = "EDI.ini [ALERT] MailTo: \"" + address + "\" is no mail address";
      }
    }
  }
  {
    GroupReader r(file, s.keepDays.error);
    // A refused value falls back to 0, which keeps files for ever, so a typing error here does not
    // shorten how long they are kept.
    s.keepDays.value = r.WholeNumber("ARCHIVE", "KeepDays", 0, 36500, 0);
  }
  {
    GroupReader r(file, s.plainPasswords.error);
    s.plainPasswords.value = TrimBlanks(r.Text("K407365", "PLAINPASSWORD", 256)) == "1";
  }
  {
    GroupReader r(file, s.encoderThreads.error);
    if (!TrimBlanks(r.Text("PERF", "Threads", 64)).empty()) {
      std::int16_t n = r.Int16("PERF", "Threads", 64);
      // Refused before the conversion to unsigned, where -1 would turn into 4294967295 workers.
      if (n < 0) {
        s.encoderThreads.error = "EDI.ini [PERF] Threads: a number of workers is not negative";
      } else {
        s.encoderThreads.value = static_cast<std::uint32_t>(n);
      }
    }
  }
}

}  // namespace

SettingsFile SettingsFile::Load(const std::string& path) { return SettingsFile(platform::ProfileFile::Load(path)); }

std::string SettingsFile::Bytes(const std::string& section, const std::string& key, std::size_t bufferChars) const {
  auto s = NameBytes(section);
  auto k = NameBytes(key);
  // A name without a Shift-JIS form cannot be in the file, so it is answered like a missing key.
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
    // Entries are converted one by one, because the half character left by a buffer cut is looked
    // for at the end of each text.
    out.push_back(ValueToUtf8(std::move(entry), "[" + section + "]"));
  }
  return out;
}

Settings ReadSettings(const std::string& path, const Locations& where) {
  const SettingsFile file = SettingsFile::Load(path);
  Settings s;
  s.path = path;
  // Reading goes on after this: the problem is only recorded, and keys with plain ASCII names can
  // still be found.
  if (file.LooksLikeUtf8()) {
    s.encodingProblem = "EDI.ini " + path +
                        " is saved as UTF-8, not Shift-JIS: no Japanese section or key ([動作環境], [COLOR] 通常, ...) "
                        "can be found in it; save it as Shift-JIS (CP932)";
  }
  ReadLogin(file, s.login);
  ReadStartupGroup(file, where.baseFolder, s);
  ReadColors(file, s.colors);
  ReadRunGroups(file, s);
  {
    // This has to come after ReadStartupGroup, which fills the statePath used below for the
    // default log file.
    GroupReader r(file, s.operationLog.error);
    s.operationLog.value = TrimBlanks(r.Text("PATH", "OPERATION_LOG", 256));
    if (s.operationLog.value.empty()) {
      // A copy is changed, so the caller's locations keep the folders that the lookup gave them.
      Locations placed = where;
      UseStateFolder(placed, s.paths.statePath);
      s.operationLog.value = placed.DefaultOperationLogPath();
    }
  }
  return s;
}

Settings ReadSettings(const std::string& path, const std::string& baseFolder) {
  return ReadSettings(path, LocationsIn(baseFolder));
}

std::vector<std::string> Secrets(const Settings& settings) {
  // Trimming matters most for the login password, which is padded to 50 characters and would not
  // match its plain form in a text. A password that is not set gives an empty entry, so the list
  // has three entries in every case.
  return {TrimBlanks(settings.login.value.password), TrimBlanks(settings.mail.value.password),
          TrimBlanks(settings.sftp.value.password)};
}

std::vector<RunFolder> RunFolders(const Settings& settings) {
  const PathSettings& p = settings.paths;
  std::vector<RunFolder> folders = {
      {"EDIOUTFIL", p.outFolder, false, true},
      {"EDIINFIL", p.inFolder, false, true},
      {"OLD_FILE", p.oldFileFolder, false, true},
      {"MGSTPATH", p.mgstPath},
  };
  // When the extraction group failed, its empty or partial value would be blamed on the folder;
  // RunSettingsProblem reports the group's own error before it asks for this list.
  if (settings.extraction.Ok()) folders.push_back({"PRPATH", settings.extraction.value.prPath});
  folders.push_back({"QTX100_PATH", p.qtxPath, true, true});
  folders.push_back({"QTX_PACKAGE_PATH", p.qtxPackagePath, true, true});
  return folders;
}

std::string RunSettingsProblem(const Settings& settings, bool usesTransferPackage) {
  // Read errors come first, since an unreadable folder is also empty and would otherwise be
  // reported as missing.
  if (!settings.startupError.empty()) return settings.startupError;
  // Errors in the mail, SFTP, alert and other remaining groups are not looked at here and do not
  // keep a run from beginning.
  for (const std::string* error : {&settings.extraction.error, &settings.retry.error, &settings.encoderThreads.error}) {
    if (!error->empty()) return *error;
  }
  for (const RunFolder& f : RunFolders(settings)) {
    if (f.transferPackageOnly && !usesTransferPackage) continue;
    // A value that could not be read is empty as well.
    if (TrimBlanks(f.folder).empty()) return "EDI.ini [PATH] " + std::string(f.key) + " is empty or missing";
    std::error_code ec;
    // With the error code this overload does not throw: a folder that cannot be examined counts as
    // not there, and so does a plain file of that name.
    if (!std::filesystem::is_directory(f.folder, ec)) {
      return "EDI.ini [PATH] " + std::string(f.key) + ": the folder " + f.folder + " is not there";
    }
    // File names are joined to it as written: without its "/" they would land beside it.
    if (f.joinedAsWritten && f.folder.back() != '/') {
      // Without the slash, "/data/out" and a file "00000123_SND_..." would join to
      // "/data/out00000123_SND_...". Calling back() needs a folder that is not empty, which the
      // check above ensures.
      return "EDI.ini [PATH] " + std::string(f.key) + ": " + f.folder + " must end with \"/\"";
    }
  }
  return {};
}

}  // namespace edi::app
