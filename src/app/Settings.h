#pragma once
// EDI.ini, read once into one value: at start-up, and again when a run begins so that a file
// edited between runs is picked up. Every section and key the program uses is here.
//
// Reading never throws. A value that cannot be read (bytes that are not Shift-JIS, a number that
// is none) is kept as the reason in words beside the group it belongs to, and the part of the
// program that uses the group fails there, as it would have on reading the key itself: start-up
// for [動作環境], [Setting0], [K407365] and the folders of [PATH]; the extraction for PRPATH,
// MGCMDLINEKS and [JKBN_K_S]; the mail transport for [MAPI] and [MAIL]; the conversion for [PERF].
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Locations.h"
#include "platform/ProfileFile.h"

namespace edi::app {

// Start-up ends with "INIﾌｧｲﾙ読込エラー" when a settings group cannot be read.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline const char* const kSettingsErrorMessage = "INIﾌｧｲﾙ読込エラー";

// A group of settings, or the reason it could not be read.
template <typename T>
struct Checked {
  T value{};
  std::string error;  // empty when the group was read

  bool Ok() const { return error.empty(); }
  // The value; throws SettingsError with the reason when the group could not be read.
  const T& Get() const {
    if (!error.empty()) throw SettingsError(error);
    return value;
  }
};

// [動作環境], each value cut to 50 characters and padded with blanks to 50.
struct LoginSettings {
  std::string userId, password, dataSource;
};

// [Setting0]: fonts and colours applied to the screens.
struct DisplaySettings {
  std::string formBackColor;  // text, converted when applied
  struct Group {
    double backColor = 0;
    double foreColor = 0;
    std::string fontBold, fontItalic, fontName, fontSize, fontStrikethru, fontUnderline;
  };
  Group label, text, title;
  double textFocusColor = 0;
};

// [COLOR]: text colours of grid rows, in the 0x00BBGGRR encoding.
struct StateColors {
  double normalColor = 0;
  double errorColor = 0;
  double doneColor = 0;
  double busyColor = 0;
};

// The folders of [PATH]; those joined to file names by plain concatenation end with "/".
struct PathSettings {
  std::string qtxPath;         // QTX100_PATH
  std::string inFolder;        // EDIINFIL
  std::string outFolder;       // EDIOUTFIL
  std::string mgstPath;        // MGSTPATH (joined with "/")
  std::string oldFileFolder;   // OLD_FILE
  std::string qtxPackagePath;  // QTX_PACKAGE_PATH, default BaseFolder + "/QTX/100BTCP/"
  // STATE_PATH: the folder of the run lock and the logs instead of the layout's (Locations.h);
  // empty when not set.
  std::string statePath;
};

// [PATH] PRPATH (folder of the command files, joined with "/") and MGCMDLINEKS (the command that
// starts the extraction program).
struct ExtractionSettings {
  std::string prPath;
  std::string commandLine;
};

// [MAPI] ProfileName and Password (SMTP user and password; no log-in when the name is empty),
// SmtpUrl (smtp://host:port or smtps://...), From (sender address), AllowPlainAuth (1: the
// password may go over a connection without TLS), and [MAIL] MAIL-TEXT (the body, "\n" meaning a
// line break).
struct MailSettings {
  std::string profileName;
  std::string password;
  std::string smtpUrl;
  std::string from;
  bool allowPlainAuth = false;
  std::string mailText;
};

// [SFTP]: the log-in and host check of send method "S". KeyFile: the private key (OpenSSH's
// format); AllowPassword (1) with Password: password authentication besides the key (never
// without AllowPassword=1); KnownHosts: an OpenSSH known_hosts file, required: a host whose key it
// does not hold, or holds another key for, is refused; TimeoutSeconds: the limit for connecting
// and logging in, and for a transfer in which nothing moves, 1 to 3600 (missing or empty: 60).
struct SftpSettings {
  std::string keyFile;
  bool allowPassword = false;
  std::string password;
  std::string knownHosts;
  int timeoutSeconds = 60;
};

// [RETRY] Count: how often a send that failed for a reason that may pass (the mail server not
// reachable or answering 4xx, the transfer package's "not transferred") is tried again, 0 to 100
// (missing or empty: 0, never); WaitSeconds: the wait before each further attempt, 0 to 86400
// (missing or empty: 60).
struct RetrySettings {
  int count = 0;
  int waitSeconds = 60;
};

// [ALERT] MailTo: the addresses (separated by "," or blanks) told by mail of a batch in which some
// center did not end "0000" or that could not start; On: "failure" (missing or empty) or
// "always" (every batch). No alert without MailTo.
struct AlertSettings {
  std::vector<std::string> mailTo;
  bool always = false;
};

struct Settings {
  std::string path;  // the file read

  // Set when the file is not Shift-JIS but UTF-8: no Japanese section or key can be found in it.
  // Start-up ends with it.
  std::string encodingProblem;
  Checked<LoginSettings> login;
  // The first value of [Setting0], [K407365] or the folders of [PATH] that could not be read.
  std::string startupError;
  DisplaySettings display;
  std::int16_t minimizeMode = 0;  // [K407365] MINIMAIZE
  std::int16_t demoMode = 0;      // [K407365] DEMOMODE
  bool signOn = false;            // [K407365] SIGNON is 1
  // [K407365] SIGNONFAILURES: wrong passwords in a row for one operator code after which every
  // further check of it waits a growing delay (missing, empty or below 1: 5).
  std::int16_t signOnFailures = 5;
  // [K407365] PLAINPASSWORD is 1 (read when a new password is stored).
  Checked<bool> plainPasswords;
  PathSettings paths;
  StateColors colors;

  Checked<ExtractionSettings> extraction;
  // The entries of [JKBN_K_S], as the section lists them.
  Checked<std::vector<std::string>> infoCodeSection;
  Checked<MailSettings> mail;
  Checked<SftpSettings> sftp;
  Checked<RetrySettings> retry;
  Checked<AlertSettings> alert;
  // [ARCHIVE] KeepDays: the days a run's files are kept in the work and archive folders; after
  // each batch those of older runs are removed (edi prune). 0 (missing or empty): kept for ever.
  Checked<int> keepDays;
  // [PATH] OPERATION_LOG: the file of the operational log; OPERATION.LOG in the log folder
  // (Locations.h, or [PATH] STATE_PATH) when the key is empty (also when it cannot be read: the
  // error is kept beside it for check-config).
  Checked<std::string> operationLog;
  // [PERF] Threads: the most workers a conversion encodes a local file with; 0 (missing or empty):
  // as many as the cores available to the process (EDI_THREADS lowers it too).
  Checked<std::uint32_t> encoderThreads;
};

// Reads the whole file once (a missing file reads as an empty one). The base folder gives the
// default of QTX_PACKAGE_PATH, the log folder that of OPERATION_LOG.
Settings ReadSettings(const std::string& path, const Locations& where);
// The same for a site whose settings and state are all in baseFolder (LocationsIn).
Settings ReadSettings(const std::string& path, const std::string& baseFolder);

// The passwords of the settings ([動作環境] PASSWD, [MAPI] password, [SFTP] Password), without
// the blanks around them: what no log line, message or reason may hold.
std::vector<std::string> Secrets(const Settings& settings);

// A folder of [PATH] that runs work in, with the key that names it.
struct RunFolder {
  const char* key;
  std::string folder;
  bool transferPackageOnly = false;  // only runs through the TCP transfer package need it
  bool joinedAsWritten = false;      // file names are joined to it as written: it must end with "/"
};

// Every folder of [PATH] a run needs, in the order they are checked: EDIOUTFIL, EDIINFIL,
// OLD_FILE, MGSTPATH, PRPATH (only when the extraction's values could be read), QTX100_PATH and
// QTX_PACKAGE_PATH. edi check-config and the run's own check both take them from here.
std::vector<RunFolder> RunFolders(const Settings& settings);

// Why a run cannot begin with these settings, naming the key: what start-up would refuse
// ([Setting0], [K407365] and the folders of [PATH] that cannot be read), [PATH] PRPATH or
// MGCMDLINEKS that cannot be read, a [RETRY] or [PERF] value that is no allowed number, or a folder
// of RunFolders that is empty, not there, or joined to file names without its "/" (those only the
// TCP transfer package needs only when usesTransferPackage). Empty when the run can begin.
std::string RunSettingsProblem(const Settings& settings, bool usesTransferPackage);

// One loaded settings file and the generic reads of it, with the buffer cuts of the platform.
class SettingsFile {
 public:
  static SettingsFile Load(const std::string& path);

  // The value of a key (names matched on their Shift-JIS bytes), cut at the first NUL and at
  // bufferChars - 1 bytes, as UTF-8. A missing section or key gives the empty text. Throws
  // SettingsError when the bytes are not Shift-JIS text (the value is not repeated: it may be a
  // password).
  std::string Text(const std::string& section, const std::string& key, std::size_t bufferChars) const;
  // The value's bytes as they stand (for the lenient number rule).
  std::string Bytes(const std::string& section, const std::string& key, std::size_t bufferChars) const;
  // A whole section read into a buffer of bufferChars, as its entries in UTF-8. Throws
  // SettingsError as Text does.
  std::vector<std::string> Section(const std::string& section, std::size_t bufferChars) const;
  // The file was saved as UTF-8, not Shift-JIS.
  bool LooksLikeUtf8() const { return file_.LooksLikeUtf8(); }

 private:
  explicit SettingsFile(platform::ProfileFile file) : file_(std::move(file)) {}
  platform::ProfileFile file_;
};

}  // namespace edi::app
