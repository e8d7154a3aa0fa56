// The `edi check-config` command, run as the operator runs it, against a real database and real
// folders: the values shown (never a password), and one line per check, each OK, warning or
// error, without anything being created.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "platform/Cp932.h"
#include "testsupport/SiteTest.h"

namespace edi::test {
namespace {

namespace fs = std::filesystem;

class CheckConfig : public SiteTest {
 protected:
  void SetUp() override {
    if (!edi_.Available()) GTEST_SKIP() << "no edi program built";
    site_.InstallExtraction();
    site_.InstallTransferPackage();
  }

  // Runs the command (under `wrapper` when given); returns the exit status and the output.
  std::pair<int, std::string> Run(const std::vector<std::string>& args = {},
                                  const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> command = {"check-config"};
    command.insert(command.end(), args.begin(), args.end());
    const ProgramRun run = edi_.Under(wrapper).Run(command, site_.Environment());
    EXPECT_TRUE(run.ended);
    return {run.exitCode, run.Output()};
  }

  // EDI.ini with every folder of the site; each change replaces one line ("KEY=value") of it.
  void WriteIni(const std::vector<std::string>& changes = {}) {
    const std::string d = site_.Folder();
    std::string text =
        "[Setting0]\nLabelBackColor=0\nLabelForeColor=0\nTextBackColor=0\nTextFocusColor=0\nTextForeColor=0\n"
        "TitleBackColor=0\nTitleForeColor=0\n"
        "[K407365]\nMINIMAIZE=1\nDEMOMODE=0\n"
        "[PATH]\nQTX100_PATH=" +
        d + "qtx/\nEDIINFIL=" + d + "in/\nEDIOUTFIL=" + d + "out/\nMGSTPATH=" + d + "mgst\nOLD_FILE=" + d +
        "old/\nPRPATH=" + d + "pr\nMGCMDLINEKS=" + d +
        "bin/extract_sim\n"
        "QTX_PACKAGE_PATH=" +
        d +
        "QTX/100BTCP/\n"
        "STATE_PATH=\n"
        "OPERATION_LOG=\n"
        "[COLOR]\n通常=0\n"
        "[MAPI]\nProfileName=\nPassword=\nSmtpUrl=smtp://127.0.0.1:1\nFrom=edi@localhost\nAllowPlainAuth=\n"
        "[RETRY]\nCount=2\nWaitSeconds=60\n"
        "[ALERT]\nMailTo=\nOn=\n"
        "[ARCHIVE]\nKeepDays=\n"
        "[PERF]\nThreads=\n";
    for (const std::string& change : changes) {
      const std::string key = change.substr(0, change.find('=') + 1);
      const std::size_t at = text.find("\n" + key);
      ASSERT_NE(at, std::string::npos) << key;
      text.replace(at + 1, text.find('\n', at + 1) - at - 1, change);
    }
    site_.WriteSettingsText(text);
    site_.Database().WriteLoginSection(site_.SettingsPath());
    // It holds the database password: readable by its owner only, as at a good site.
    fs::permissions(site_.SettingsPath(), fs::perms::owner_read | fs::perms::owner_write);
  }
};

TEST_P(CheckConfig, ShowsTheSettingsButNeverThePassword) {
  WriteIni();
  const auto login = site_.Database().Login();
  auto [status, output] = Run();
  EXPECT_EQ(status, 0) << output;
  EXPECT_TRUE(output.size() > 3 && output.compare(output.size() - 4, 4, "\nOK\n") == 0) << output;
  for (const std::string& shown :
       {login.dataSource, site_.Folder() + "out/", std::string("MINIMAIZE"), site_.Folder() + "QTX/100BTCP/",
        "settings file          " + site_.File("EDI.ini"), std::string("(EDI_BASE)"),
        "ERR.LOG                " + fs::canonical(edi_.Path()).parent_path().string() + "/ERR.LOG",
        "operation log          " + site_.File("OPERATION.LOG"), std::string("OK       center list: 5 center(s)"),
        std::string("[RETRY]\n  Count                  2\n  WaitSeconds            60\n")}) {
    EXPECT_NE(output.find(shown), std::string::npos) << shown << "\n" << output;
  }
  if (!login.password.empty()) {
    EXPECT_EQ(output.find(login.password), std::string::npos) << output;
  }

  // A data source that does not exist: the message start-up ends with, and still no password.
  WriteFileBytes(site_.SettingsPath(),
                 ToSjis("[動作環境]\r\nUSERID=someone\r\nPASSWD=Pw-Hidden-8142\r\nDBSTRING=edi_no_such_dsn\r\n").bytes);
  std::tie(status, output) = Run();
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("error    接続エラー"), std::string::npos) << output;
  EXPECT_EQ(output.find("Hidden"), std::string::npos) << output;
}

// Each fault a run would meet is an error line (or a warning where no center needs the thing),
// and the exit status is 1 only for errors.
TEST_P(CheckConfig, EveryFaultARunWouldMeetIsReported) {
  const std::string d = site_.Folder();
  const struct {
    const char* name;
    std::string change;  // one line of EDI.ini
    int status;
    std::string line;  // a line of the output
  } cases[] = {
      {"a word for MINIMAIZE", "MINIMAIZE=abc", 1, "error    INIﾌｧｲﾙ読込エラー: EDI.ini [K407365] MINIMAIZE"},
      {"a folder that is not there", "OLD_FILE=" + d + "no-such/", 1,
       "error    [PATH] OLD_FILE " + d + "no-such/: no such folder"},
      {"a file for a folder", "EDIINFIL=" + d + "bin/extract_sim", 1,
       "error    [PATH] EDIINFIL " + d + "bin/extract_sim: not a folder"},
      {"an empty folder setting", "MGSTPATH=", 1, "error    [PATH] MGSTPATH is not set"},
      {"an extraction program that is not there", "MGCMDLINEKS=" + d + "bin/gone --quiet", 1,
       "error    extraction program " + d + "bin/gone: no such program"},
      {"an extraction program found in PATH", "MGCMDLINEKS=sh -c true", 0, "OK       extraction program /"},
      {"no sender while centers mail", "From=", 1,
       "error    [MAPI] From (the sender) is not set (mail centers C02, C04)"},
      {"no mail server while centers mail", "SmtpUrl=", 1, "error    [MAPI] SmtpUrl (the mail server) is not set"},
      {"a TCP package folder without z_tcp", "QTX_PACKAGE_PATH=" + d + "pr/", 1,
       "error    TCP transfer program " + d + "pr/z_tcp: no such program"},
      {"a word for a retry count", "Count=many", 1,
       "error    INIﾌｧｲﾙ読込エラー: EDI.ini [RETRY] Count: \"many\" is not a whole number from 0 to 100"},
      {"a joined folder without its \"/\"", "EDIOUTFIL=" + d + "out", 1,
       "error    [PATH] EDIOUTFIL " + d +
           "out: must end with \"/\" (file names are joined to it as written: a run "
           "would use " +
           d + "out00000001_SND_...)"},
      {"the transfer package's folder without its \"/\"", "QTX100_PATH=" + d + "qtx", 1,
       "error    [PATH] QTX100_PATH " + d + "qtx: must end with \"/\""},
      {"a state folder that cannot be made", "STATE_PATH=" + d + "bin/extract_sim/state", 1,
       "error    state folder " + d + "bin/extract_sim/state (the run lock " + d +
           "bin/extract_sim/state/edi-run.lock): " + d + "bin/extract_sim is not a folder: no run could take its lock"},
      {"an alert to be sent", "MailTo=ops@localhost, duty@localhost", 0,
       "OK       [ALERT] MailTo ops@localhost, duty@localhost (after a failed batch)"},
      {"an alert On that is no choice", "On=sometimes", 1,
       "error    INIﾌｧｲﾙ読込エラー: EDI.ini [ALERT] On: \"sometimes\" is neither failure nor always"},
      {"a word for the number of workers", "Threads=abc", 1, "error    INIﾌｧｲﾙ読込エラー: EDI.ini [PERF] Threads"},
      {"days to keep that are no number", "KeepDays=a week", 1,
       "error    INIﾌｧｲﾙ読込エラー: EDI.ini [ARCHIVE] KeepDays: \"a week\" is not a whole number from 0 to 36500"},
      {"a state folder the first run makes", "STATE_PATH=" + d + "state/edi", 0,
       "OK       state folder " + d + "state/edi (the run lock " + d +
           "state/edi/edi-run.lock): made by the first run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIni({c.change});
    auto [status, output] = Run();
    EXPECT_EQ(status, c.status) << output;
    EXPECT_NE(output.find("\n  " + c.line), std::string::npos) << output;
  }

  // Warnings: a password that every user may read, a work folder or an outside program that every
  // user may change.
  WriteIni();
  const struct {
    std::string path;
    fs::perms add;
    std::string line;
    const char* summary;
  } loose[] = {
      {site_.File("EDI.ini"), fs::perms::others_read,
       "warning  settings file " + site_.File("EDI.ini") + " holds a password and every user may read it", "1 warning"},
      {site_.File("out"), fs::perms::others_write,
       "warning  [PATH] EDIOUTFIL " + d + "out/: every user may write into it (chmod o-w)", "1 warning"},
      {site_.File("bin/extract_sim"), fs::perms::others_write,
       "warning  extraction program " + d + "bin/extract_sim: every user may change it or its folder", "1 warning"},
      {site_.File("QTX/100BTCP"), fs::perms::others_write,
       "warning  TCP transfer program " + d + "QTX/100BTCP/z_tcp: every user may change it or its folder",
       "2 warning"},  // and the folder QTX_PACKAGE_PATH itself
  };
  for (const auto& c : loose) {
    SCOPED_TRACE(c.path);
    fs::permissions(c.path, c.add, fs::perm_options::add);
    auto [status, output] = Run();
    fs::permissions(c.path, c.add, fs::perm_options::remove);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("\n  " + c.line), std::string::npos) << output;
    EXPECT_NE(output.find("\nOK (" + std::string(c.summary) + "(s))\n"), std::string::npos) << output;
  }

  // Without a mail center no sender is needed.
  site_.Database().Exec("UPDATE FL1903EDI制御マスタ SET 送受信方式 = 'W' WHERE 送受信方式 = 'M'");
  WriteIni({"From="});
  auto [status, output] = Run();
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output.find("From"), std::string::npos) << output;
  // Nor, without a TCP center, the transfer package's folders: only warnings then.
  site_.Database().Exec("UPDATE FL1903EDI制御マスタ SET 送受信方式 = 'W' WHERE 送受信方式 = 'Z'");
  WriteIni({"QTX_PACKAGE_PATH=" + d + "pr/"});
  std::tie(status, output) = Run();
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("\n  warning  TCP transfer program " + d + "pr/z_tcp: no such program\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find("\nOK (1 warning(s))\n"), std::string::npos) << output;
}

// Whether the command can be run in a mount namespace of its own (root, where the system allows
// it): there a folder can be made read-only, or a full disk mounted, for the command alone.
bool OwnMountNamespace() {
  if (geteuid() != 0) return false;
  return Program("/usr/bin/unshare").Run({"-m", "true"}).exitCode == 0;
}

// A work folder, and the base folder that holds the run lock, that cannot be written: errors.
TEST_P(CheckConfig, UnwritableFolderIsAnError) {
  WriteIni();
  const std::string out = site_.File("out"), base = site_.Base();
  const struct {
    std::string folder;
    std::string line;  // a regular expression
  } cases[] = {
      {out, "\n  error    \\[PATH\\] EDIOUTFIL " + out + "/: cannot be written \\("},
      {base, "\n  error    state folder " + base + " \\(the run lock " + base +
                 "/edi-run.lock\\): cannot be written \\(.*\\): no run could take its lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    std::vector<std::string> wrap;
    if (geteuid() == 0) {
      // Root writes through any mode: the folder is made read-only by a mount of its own.
      if (!OwnMountNamespace()) GTEST_SKIP() << "no mount namespace for a read-only folder";
      wrap = {"/usr/bin/unshare",
              "-m",
              "sh",
              "-c",
              "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"",
              "sh",
              c.folder};
    } else {
      fs::permissions(c.folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    auto [status, output] = Run({}, wrap);
    fs::permissions(c.folder, fs::perms::owner_all);
    EXPECT_EQ(status, 1) << output;
    EXPECT_TRUE(std::regex_search(output, std::regex(c.line))) << output;
  }
}

// The operational log on a full disk: an error (the run's other files would fail there too).
TEST_P(CheckConfig, ALogOnAFullDiskIsAnError) {
  if (!OwnMountNamespace()) GTEST_SKIP() << "a full disk is mounted in a mount namespace of root's";
  const std::string logs = site_.File("logs");
  fs::create_directories(logs);
  WriteIni({"OPERATION_LOG=" + logs + "/OPERATION.LOG"});
  auto [status, output] = Run(
      {}, {"/usr/bin/unshare", "-m", "sh", "-c",
           "mount -t tmpfs -o size=64k tmpfs \"$1\" && cat /dev/zero > \"$1/fill\" 2>/dev/null; shift && exec \"$@\"",
           "sh", logs});
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("\n  error    operation log " + logs + "/OPERATION.LOG: the disk is full ("), std::string::npos)
      << output;
}

TEST_P(CheckConfig, MailServerIsAskedOnlyWithSmtp) {
  SmtpSink open(site_.File("mail-open"));
  SmtpSink refusing(site_.File("mail-refusing"), {"--refuse-login"});
  WriteIni({"SmtpUrl=" + open.Url()});
  auto [status, output] = Run({"--smtp"});
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("\n  OK       mail server " + open.Url() + " answers\n"), std::string::npos) << output;
  EXPECT_TRUE(open.Messages().empty());

  const std::string secret = "Mail-Pw-7713";
  WriteIni({"SmtpUrl=" + refusing.Url(), "ProfileName=someone", "Password=" + secret});
  std::tie(status, output) = Run();
  EXPECT_EQ(status, 0) << output;  // not asked
  std::tie(status, output) = Run({"--smtp"});
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("\n  error    mail server: "), std::string::npos) << output;
  EXPECT_EQ(output.find(secret), std::string::npos) << output;
  // The check keeps the rule of a send: a password goes only over TLS, so this server (no TLS)
  // never sees it; with AllowPlainAuth=1 it does, and its refusal is what is reported.
  EXPECT_EQ(output.find("Login denied"), std::string::npos) << output;
  WriteIni({"SmtpUrl=" + refusing.Url(), "ProfileName=someone", "Password=" + secret, "AllowPlainAuth=1"});
  std::tie(status, output) = Run({"--smtp"});
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("Login denied"), std::string::npos) << output;
  EXPECT_EQ(output.find(secret), std::string::npos) << output;
}

EDI_SITE_TEST_BACKENDS(CheckConfig);

// A mistyped SQLite file: an error, and no empty database made in its place.
TEST(CheckConfigSqlite, MistypedDatabaseFileIsAnErrorAndNotCreated) {
  const Program edi = Program::Edi();
  TempDir dir;
  const std::string typo = dir.File("edi-typo.db");
  WriteFileBytes(dir.File("odbc.ini"), "[edi_typo]\nDriver=SQLite3\nDatabase=" + typo + "\n");
  WriteSjisFile(dir.File("EDI.ini"), "[動作環境]\nUSERID=\nPASSWD=\nDBSTRING=edi_typo\n");
  const ProgramEnvironment environment = {{"EDI_BASE", dir.path().string()}, {"ODBCINI", dir.File("odbc.ini")}};
  const ProgramRun check = edi.Run({"check-config"}, environment);
  const std::string output = check.Output();
  EXPECT_EQ(check.exitCode, 1) << output;
  EXPECT_NE(output.find("\n  error    database: the SQLite file " + typo + " of data source edi_typo does not exist"),
            std::string::npos)
      << output;
  EXPECT_FALSE(fs::exists(typo));

  // Nor does any other command create it: each ends with 接続エラー and the file named.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"run", "--all"}, std::vector<std::string>{"history"},
        std::vector<std::string>{"resend", "1"}}) {
    SCOPED_TRACE(command.front());
    const ProgramRun ran = edi.Run(command, environment);
    const std::string said = ran.Output();
    EXPECT_EQ(ran.exitCode, 3) << said;
    EXPECT_NE(said.find("接続エラー: cannot connect to data source 'edi_typo': the SQLite file " + typo +
                        " of data source edi_typo does not exist"),
              std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(typo));
  }
}

// An EDI.ini saved as UTF-8 is named as such, by check-config and by a run, instead of failing
// later for a data source name that its Japanese section seemed not to give.
TEST(CheckConfigSettingsFile, ASettingsFileInUtf8IsNamed) {
  const Program edi = Program::Edi();
  if (!edi.Available()) GTEST_SKIP() << "no edi program built";
  TempDir dir;
  WriteFileBytes(dir.File("EDI.ini"), "[動作環境]\r\nUSERID=\r\nPASSWD=\r\nDBSTRING=EDI_DEMO\r\n[COLOR]\r\n通常=0\r\n");
  const std::string said = "INIﾌｧｲﾙ読込エラー: EDI.ini " + dir.File("EDI.ini") + " is saved as UTF-8";
  const ProgramEnvironment environment = {{"EDI_BASE", dir.path().string()}};
  const ProgramRun check = edi.Run({"check-config"}, environment);
  EXPECT_EQ(check.exitCode, 1) << check.out;
  EXPECT_NE(check.out.find("\n  error    " + said), std::string::npos) << check.out;
  const ProgramRun run = edi.Run({"run", "--all"}, environment);
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("no data source name"), std::string::npos) << run.err;
}

// A settings file that is no regular file is not read, not even opened (a pipe would wait for a
// writer for ever): the command ends at once with the message start-up would end with, and the
// file is left as it was.
TEST(CheckConfigSettingsFile, AnythingButARegularFileReadsAsEmpty) {
  const Program edi = Program::Edi();
  if (!edi.Available()) GTEST_SKIP() << "no edi program built";
  enum class Kind { Pipe, LinkToPipe, Folder, LinkToZeroDevice, Device, Missing };
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {{"Pipe", Kind::Pipe},     {"LinkToPipe", Kind::LinkToPipe},
               {"Folder", Kind::Folder}, {"LinkToZeroDevice", Kind::LinkToZeroDevice},
               {"Device", Kind::Device}, {"Missing", Kind::Missing}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    const std::string ini = base.File("EDI.ini");
    switch (c.kind) {
      case Kind::Pipe: ASSERT_EQ(mkfifo(ini.c_str(), 0644), 0); break;
      case Kind::LinkToPipe:
        ASSERT_EQ(mkfifo(base.File("pipe").c_str(), 0644), 0);
        std::filesystem::create_symlink(base.File("pipe"), ini);
        break;
      case Kind::Folder: std::filesystem::create_directory(ini); break;
      case Kind::LinkToZeroDevice: std::filesystem::create_symlink("/dev/zero", ini); break;
      case Kind::Device:
        if (mknod(ini.c_str(), S_IFCHR | 0644, makedev(1, 5)) != 0) continue;  // needs root
        break;
      case Kind::Missing: break;
    }
    auto before = FolderState(base.path().string());
    const ProgramRun run = edi.Run({"check-config"}, {{"EDI_BASE", base.path().string()}}, std::chrono::seconds(20));
    ASSERT_TRUE(run.ended) << "check-config did not end";
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string said = run.out + run.err;
    EXPECT_TRUE(said.find("接続エラー") != std::string::npos || said.find("INIﾌｧｲﾙ読込エラー") != std::string::npos)
        << said;
    EXPECT_LE(said.size(), 4096u);
    EXPECT_EQ(FolderState(base.path().string()), before);
  }
}

}  // namespace
}  // namespace edi::test
