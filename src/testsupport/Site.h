#pragma once
// A site for a test, laid out in a temporary folder: one machine's base folder with the folders of
// [PATH], EDI.ini (Shift-JIS, CR LF, with the database's log-in section), the database (SQLite or
// PostgreSQL through TestDatabase, with or without the demo data), the stand-ins of the outside
// programs installed where EDI.ini points, and a mail server on loopback when the test wants one.
// Another machine of the same site is a Site of its own on the first one's database.
//
// The base folder d (Folder()) holds:
//   EDI.ini                         written by WriteSettings or WriteSettingsText
//   in/ out/ old/ pr/ mgst/ qtx/    EDIINFIL, EDIOUTFIL, OLD_FILE, PRPATH, MGSTPATH, QTX100_PATH
//   bin/extract_sim(.ini)           the extraction program (MGCMDLINEKS), writing into out/; bin/
//                                   is also the program folder of an in-process run (its ERR.LOG)
//   QTX/100BTCP/z_tcp(.ini)         the TCP transfer package (QTX_PACKAGE_PATH): it takes
//                                   qtx-send/C01SEND.CII and delivers into partner/
//   save/                           where the demo's centers of method W save
//   mail/                           the messages the mail server received
// With the demo data, the demo's send paths (/tmp/edi-demo/...) point into d.
//
// The built edi runs on the site with Environment() (testsupport/Program.h).
#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Settings.h"
#include "testsupport/Program.h"
#include "testsupport/SmtpSink.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestDatabase.h"

namespace edi::app {
struct AppState;
}

namespace edi::test {

// [Setting0] as the desktop program's screens need it: colours and fonts.
extern const char* const kScreenSettings;

// What a site's EDI.ini says besides its folders; the defaults are the demo's.
struct SiteSettings {
  // The port of [MAPI] SmtpUrl; none: the site's mail server once started, else 1 (nobody listens).
  std::optional<int> smtpPort;
  std::string extractionCommand;                        // MGCMDLINEKS; empty: the installed extract_sim
  std::string extractionSettings;                       // further lines of extract_sim's own settings
  std::string mailLogin = "ProfileName=\nPassword=\n";  // the [MAPI] log-in lines
  bool pathSection = true;                              // false: no [PATH] at all
  std::string k407365 = "MINIMAIZE=0\nDEMOMODE=0\n";    // the [K407365] lines
  // The [Setting0] lines: colours only (the screens need fonts as well: kScreenSettings).
  std::string setting0 =
      "LabelBackColor=0\nLabelForeColor=0\nTextBackColor=0\nTextFocusColor=0\nTextForeColor=0\n"
      "TitleBackColor=0\nTitleForeColor=0\n";
  std::string moreSections;     // further sections at the end
  std::string packageSettings;  // further lines of z_tcp's own settings
};

// What a site's database holds: the demo's master data and format definitions, or empty tables.
enum class SiteData { kDemo, kEmpty };

// One history row, each column as text ("" for null).
using HistoryRow = std::map<std::string, std::string>;

class Site {
 public:
  // The folders alone, without a database.
  Site();
  // The folders and a fresh database on the backend; machineName is EDI_MACHINE_NAME of the site's
  // runs (empty: the test machine's own).
  explicit Site(Backend backend, SiteData data = SiteData::kDemo, std::string machineName = "");
  // Another machine of other's site: folders of its own, other's database.
  Site(const Site& other, const std::string& machineName);
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;
  ~Site();

  // The base folder (it holds EDI.ini), without and with a trailing "/".
  std::string Base() const { return dir_.path().string(); }
  std::string Folder() const { return dir_.Folder(); }
  // A path below the base folder.
  std::string File(const std::string& relative) const { return dir_.File(relative); }
  std::string SettingsPath() const { return File("EDI.ini"); }
  const std::string& MachineName() const { return machineName_; }

  TestDatabase& Database() const { return *database_; }
  db::DbConnection& Db() const { return database_->Db(); }
  // The history rows of a serial, by branch.
  std::vector<HistoryRow> History(std::int32_t serial) const;
  // The run row of a run of the center that ended 0000 (started 2025/06/02 07:00:01).
  void AddEndedRun(std::int32_t serial, const std::string& center) const;
  // From now on the database refuses every new history row of that 処理種別, with the words
  // "refused by the test".
  void RefuseHistoryRows(const std::string& processKind) const;

  // EDI.ini of the site, with the database's log-in section, and both stand-ins installed with
  // their settings.
  void WriteSettings(const SiteSettings& settings = {});
  // EDI.ini as given (UTF-8 text, "\n" ending a line), nothing added.
  void WriteSettingsText(const std::string& utf8) const;
  // Each change "KEY=value" replaces the first line of EDI.ini that sets KEY (the test fails when
  // there is none).
  void ChangeSettings(const std::vector<std::string>& changes) const;

  // The stand-in of the extraction program in bin/, with the site's settings and the lines given
  // (a later line wins); its path.
  std::string InstallExtraction(const std::string& more = "") const;
  // The stand-in of the TCP transfer package in QTX/100BTCP/, likewise.
  std::string InstallTransferPackage(const std::string& more = "") const;
  // Lines of extract_sim's settings that hold it for the milliseconds before it does anything,
  // after it wrote its process ID (and its helper's, see HELPER=1) into the site's pids.txt.
  std::string HeldExtraction(int milliseconds) const;
  // The process IDs of the held extraction program and its helper (0 without one), once it has
  // written them; {0, 0} with a test failure when it has not within 30 seconds.
  std::pair<pid_t, pid_t> HeldExtractionProgram() const;

  // Starts the mail server on loopback (its messages in mail/); WriteSettings points [MAPI]
  // SmtpUrl at it from now on.
  SmtpSink& StartMailServer(const std::vector<std::string>& extraArgs = {});

  // The folders of [PATH] as a run of this machine has them.
  app::PathSettings Paths() const;

  // The environment of the built edi on this machine: EDI_BASE, and EDI_MACHINE_NAME when named.
  ProgramEnvironment Environment() const;
  // An in-process run's state for this machine: the connection, the folders of [PATH] and the
  // program folder bin/ (the settings otherwise as the test sets them).
  void Configure(app::AppState& state) const;

 private:
  void MakeFolders() const;

  TempDir dir_;
  SiteData data_ = SiteData::kEmpty;
  std::string machineName_;
  std::shared_ptr<TestDatabase> database_;
  std::unique_ptr<SmtpSink> mail_;
};

}  // namespace edi::test
