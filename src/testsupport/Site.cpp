// A site for a test in a temporary folder: folders, EDI.ini, database, stand-ins, mail server.
#include "testsupport/Site.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/AppState.h"
#include "platform/Cp932.h"

namespace edi::test {

namespace fs = std::filesystem;

const char* const kScreenSettings =
    "FormBackColor=-2147483633\nLabelBackColor=-2147483633\nLabelFontBold=False\nLabelFontItalic=False\n"
    "LabelFontName=ＭＳ ゴシック\nLabelFontSize=12\nLabelFontStrikethru=False\nLabelFontUnderline=False\n"
    "LabelForeColor=0\nTextBackColor=16777215\nTextFocusColor=12648447\nTextFontBold=False\nTextFontItalic=False\n"
    "TextFontName=ＭＳ ゴシック\nTextFontSize=12\nTextFontStrikethru=False\nTextFontUnderline=False\n"
    "TextForeColor=0\nTitleBackColor=8421376\nTitleFontBold=True\nTitleFontItalic=False\n"
    "TitleFontName=ＭＳ ゴシック\nTitleFontSize=12\nTitleFontStrikethru=False\nTitleFontUnderline=False\n"
    "TitleForeColor=16777215\n";

namespace {

// The built stand-in of that name.
std::string SimulatorPath(const std::string& name) {
  // An unset or empty variable falls back to "build", which is relative: the tests then have to
  // run in the folder that holds it.
  const char* build = std::getenv("EDI_BUILD_DIR");
  return std::string(build && *build ? build : "build") + "/sim/" + name;
}

// Copies the stand-in into the folder (in place of an earlier copy, which may still be running)
// and writes its settings file beside it; its path.
std::string InstallSimulator(const std::string& name, const std::string& folder, const std::string& settings) {
  fs::create_directories(folder);
  const std::string target = folder + "/" + name;
  fs::copy_file(SimulatorPath(name), target + ".new", fs::copy_options::overwrite_existing);
  // The rename puts a new file under the name in one step. Writing into a program that is still
  // running fails on Linux ("text file busy"); this way the running process keeps its old file.
  fs::rename(target + ".new", target);
  WriteFileBytes(folder + "/" + name + ".ini", settings);
  return target;
}

}  // namespace

// database_ stays null here, so Database(), Db() and the methods that go through them must not be
// called on such a site.
Site::Site() { MakeFolders(); }

Site::Site(Backend backend, SiteData data, std::string machineName)
    : data_(data), machineName_(std::move(machineName)) {
  MakeFolders();
  database_ = TestDatabase::Create(backend);
  if (data_ == SiteData::kDemo) {
    // In the statement below, substr from position 15 drops the 14 characters of /tmp/edi-demo/,
    // and Folder() brings its own trailing slash: /tmp/edi-demo/partner/a becomes d/partner/a for
    // a base folder d.
    database_->LoadDemoData();
    // The demo's send paths point into this site's folder.
    database_->Db().ExecuteSql(
        "UPDATE FL1903EDI制御マスタ SET QTX送信ファイルパス = ? || substr(QTX送信ファイルパス, 15)"
        " WHERE QTX送信ファイルパス LIKE '/tmp/edi-demo/%'",
        {Folder()});
  }
}

// Loads nothing, so the shared tables stay as they are, and demo send paths in them keep pointing
// into the folder of the site that loaded them. data_ is copied because InstallExtraction decides
// by it whether to write SAMPLES. The database lives until the last Site holding it goes.
Site::Site(const Site& other, const std::string& machineName)
    : data_(other.data_), machineName_(machineName), database_(other.database_) {
  MakeFolders();
}

Site::~Site() = default;

// qtx and QTX are two different folders, which takes a file system that tells upper from lower
// case. Folders already there are left alone.
void Site::MakeFolders() const {
  for (const char* f :
       {"in", "out", "old", "pr", "mgst", "bin", "qtx", "qtx/STS", "QTX/100BTCP", "qtx-send", "save", "partner"}) {
    fs::create_directories(File(f));
  }
}

std::vector<HistoryRow> Site::History(std::int32_t serial) const {
  std::vector<HistoryRow> rows;
  db::ResultSet rs =
      Db().OpenReadOnly("SELECT * FROM FL1102処理履歴ファイル WHERE 通番 = ? ORDER BY 枝番", {std::int64_t{serial}});
  for (; !rs.AtEnd(); rs.MoveNext()) {
    HistoryRow row;
    for (const std::string& c : rs.Columns()) row[c] = rs.Get(c).value_or("");
    rows.push_back(row);
  }
  return rows;
}

// Inserts the single row with 枝番 0 by plain SQL, without going through db::History. The center
// goes between the quotes as it stands, so it has to be free of quotes.
void Site::AddEndedRun(std::int32_t serial, const std::string& center) const {
  database_->Exec(
      "INSERT INTO FL1102処理履歴ファイル (通番, 枝番, 送受信種別, 相手先種別, 処理種別, 処理開始日付, 処理開始時刻,"
      " センターコード, 終了コード, 詳細コード, ファイル名) VALUES (" +
      std::to_string(serial) + ", 0, 'S', '1', '02', '2025/06/02', '07:00:01', '" + center + "', '0000', ' ', ' ')");
}

// A trigger raises an error before the insert, so the code under test meets the refusal as a
// failing statement; rows of other kinds and updates of existing rows still go through. It sits in
// the database, so it also holds for other Sites sharing it. The kind becomes part of the
// trigger's name (refuse_02 for "02"), so it must fit into an SQL name and be given only once per
// database.
void Site::RefuseHistoryRows(const std::string& processKind) const {
  if (database_->backend() == Backend::Sqlite) {
    Db().ExecuteSql("CREATE TRIGGER refuse_" + processKind +
                    " BEFORE INSERT ON FL1102処理履歴ファイル WHEN NEW.処理種別 = '" + processKind +
                    "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  } else {
    // PostgreSQL triggers call a function. One function serves every kind, as the kind is tested
    // in the trigger's WHEN; OR REPLACE lets a call for a second kind find it already there.
    Db().ExecuteSql(
        "CREATE OR REPLACE FUNCTION refuse_row() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused by the test'; "
        "END $$ LANGUAGE plpgsql");
    Db().ExecuteSql("CREATE TRIGGER refuse_" + processKind +
                    " BEFORE INSERT ON FL1102処理履歴ファイル FOR EACH ROW WHEN (NEW.処理種別 = '" + processKind +
                    "') EXECUTE FUNCTION refuse_row()");
  }
}

void Site::WriteSettings(const SiteSettings& s) {
  const std::string d = Folder();
  const std::string command = s.extractionCommand.empty() ? d + "bin/extract_sim" : s.extractionCommand;
  const std::string path = "[PATH]\nQTX100_PATH=" + d + "qtx/\nEDIINFIL=" + d + "in/\nEDIOUTFIL=" + d +
                           "out/\nMGSTPATH=" + d + "mgst\nOLD_FILE=" + d + "old/\nPRPATH=" + d +
                           "pr\nMGCMDLINEKS=" + command + "\nQTX_PACKAGE_PATH=" + d + "QTX/100BTCP/\n";
  const int smtpPort = s.smtpPort.value_or(mail_ ? mail_->port() : 1);
  // The pieces are joined without separators, so setting0, k407365 and mailLogin have to end in
  // "\n" when not empty; otherwise the next section header would land on their last line.
  WriteSettingsText("[Setting0]\n" + s.setting0 + "[K407365]\n" + s.k407365 + (s.pathSection ? path : std::string()) +
                    "[COLOR]\n通常=0\nエラー=255\n処理済=16711680\n処理中=32768\n"
                    "[JKBN_K_S]\n0100\n\\\n"
                    "[MAPI]\n" +
                    s.mailLogin + "SmtpUrl=smtp://127.0.0.1:" + std::to_string(smtpPort) +
                    "\nFrom=edi@localhost\n"
                    "[MAIL]\nMAIL-TEXT=EDIデータを送付します\n" +
                    s.moreSections);
  // Has to follow WriteSettingsText, because the log-in section goes into the file just written.
  if (database_) database_->WriteLoginSection(SettingsPath());
  InstallExtraction(s.extractionSettings);
  InstallTransferPackage(s.packageSettings);
}

void Site::WriteSettingsText(const std::string& utf8) const { WriteSjisFile(SettingsPath(), utf8); }

void Site::ChangeSettings(const std::vector<std::string>& changes) const {
  // Keys and values as the file holds them: Shift-JIS, CR LF.
  std::string text = "\n" + ReadFileBytes(SettingsPath());
  for (const std::string& change : changes) {
    // The "=" stays part of the key, so a change of From= cannot hit a line that sets From2=.
    const std::string key = ToSjis(change.substr(0, change.find('=') + 1)).bytes;
    // Searching with the line break in front finds a key only at the start of a line; the break
    // put before the whole text lets the first line match too. Sections are not looked at, so of
    // two sections with the same key the earlier one is changed.
    std::size_t at = text.find("\n" + key);
    if (at == std::string::npos) {
      ADD_FAILURE() << "EDI.ini sets no " << change.substr(0, change.find('='));
      continue;
    }
    ++at;
    // Stops before the CR, so the line keeps its CR LF; a last line without one is replaced up to
    // the end of the text.
    const std::size_t end = text.find('\r', at);
    text.replace(at, end == std::string::npos ? std::string::npos : end - at, ToSjis(change).bytes);
  }
  WriteFileBytes(SettingsPath(), text.substr(1));
}

// Program and settings file are both replaced, so lines given in an earlier call are gone unless
// given again. Only a site with the demo data gets a SAMPLES line.
std::string Site::InstallExtraction(const std::string& more) const {
  const std::string samples = data_ == SiteData::kDemo ? "SAMPLES=" + DemoLocalPath("") + "\n" : "";
  return InstallSimulator("extract_sim", File("bin"), "EDI_OUT=" + Folder() + "out/\n" + samples + more);
}

std::string Site::InstallTransferPackage(const std::string& more) const {
  const std::string d = Folder();
  return InstallSimulator(
      "z_tcp", File("QTX/100BTCP"),
      "QTX100_PATH=" + d + "qtx/\nSEND_FILE=" + d + "qtx-send/C01SEND.CII\nDELIVER_TO=" + d + "partner/\n" + more);
}

std::string Site::HeldExtraction(int milliseconds) const {
  return "SLEEP_MS=" + std::to_string(milliseconds) + "\nPID_FILE=" + File("pids.txt") + "\n";
}

// Looks every 20 ms, at most 1500 times, which makes the 30 seconds. Both numbers have to be
// readable, so a look at a file that holds only the first one just leads to another round.
std::pair<pid_t, pid_t> Site::HeldExtractionProgram() const {
  for (int i = 0; i < 1500; ++i) {
    std::istringstream in(ReadFileBytes(File("pids.txt")));
    pid_t program = 0, helper = 0;
    if (in >> program >> helper && program > 0) return {program, helper};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "the extraction program of " << Base() << " did not start";
  return {0, 0};
}

// A second call starts the new server before it ends the earlier one, and a reference to the
// earlier one is then no longer valid. An EDI.ini already written keeps its old port until
// WriteSettings is called again.
SmtpSink& Site::StartMailServer(const std::vector<std::string>& extraArgs) {
  mail_ = std::make_unique<SmtpSink>(File("mail"), extraArgs);
  return *mail_;
}

ProgramEnvironment Site::Environment() const {
  ProgramEnvironment environment{{"EDI_BASE", Base()}};
  if (!machineName_.empty()) environment["EDI_MACHINE_NAME"] = machineName_;
  return environment;
}

// Has to agree with the [PATH] section in WriteSettings: the built edi takes its folders from the
// file, an in-process run from here. In both places mgst goes without a trailing slash and the
// other folders listed here with one.
app::PathSettings Site::Paths() const {
  app::PathSettings paths;
  paths.inFolder = Folder() + "in/";
  paths.outFolder = Folder() + "out/";
  paths.oldFileFolder = Folder() + "old/";
  paths.mgstPath = File("mgst");
  paths.qtxPath = Folder() + "qtx/";
  paths.qtxPackagePath = Folder() + "QTX/100BTCP/";
  return paths;
}

// Without a database, state.db is left as it was. prPath is set separately because Paths() does
// not carry it.
void Site::Configure(app::AppState& state) const {
  if (database_) state.db = database_->OpenConnection();
  state.where.baseFolder = Base();
  state.where.exeFolder = File("bin");
  state.config.paths = Paths();
  state.config.extraction.value.prPath = File("pr");
}

}  // namespace edi::test
