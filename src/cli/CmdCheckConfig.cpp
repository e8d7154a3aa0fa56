// edi check-config: reads EDI.ini and connects as start-up does, shows what it found, and checks
// everything a run needs without creating anything: each check is a line marked OK, warning or
// error, and the exit status is 0 only when no check found an error.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/RunContext.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "base/Text.h"
#include "cli/Command.h"
#include "db/DataSourceInfo.h"
#include "db/Schema.h"
#include "platform/Process.h"
#include "platform/SafeFile.h"
#include "run/CenterList.h"
#include "run/HeadlessOperator.h"
#include "transport/MailServerCheck.h"
#include "transport/SftpTransport.h"

namespace edi::cli {
namespace {

namespace fs = std::filesystem;

// One "name value" line, the values in one column.
void Line(const std::string& name, const std::string& value) {
  std::printf("  %s %s\n", PadToWidth(name, 22).c_str(), value.c_str());
}

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

std::string Group(const app::DisplaySettings::Group& g) {
  return "back " + Number(g.backColor) + ", fore " + Number(g.foreColor) + ", font \"" + g.fontName + "\" " +
         g.fontSize + " bold=" + g.fontBold + " italic=" + g.fontItalic + " strike=" + g.fontStrikethru +
         " underline=" + g.fontUnderline;
}

// The checks' lines, printed after the values.
class Findings {
 public:
  void Ok(const std::string& text) { Add("OK", text); }
  void Warning(const std::string& text) {
    ++warnings_;
    Add("warning", text);
  }
  void Error(const std::string& text) {
    ++errors_;
    Add("error", text);
  }
  // An error where the run needs the thing, else a warning.
  void Problem(bool needed, const std::string& text) { needed ? Error(text) : Warning(text); }

  void Print() const {
    std::printf("checks\n");
    for (const std::string& line : lines_) std::printf("%s\n", line.c_str());
    if (errors_ > 0) {
      std::printf("%d error(s), %d warning(s)\n", errors_, warnings_);
    } else if (warnings_ > 0) {
      std::printf("OK (%d warning(s))\n", warnings_);
    } else {
      std::printf("OK\n");
    }
  }
  int Errors() const { return errors_; }

 private:
  void Add(const char* mark, const std::string& text) { lines_.push_back("  " + PadToWidth(mark, 9) + text); }
  std::vector<std::string> lines_;
  int errors_ = 0, warnings_ = 0;
};

std::string Reason(int error) { return std::strerror(error); }

// The permission bits of a path (links followed); nullopt when it is not there.
std::optional<fs::perms> Permissions(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return std::nullopt;
  return st.permissions();
}

bool OthersMayWrite(const std::string& path) {
  const std::optional<fs::perms> p = Permissions(path);
  return p && (*p & fs::perms::others_write) != fs::perms::none;
}

// The folder itself, or the nearest folder above it that is there.
std::string NearestExisting(const std::string& path) {
  fs::path p = fs::path(path).lexically_normal();
  std::error_code ec;
  while (!p.empty() && !fs::exists(p, ec) && p.has_parent_path() && p.parent_path() != p) p = p.parent_path();
  return p.empty() ? std::string(".") : p.string();
}

// A folder the run writes into: there, a folder, writable, ending with "/" where names are joined
// to it as written, and not writable by every user.
void CheckFolder(Findings& f, const app::RunFolder& folder, bool needed) {
  const std::string key = folder.key, value = folder.folder;
  const std::string what = "[PATH] " + key + " " + value;
  if (value.empty()) return f.Problem(needed, "[PATH] " + key + " is not set");
  std::error_code ec;
  if (!fs::exists(value, ec)) return f.Problem(needed, what + ": no such folder");
  if (!fs::is_directory(value, ec)) return f.Problem(needed, what + ": not a folder");
  if (folder.joinedAsWritten && value.back() != '/') {
    return f.Problem(needed, what + ": must end with \"/\" (file names are joined to it as written: a run would use " +
                                 value + "00000001_SND_...)");
  }
  if (access(value.c_str(), W_OK | X_OK) != 0)
    return f.Problem(needed, what + ": cannot be written (" + Reason(errno) + ")");
  if (OthersMayWrite(value)) return f.Warning(what + ": every user may write into it (chmod o-w)");
  f.Ok(what);
}

// The state folder, where the run lock is taken: writable, or to be made by the first run.
void CheckStateFolder(Findings& f, const app::Locations& where) {
  const std::string folder = where.stateFolder.empty() ? where.baseFolder : where.stateFolder;
  const std::string lock = where.RunLockPath();
  const std::string what = "state folder " + folder + " (the run lock " + lock + ")";
  std::error_code ec;
  const std::string nearest = NearestExisting(folder);
  if (!fs::is_directory(nearest, ec))
    return f.Error(what + ": " + nearest + " is not a folder: no run could take its lock");
  if (fs::exists(lock, ec) ? access(lock.c_str(), W_OK) != 0 : access(nearest.c_str(), W_OK | X_OK) != 0) {
    return f.Error(what + ": cannot be written (" + Reason(errno) + "): no run could take its lock");
  }
  f.Ok(nearest == fs::path(folder).lexically_normal().string() ? what : what + ": made by the first run");
}

// The archive folder must be a folder of its own: one that is the work folder (the same folder,
// a path through "..", or a link to it) would have every file of a run copied onto itself, which
// the archive refuses, so that no run is ever archived.
void CheckArchiveFolder(Findings& f, const app::PathSettings& paths) {
  for (const auto& [key, folder] : {std::pair{"EDIOUTFIL", paths.outFolder}, std::pair{"EDIINFIL", paths.inFolder}}) {
    if (!paths.oldFileFolder.empty() && !folder.empty() && platform::SameFile(paths.oldFileFolder, folder)) {
      f.Error("[PATH] OLD_FILE " + paths.oldFileFolder + " is the folder of [PATH] " + key + " " + folder +
              ": a run's files would be archived onto themselves (the archive refuses that: nothing is archived)");
    }
  }
}

// The file a command word names: as given when it holds "/", else found in PATH.
std::string ProgramPath(const std::string& word) {
  if (word.find('/') != std::string::npos) return word;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t colon = folders.find(':', start);
    std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + word;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return word;
}

void CheckProgram(Findings& f, const std::string& what, const std::string& path, bool needed) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return f.Problem(needed, what + " " + path + ": no such program");
  if (!fs::is_regular_file(path, ec)) return f.Problem(needed, what + " " + path + ": not a file");
  if (access(path.c_str(), X_OK) != 0)
    return f.Problem(needed, what + " " + path + ": not executable (" + Reason(errno) + ")");
  const std::string folder = fs::path(path).parent_path().string();
  if (OthersMayWrite(path) || OthersMayWrite(folder.empty() ? "." : folder)) {
    return f.Warning(what + " " + path + ": every user may change it or its folder (chmod o-w), and it runs as " +
                     "this program's user");
  }
  f.Ok(what + " " + path);
}

// Bytes the disk holding path can still take (for this user: root may use the reserved blocks);
// nullopt when it cannot be told.
std::optional<std::uint64_t> FreeBytes(const std::string& path) {
  struct statvfs st {};
  if (statvfs(NearestExisting(path).c_str(), &st) != 0) return std::nullopt;
  const std::uint64_t blocks = geteuid() == 0 ? st.f_bfree : st.f_bavail;
  return blocks * st.f_frsize;
}

// Less than this left on the disk of a log is a full disk.
constexpr std::uint64_t kFullDiskBytes = 1 << 20;

// A file the programs append to: writable where it is, or creatable in its folder (or in the
// nearest folder above, when a run makes its folder); a warning when not (runs go on without
// it), an error on a full disk (where the runs' other files fail as well).
void CheckLogFile(Findings& f, const std::string& what, const std::string& path) {
  std::error_code ec;
  // The logs are written only as regular files, never through a link.
  const fs::file_status status = fs::symlink_status(path, ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    return f.Warning(what + " " + path + " is no regular file (" +
                     (fs::is_symlink(status) ? "a symbolic link" : "a folder, a FIFO or a device") +
                     "): it is not written; runs go on without it");
  }
  const bool there = fs::exists(status);
  const std::string folder = fs::path(path).parent_path().string();
  const std::string nearest = NearestExisting(folder.empty() ? "." : folder);
  if (access(there ? path.c_str() : nearest.c_str(), W_OK) != 0) {
    return f.Warning(what + " " + path + " cannot be written (" + Reason(errno) + "); runs go on without it");
  }
  if (const std::optional<std::uint64_t> free = FreeBytes(path); free && *free < kFullDiskBytes) {
    return f.Error(what + " " + path + ": the disk is full (" + std::to_string(*free) + " bytes free)");
  }
  f.Ok(what + " " + path +
       (there || nearest == fs::path(folder).lexically_normal().string() ? ""
                                                                         : " (its folder is made by the first run)"));
}

// EDI.ini holding a password should be readable by its programs' users only.
void CheckSettingsFileMode(Findings& f, const std::string& path, const app::Settings& s) {
  const std::vector<std::string> secrets = app::Secrets(s);
  const bool password = std::any_of(secrets.begin(), secrets.end(), [](const std::string& p) { return !p.empty(); });
  const std::optional<fs::perms> p = Permissions(path);
  if (password && p && (*p & fs::perms::others_read) != fs::perms::none) {
    f.Warning("settings file " + path + " holds a password and every user may read it (chmod o-r)");
  }
}

// The SQLite driver creates an empty database for a file that is not there: the file is looked
// for before connecting. False when connecting would create it.
bool DatabaseFileIsThere(Findings& f, const std::string& dataSource) {
  const std::string missing = db::MissingDatabaseFile(db::DescribeDataSource(dataSource), dataSource);
  if (!missing.empty()) f.Error("database: " + missing);
  return missing.empty();
}

void CheckTables(Findings& f, db::DbConnection& db, const std::string& dataSource) {
  std::vector<std::string> tables = db::SchemaTableNames(db.Dialect()), missing;
  for (const std::string& table : tables) {
    try {
      db.OpenReadOnly("SELECT * FROM " + table + " WHERE 1 = 0").Close();
    } catch (const db::DbError&) {
      missing.push_back(table);
    }
  }
  if (missing.empty()) {
    f.Ok("database " + dataSource + " (" + db.Dialect() + "): connected, " + std::to_string(tables.size()) +
         " tables there");
    return;
  }
  std::string names;
  for (const std::string& t : missing) names += (names.empty() ? "" : ", ") + t;
  f.Error("database " + dataSource + " (" + db.Dialect() + "): no table " + names +
          " (edi create-db creates the tables in a new database; edi upgrade-db adds those of this version to the "
          "database of an earlier one)");
}

// The centers of the main screen by send method; empty when they cannot be read.
std::map<std::string, std::vector<std::string>> CentersByMethod(Findings& f, app::AppState& state) {
  std::map<std::string, std::vector<std::string>> byMethod;
  run::CenterRows rows;
  run::HeadlessOperator ui(
      rows, [](platform::Severity, const std::string&) {}, false);
  const Outcome listed = run::LoadCenterList(state.db.get(), ui, rows);
  if (!listed.Ok()) {
    f.Error("center list: 該当するデータがありませんでした (no center with 相手先種別 1 in FL1903EDI制御マスタ)");
    return byMethod;
  }
  std::string shown;
  for (const run::CenterEntry& e : rows.entries) {
    std::optional<app::ControlRow> row = app::LoadControlRow(*state.db, e.centerCode);
    const std::string method = row ? row->sendMethod : "";
    byMethod[method].push_back(e.centerCode);
    shown += (shown.empty() ? "" : ", ") + e.centerCode + " " + (method.empty() ? "-" : method);
  }
  f.Ok("center list: " + std::to_string(rows.entries.size()) + " center(s): " + shown);
  return byMethod;
}

std::string Joined(const std::vector<std::string>& codes) {
  std::string text;
  for (const std::string& c : codes) text += (text.empty() ? "" : ", ") + c;
  return text;
}

void CheckMail(Findings& f, const app::Settings& s, const std::vector<std::string>& mailCenters, bool known,
               bool askServer) {
  const bool needed = !mailCenters.empty() || !known;
  const std::string centers = mailCenters.empty() ? "" : " (mail centers " + Joined(mailCenters) + ")";
  if (!s.mail.Ok()) return f.Problem(needed, app::kSettingsErrorMessage + std::string(": ") + s.mail.error);
  const app::MailSettings& m = s.mail.value;
  if (needed || askServer) {
    IsAllBlanks(m.from) ? f.Problem(needed, "[MAPI] From (the sender) is not set" + centers)
                        : f.Ok("[MAPI] From " + m.from + centers);
    IsAllBlanks(m.smtpUrl) ? f.Problem(needed, "[MAPI] SmtpUrl (the mail server) is not set" + centers)
                           : f.Ok("[MAPI] SmtpUrl " + m.smtpUrl + centers);
  }
  if (!askServer) return;
  Outcome answer = transport::CheckMailServer(m);
  answer.Ok() ? f.Ok("mail server " + m.smtpUrl + " answers" + (m.profileName.empty() ? "" : " and takes the log-in"))
              : f.Error("mail server: " + answer.reason);
}

// The alert after a failed batch: readable settings, and a sender and a server to send it by.
void CheckAlert(Findings& f, const app::Settings& s) {
  if (!s.alert.Ok()) return f.Error(app::kSettingsErrorMessage + std::string(": ") + s.alert.error);
  const app::AlertSettings& a = s.alert.value;
  if (a.mailTo.empty()) return;
  if (!s.mail.Ok() || IsAllBlanks(s.mail.value.from) || IsAllBlanks(s.mail.value.smtpUrl)) {
    return f.Error("[ALERT] MailTo " + Joined(a.mailTo) + ": no alert can be sent without [MAPI] From and SmtpUrl");
  }
  f.Ok("[ALERT] MailTo " + Joined(a.mailTo) + " (after " + (a.always ? "every batch" : "a failed batch") + ")");
}

// Whether [SFTP] holds anything: without it and without SFTP centers nothing of it is shown.
bool SftpConfigured(const app::Checked<app::SftpSettings>& sftp) {
  const app::SftpSettings& v = sftp.value;
  return !sftp.Ok() || !v.keyFile.empty() || !v.knownHosts.empty() || v.allowPassword;
}

// The key lines of a known_hosts file (neither blank nor comments).
int KnownHostKeys(const std::string& path) {
  int keys = 0;
  try {
    platform::BoundedLines lines(platform::OpenForReading(path, platform::Links::kFollow), path, 16384);
    for (std::string line; lines.Next(line);) {
      const std::string text = TrimBlanksAndTabs(line);
      if (!text.empty() && text[0] != '#') ++keys;
    }
  } catch (const platform::FileError&) {
    return 0;
  }
  return keys;
}

// The private key: a regular file of the user who runs the program, readable by nobody else.
void CheckKeyFile(Findings& f, const std::string& path, bool needed) {
  const std::string what = "[SFTP] KeyFile " + path;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return f.Problem(needed, what + ": " + Reason(errno));
  if (!S_ISREG(st.st_mode)) return f.Problem(needed, what + ": not a regular file");
  if (st.st_uid != geteuid()) return f.Problem(needed, what + ": owned by another user than the one running edi");
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return f.Problem(needed, what + ": group or others may use it (mode " + mode + "; chmod 600 " + path + ")");
  }
  if (access(path.c_str(), R_OK) != 0) return f.Problem(needed, what + ": cannot be read (" + Reason(errno) + ")");
  f.Ok(what + " (readable by its owner only)");
}

// [SFTP] and the destinations where a center sends by SFTP; askServer: each destination is asked
// (connect, host key, log-in, list the folder; nothing is sent).
void CheckSftp(Findings& f, const app::Settings& s, app::AppState& state, const std::vector<std::string>& sftpCenters,
               bool askServer) {
  const bool needed = !sftpCenters.empty();
  if (!needed && !askServer && !SftpConfigured(s.sftp)) return;
  const std::string centers = needed ? " (SFTP centers " + Joined(sftpCenters) + ")" : "";
  if (!s.sftp.Ok()) return f.Problem(needed, app::kSettingsErrorMessage + std::string(": ") + s.sftp.error);
  const app::SftpSettings& v = s.sftp.value;
  if (v.knownHosts.empty()) {
    f.Problem(needed, "[SFTP] KnownHosts (the hosts' keys) is not set: nothing is sent by SFTP without it" + centers);
  } else if (std::error_code ec; !fs::is_regular_file(v.knownHosts, ec) || access(v.knownHosts.c_str(), R_OK) != 0) {
    f.Problem(needed, "[SFTP] KnownHosts " + v.knownHosts + ": not a readable file" + centers);
  } else if (const int keys = KnownHostKeys(v.knownHosts); keys == 0) {
    f.Problem(needed, "[SFTP] KnownHosts " + v.knownHosts + " holds no host key" + centers);
  } else {
    f.Ok("[SFTP] KnownHosts " + v.knownHosts + " (" + std::to_string(keys) + " host key(s))" + centers);
  }
  if (!v.keyFile.empty()) {
    CheckKeyFile(f, v.keyFile, needed);
  } else if (v.allowPassword && !v.password.empty()) {
    f.Warning("[SFTP] KeyFile is not set: the log-in is by password ([SFTP] AllowPassword=1)" + centers);
  } else {
    f.Problem(needed, "[SFTP] KeyFile (the private key) is not set" + centers);
  }
  if (!state.db) return;
  for (const std::string& center : sftpCenters) {
    const std::optional<app::ControlRow> row = app::LoadControlRow(*state.db, center);
    const std::string url = row ? TrimBlanks(row->transferPath.value_or("")) : "";
    const Result<transport::SftpDestination> parsed = transport::ParseSftpDestination(url);
    if (!parsed) {
      f.Error("center " + center + ": " + parsed.Failure().reason);
      continue;
    }
    if (!askServer) {
      f.Ok("center " + center + ": " + parsed->url);
      continue;
    }
    const Result<std::vector<std::string>> listing = transport::ListSftpFolder(s.sftp, url);
    listing ? f.Ok("center " + center + ": " + parsed->url +
                   " answers, its host key is in KnownHosts, the log-in is taken, the folder lists " +
                   std::to_string(listing->size()) + " name(s)")
            : f.Error("center " + center + ": " + listing.Failure().code.Text() + " " + listing.Failure().reason);
  }
}

int CheckConfig(const std::vector<std::string>& args) {
  bool askSmtp = false, askSftp = false;
  for (const std::string& a : args) {
    if (a == "--smtp") {
      askSmtp = true;
    } else if (a == "--sftp") {
      askSftp = true;
    } else {
      return WrongUsage("check-config", "unknown argument " + a);
    }
  }
  Findings f;

  std::printf("settings\n");
  app::AppState state;
  try {
    state.where = app::FindLocations();
  } catch (const app::SettingsError& e) {
    Line("base folder", std::string("none: ") + e.what());
    f.Error(app::kSettingsErrorMessage + std::string(": ") + e.what());
    f.Print();
    return kExitFailed;
  }
  const app::Locations& where = state.where;
  const std::string path = where.SettingsPath();
  std::error_code ec;
  const bool found = fs::is_regular_file(path, ec);
  const bool other = !found && fs::exists(path, ec);
  Line("base folder", (where.baseFolder.empty() ? "/" : where.baseFolder) + " (" + where.foundBy + ")");
  Line("settings file", path + (found   ? ""
                                : other ? " (not a regular file: not read, every value reads as empty)"
                                        : " (not found: every value reads as empty)"));
  if (!found) {
    for (const std::string& tried : where.tried) Line("looked for", tried);
  }
  if (found) {
    f.Ok("settings file " + path);
  } else {
    f.Error(other ? "settings file: " + path + " is not a regular file"
                  : "settings file: no EDI.ini (looked for " + Joined(where.tried) + ")");
  }

  // The settings as a run reads them; connecting only where that creates nothing.
  const app::Settings read = app::ReadSettings(path, where);
  const std::string dataSource = TrimBlanks(read.login.value.dataSource);
  bool connected = false;
  if (read.login.Ok() && !dataSource.empty() && !DatabaseFileIsThere(f, dataSource)) {
    state.config = read;
  } else {
    if (const std::optional<app::StartupFailure> failure = app::ConfigureAndConnect(state)) f.Error(failure->Text());
    connected = state.db != nullptr;
  }
  const app::Settings& s = state.config;
  app::UseStateFolder(state.where, read.paths.statePath);  // as start-up does, also when it ended early
  Line("ERR.LOG", where.ErrorLogPath());
  Line("operation log", s.operationLog.value);
  Line("run lock", where.RunLockPath());

  // The password is never shown, not even whether it is set.
  std::printf("[動作環境]\n");
  Line("data source", s.login.value.dataSource);
  Line("user", s.login.value.userId);
  Line("machine name", state.machineName);
  Line("connection", connected ? "open (" + state.db->Dialect() + ")" : "not open");

  if (connected) {
    std::printf("[Setting0]\n");
    Line("FormBackColor", s.display.formBackColor);
    Line("Label", Group(s.display.label));
    Line("Text", Group(s.display.text));
    Line("TextFocusColor", Number(s.display.textFocusColor));
    Line("Title", Group(s.display.title));
    std::printf("[K407365]\n");
    Line("MINIMAIZE", std::to_string(s.minimizeMode));
    Line("DEMOMODE", std::to_string(s.demoMode));
    std::printf("[PATH]\n");
    Line("QTX100_PATH", s.paths.qtxPath);
    Line("EDIINFIL", s.paths.inFolder);
    Line("EDIOUTFIL", s.paths.outFolder);
    Line("MGSTPATH", s.paths.mgstPath);
    Line("OLD_FILE", s.paths.oldFileFolder);
    Line("QTX_PACKAGE_PATH", s.paths.qtxPackagePath);
    Line("PRPATH", s.extraction.value.prPath);
    Line("MGCMDLINEKS", s.extraction.value.commandLine);
    std::printf("[COLOR]\n");
    Line("通常", Number(s.colors.normalColor));
    Line("エラー", Number(s.colors.errorColor));
    Line("処理済", Number(s.colors.doneColor));
    Line("処理中", Number(s.colors.busyColor));
    std::printf("[RETRY]\n");
    Line("Count", std::to_string(s.retry.value.count));
    Line("WaitSeconds", std::to_string(s.retry.value.waitSeconds));
    std::printf("[ALERT]\n");
    Line("MailTo", Joined(s.alert.value.mailTo));
    Line("On", s.alert.value.always ? "always" : "failure");
    std::printf("[ARCHIVE]\n");
    Line("KeepDays", s.keepDays.value == 0 ? std::string("0 (kept for ever)") : std::to_string(s.keepDays.value));
    if (SftpConfigured(s.sftp)) {
      std::printf("[SFTP]\n");
      Line("KeyFile", s.sftp.value.keyFile);
      Line("KnownHosts", s.sftp.value.knownHosts);
      Line("AllowPassword", s.sftp.value.allowPassword ? "1" : "0");
      Line("TimeoutSeconds", std::to_string(s.sftp.value.timeoutSeconds));
    }
  } else {
    std::printf("  (start-up stops before [Setting0], [K407365], [PATH] and [COLOR] are read)\n");
  }

  // What the database holds.
  std::map<std::string, std::vector<std::string>> centers;
  if (connected) {
    CheckTables(f, *state.db, dataSource);
    centers = CentersByMethod(f, state);
  }
  const bool known = !centers.empty();
  const bool tcpNeeded = !known || centers.count("Z") > 0;

  // The folders of [PATH] and the outside programs.
  for (const app::RunFolder& folder : app::RunFolders(s)) {
    CheckFolder(f, folder, !folder.transferPackageOnly || tcpNeeded);
  }
  CheckArchiveFolder(f, s.paths);
  if (!s.extraction.Ok()) {
    f.Error(app::kSettingsErrorMessage + std::string(": ") + s.extraction.error);
  } else {
    try {
      const std::vector<std::string> words = platform::SplitCommandLine(s.extraction.value.commandLine);
      if (words.empty()) {
        f.Error("[PATH] MGCMDLINEKS (the extraction program) is not set");
      } else {
        CheckProgram(f, "extraction program", ProgramPath(words.front()), true);
      }
    } catch (const platform::CommandLineError& e) {
      f.Error(std::string("[PATH] MGCMDLINEKS cannot be split into words: ") + e.what());
    }
  }
  if (!s.infoCodeSection.Ok()) f.Error(app::kSettingsErrorMessage + std::string(": ") + s.infoCodeSection.error);
  if (!s.retry.Ok()) f.Error(app::kSettingsErrorMessage + std::string(": ") + s.retry.error);
  if (!s.encoderThreads.Ok()) f.Error(app::kSettingsErrorMessage + std::string(": ") + s.encoderThreads.error);
  CheckProgram(f, "TCP transfer program", s.paths.qtxPackagePath + "z_tcp", tcpNeeded);

  // Mail: a sender and a server where a center mails; the server itself with --smtp.
  CheckMail(f, s, centers.count("M") ? centers.at("M") : std::vector<std::string>{}, known, askSmtp);
  CheckAlert(f, s);
  if (!s.keepDays.Ok()) f.Error(app::kSettingsErrorMessage + std::string(": ") + s.keepDays.error);
  // SFTP: the key and the hosts' keys where a center sends by SFTP; each server itself with --sftp.
  CheckSftp(f, s, state, centers.count("S") ? centers.at("S") : std::vector<std::string>{}, askSftp);

  // The lock every run takes; the logs, which a run goes on without (warnings), unless the disk
  // is full.
  CheckStateFolder(f, where);
  CheckLogFile(f, "ERR.LOG", where.ErrorLogPath());
  if (!s.operationLog.Ok()) f.Warning("[PATH] OPERATION_LOG: " + s.operationLog.error);
  CheckLogFile(f, "operation log", s.operationLog.value);

  if (found) CheckSettingsFileMode(f, path, read);

  f.Print();
  return f.Errors() == 0 ? kExitOk : kExitFailed;
}

const Registration kRegistration{{
    "check-config",
    "[--smtp] [--sftp]",
    "reads EDI.ini and connects as start-up does, shows what it found and checks what a run needs",
    CheckConfig,
    "  --smtp  also connect to the mail server of [MAPI] and log in (nothing is sent)\n"
    "  --sftp  also connect to the SFTP server of every center of send method S, check its host\n"
    "          key against [SFTP] KnownHosts, log in and list the folder (nothing is sent)\n"
    "\n"
    "Shows where EDI.ini, ERR.LOG, the operation log and the run lock are and the values read\n"
    "(never the password), then one line per check, marked OK, warning or error: EDI.ini is\n"
    "Shift-JIS (not UTF-8) and, when it holds a password, not readable by every user; the\n"
    "database connects and holds the tables (an SQLite file that is not there is reported, not\n"
    "created); the center list; every folder of [PATH] is there, writable, not writable by every\n"
    "user, and ends with \"/\" where file names are joined to it; the run lock can be taken in\n"
    "the state folder; the extraction program and z_tcp can be run (and not changed by every\n"
    "user); a sender and a mail server are set where a center mails or [ALERT] MailTo is set;\n"
    "the private key (readable by its owner only), the known_hosts file and the sftp:// URL where\n"
    "a center sends by SFTP; the logs can be written (a full disk is an error).\n"
    "Nothing is created or changed.\n"
    "exit status: 0 when no check found an error (warnings allowed), 1 otherwise, 2 wrong usage\n",
}};

}  // namespace
}  // namespace edi::cli
