// The settings file: number rules, Shift-JIS names, buffer cuts, the base folder, every group.
#include "app/Settings.h"

#include "app/Locations.h"
#include "base/Numbers.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/Cp932.h"
#include "testsupport/Program.h"
#include "testsupport/TempDir.h"

namespace edi::app {
namespace {

// Literals in this source are UTF-8 while the reader expects Shift-JIS, so Japanese section names,
// keys and values pass through here before they are written. Deliberately broken bytes are
// appended outside this call.
std::string Sjis(const std::string& utf8) { return ToSjis(utf8).bytes; }

// Without EDI_TEST_DATA the path is relative, so the tests then depend on the folder they are
// started from.
std::string FixtureBytes() {
  const char* data = std::getenv("EDI_TEST_DATA");
  return test::ReadFileBytes(std::string(data ? data : "tests/data") + "/settings/EDI.ini");
}

// Replaces the first occurrence of `from` in the Shift-JIS text; the test fails when absent.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // A gtest ASSERT needs a void function, so this one uses EXPECT and goes on. The guard below is
  // therefore needed: std::string::replace at npos would throw. When the text is absent it comes
  // back unchanged.
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A base folder of its own, named by EDI_BASE while the test runs.
class SettingsFolder : public ::testing::Test {
 protected:
  void WriteIni(const std::string& bytes) { test::WriteFileBytes(IniPath(), bytes); }
  std::string IniPath() const { return dir_.File("EDI.ini"); }

  test::TempDir dir_;
  // Must stay below dir_, whose path it takes: members are built in the order of declaration and
  // destroyed in reverse, so the variable is given up before the folder is.
  test::ScopedVariable base_{"EDI_BASE", dir_.path().string()};
};

// Strict reading takes the whole text or throws. Blanks and tabs may surround the number but not
// split it, and D serves as an exponent letter like E. "&H" values are signed 32-bit: &h8000000F
// is 2147483663, less 4294967296 gives -2147483633. Nine hex digits fail, and so does 1e999, which
// would otherwise become infinity.
TEST(SettingsConversions, StrictNumbers) {
  const struct {
    const char* text;
    std::optional<double> value;  // nullopt: fails
  } doubles[] = {
      {"12.5", 12.5},
      {" 7 ", 7},
      {"\t-3\t", -3},
      {"+4", 4},
      {"1e3", 1000},
      {"1D3", 1000},
      {"2.5E-1", 0.25},
      {".5", 0.5},
      {"5.", 5},
      {"-2147483633", -2147483633},
      {"&HFF", 255},
      {"&h8000000F", -2147483633},
      {"&H00FFFFFF", 16777215},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"1 2", std::nullopt},
      {"1,000", std::nullopt},
      {"1e", std::nullopt},
      {"e3", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x10", std::nullopt},
      {"1e999", std::nullopt},
      {"&H", std::nullopt},
      {"&H123456789", std::nullopt},
      {"&HFG", std::nullopt},
      {"１２", std::nullopt},
  };
  for (const auto& c : doubles) {
    // The optional itself is tested, not the number in it, so a row expecting 0 would still count
    // as a value and not as a failure.
    if (c.value) {
      EXPECT_EQ(StrictDouble(c.text), *c.value) << c.text;
    } else {
      EXPECT_THROW(StrictDouble(c.text), NumberError) << c.text;
    }
  }

  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The range is judged after
  // rounding, so -32768.5 becomes -32768 and passes, while 32767.5 becomes 32768 and fails. &HFFFF
  // is 65535 here, not -1, and so is out of range.
  const struct {
    const char* text;
    std::optional<int> value;
  } ints[] = {
      {"2.5", 2},
      {"3.5", 4},
      {"-2.5", -2},
      {"0.5", 0},
      {"1.5", 2},
      {"2.6", 3},
      {"-32768", -32768},
      {"32767", 32767},
      {"-32768.5", -32768},
      {" 1 ", 1},
      {"1e3", 1000},
      {"&HFF", 255},
      {"32768", std::nullopt},
      {"-32769", std::nullopt},
      {"32767.5", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"&HFFFF", std::nullopt},
  };
  for (const auto& c : ints) {
    if (c.value) {
      EXPECT_EQ(StrictInt16(c.text), *c.value) << c.text;
    } else {
      EXPECT_THROW(StrictInt16(c.text), NumberError) << c.text;
    }
  }
}

// Lenient reading never fails on these texts: it drops blanks, takes the longest leading number
// and ignores the rest. "1 2" is 12, "1 e 3" is 1000, and "1e" is 1 because an exponent without
// digits does not count. Text with no leading number gives 0.
TEST(SettingsConversions, LenientNumbers) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"12abc", 12},   {"1 2", 12},     {"", 0},      {"abc", 0},
      {" 255 ", 255},  {"-3.5x", -3.5}, {"- 5", -5},  {"1e3", 1000},
      {"1 e 3", 1000}, {"1e", 1},       {"1ex", 1},   {"1.2.3", 1.2},
      {"&HFF", 255},   {"&HFFzz", 255}, {"&H", 0},    {"16777215", 16777215},
      {"1e999", 0},    {"\t\n7", 7},    {"+.5", 0.5},
  };
  for (const auto& c : cases) {
    double v = LenientNumber(c.text);
    EXPECT_EQ(v, c.value) << c.text;
    // 1e999 is the row this is for: a value too large for a double has to become 0, not infinity.
    EXPECT_TRUE(std::isfinite(v)) << c.text;
  }
}

TEST_F(SettingsFolder, ReadsShiftJisNamesAndConvertsValues) {
  // The last value is added as raw bytes because it must not be valid text: 0x81 opens a two-byte
  // character and 0x20 cannot be its second byte.
  WriteIni(Sjis("[動作環境]\r\nUSERID=  担当 者  \r\n[COLOR]\r\n通常=255\r\n") + "[S]\r\nHALF=ab" + Sjis("通常通常") +
           "\r\nBAD=x\x81\x20y\r\n");
  const SettingsFile file = SettingsFile::Load(IniPath());
  // Keys are found whatever their case, "userid" matching USERID. Blanks around the value go, the
  // one inside it stays.
  EXPECT_EQ(file.Text("動作環境", "userid", 64), "担当 者");
  EXPECT_EQ(file.Text("COLOR", "通常", 64), "255");
  // A missing key, section or file gives empty text, not an error, so callers cannot tell these
  // three apart by the value.
  EXPECT_EQ(file.Text("COLOR", "エラー", 64), "");
  EXPECT_EQ(file.Text("NONE", "通常", 64), "");
  EXPECT_EQ(SettingsFile::Load(dir_.File("missing.ini")).Text("COLOR", "通常", 64), "");
  // "ab" and 8 bytes of kanji cut at 5 bytes: "ab", one character and a lone first byte.
  EXPECT_EQ(file.Text("S", "HALF", 6), "ab通");
  // The size leaves one byte unused, so 7 keeps 6 bytes: "ab" and two characters of two bytes. The
  // cut falls between characters and nothing is dropped.
  EXPECT_EQ(file.Text("S", "HALF", 7), "ab通常");
  // Written as try and catch, not EXPECT_THROW, because the message is examined too: it has to
  // name the key but must not repeat the value.
  try {
    file.Text("S", "BAD", 64);
    ADD_FAILURE() << "bytes that are not Shift-JIS were accepted";
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("BAD"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("x\x81"), std::string::npos) << "the value was repeated";
  }
}

TEST_F(SettingsFolder, ReadsTheCodeSection) {
  WriteIni(FixtureBytes());
  const SettingsFile file = SettingsFile::Load(IniPath());
  EXPECT_EQ(file.Section("JKBN_K_S", 225), (std::vector<std::string>{"A01", "B02"}));
  // Section gives whole lines, key and equals sign included, already converted to UTF-8. A section
  // without equals signs, such as the code list above, can therefore be read the same way.
  EXPECT_EQ(file.Section("COLOR", 225).front(), "通常=0");
  EXPECT_TRUE(SettingsFile::Load(dir_.File("missing.ini")).Section("JKBN_K_S", 225).empty());
  // The same list must come out through ReadSettings, where it is fetched with Get().
  EXPECT_EQ(ReadSettings(IniPath(), "/base").infoCodeSection.Get(), (std::vector<std::string>{"A01", "B02"}));
}

// The program name and two folders above it are taken off: /D/EDI/PGM/TOOL/prog loses prog, TOOL
// and PGM and leaves /D/EDI. With fewer than two folders to take off, the function throws.
TEST(SettingsLocation, BaseFolderIsTwoLevelsAboveTheProgramFolder) {
  const struct {
    const char* exe;
    const char* base;  // nullptr: no base folder
  } cases[] = {
      {"/D/EDI/PGM/TOOL/prog", "/D/EDI"},
      {"/A/B/C/prog", "/A"},
      {"/A/B/prog", ""},  // the root folder, as C:\A\B gives C:
      {"rel/A/B/prog", "rel"},
      {"/A/prog", nullptr},
      {"/prog", nullptr},
      {"prog", nullptr},
      {"A/prog", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    // The pointer is tested, not the text: an empty string is a valid answer meaning the root
    // folder, while nullptr stands for a throw.
    if (c.base) {
      EXPECT_EQ(BaseFolderOf(c.exe), c.base) << c.exe;
    } else {
      EXPECT_THROW(BaseFolderOf(c.exe), SettingsError) << c.exe;
    }
  }
}

TEST_F(SettingsFolder, EnvironmentNamesTheBaseFolder) {
  EXPECT_EQ(FindBaseFolder(), dir_.path().string());
  // The same folder with a slash at the end must give the same answer, since paths are later built
  // by adding "/" and a name.
  setenv("EDI_BASE", (dir_.path().string() + "/").c_str(), 1);
  EXPECT_EQ(FindBaseFolder(), dir_.path().string());
  EXPECT_EQ(FindLocations().foundBy, "EDI_BASE");
}

// The lookup order, each step with real folders: a program two folders below a site folder, a
// user configuration folder and a system folder, each with or without its EDI.ini.
TEST(SettingsLookup, EachPlaceInTurn) {
  test::TempDir root;
  // user lies in the "edi" folder under xdg, because the lookup is handed the parent folder and
  // adds "edi" itself.
  const std::string site = root.File("site"), user = root.File("xdg/edi"), home = root.File("home"),
                    system = root.File("etc/edi"), env = root.File("env");
  for (const std::string& f : {site + "/PGM/TOOL", user, home + "/.config/edi", system, env}) {
    std::filesystem::create_directories(f);
  }
  const std::string program = site + "/PGM/TOOL/edi";
  // Puts EDI.ini into a folder or takes it away. Removing a file that is not there is no error for
  // std::filesystem::remove, so a row need not know what the row before it left behind.
  auto settingsIn = [](const std::string& folder, bool present) {
    if (present) {
      test::WriteFileBytes(folder + "/EDI.ini", "[K407365]\r\n");
    } else {
      std::filesystem::remove(folder + "/EDI.ini");
    }
  };

  // Each row sets all four places and says whether EDI_BASE and XDG_CONFIG_HOME are given. env
  // never holds a file, so the first row shows that EDI_BASE wins without one. Apart from it, a
  // place is chosen for having the file, and the system folder is the answer when none has.
  const struct {
    const char* name;
    bool ediBase, atSite, atUser, atHome, atSystem;
    bool xdgSet;
    std::string expected;
  } cases[] = {
      {"EDI_BASE first, even without a file", true, true, true, true, true, true, env},
      {"beside the program when the file is there", false, true, true, true, true, true, site},
      {"then $XDG_CONFIG_HOME/edi", false, false, true, true, true, true, user},
      {"~/.config/edi when XDG_CONFIG_HOME is unset", false, false, false, true, true, false, home + "/.config/edi"},
      {"an XDG folder without the file is passed over", false, false, false, true, true, true, system},
      {"then the system folder", false, false, false, false, true, false, system},
      {"nowhere: the system folder all the same", false, false, false, false, false, true, system},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settingsIn(site, c.atSite);
    settingsIn(user, c.atUser);
    settingsIn(home + "/.config/edi", c.atHome);
    settingsIn(system, c.atSystem);
    // The lookup works from this struct, so the rows need no change to the process's environment
    // variables.
    LookupInputs in;
    if (c.ediBase) in.ediBase = env + "/";
    in.executablePath = program;
    if (c.xdgSet) in.xdgConfigHome = root.File("xdg");
    in.home = home;
    in.systemFolder = system;
    const Locations where = LocateFrom(in);
    EXPECT_EQ(where.baseFolder, c.expected);
    EXPECT_EQ(where.SettingsPath(), c.expected + "/EDI.ini");
    EXPECT_EQ(where.exeFolder, site + "/PGM/TOOL");
    // The list of places tried ends with the one chosen, even when no file was found there, so
    // back() names the file the settings will be read from.
    EXPECT_FALSE(where.tried.empty());
    EXPECT_EQ(where.tried.back(), c.expected + "/EDI.ini");
  }

  // A program too shallow for the two-level rule goes on to the other places.
  LookupInputs shallow;
  // BaseFolderOf throws for a path like this one, and LocateFrom must not pass that on. The last
  // row above removed the remaining EDI.ini, so the system folder is reached here as the final
  // fallback.
  shallow.executablePath = "/edi";
  shallow.systemFolder = system;
  EXPECT_EQ(LocateFrom(shallow).baseFolder, system);
}

// Where the lock and the logs go for each layout: with the settings at an existing site, in
// that folder (ERR.LOG beside the program); with the user's settings, in $XDG_STATE_HOME/edi;
// with the system's, in /var/lib/edi and /var/log/edi; [PATH] STATE_PATH moves them.
TEST(SettingsLookup, StateAndLogsFollowTheLayout) {
  test::TempDir root;
  const std::string site = root.File("site"), home = root.File("home"), system = root.File("etc/edi");
  for (const std::string& f : {site + "/PGM/TOOL", home + "/.config/edi", system}) {
    std::filesystem::create_directories(f);
  }
  // state is where the lock goes, log where OPERATION.LOG goes and errorLog where ERR.LOG goes.
  // They are separate columns because the system layout splits state from logs, and a site keeps
  // ERR.LOG away from both.
  const struct {
    const char* name;
    std::string settingsFolder;  // the one EDI.ini
    std::optional<std::string> xdgState;
    std::string state, log, errorLog;
  } cases[] = {
      {"an existing site", site, std::nullopt, site, site, site + "/PGM/TOOL"},
      {"the user's folder", home + "/.config/edi", root.File("xdg-state"), root.File("xdg-state/edi"),
       root.File("xdg-state/edi"), root.File("xdg-state/edi")},
      {"the user's folder, XDG_STATE_HOME unset", home + "/.config/edi", std::nullopt, home + "/.local/state/edi",
       home + "/.local/state/edi", home + "/.local/state/edi"},
      {"the system's folder", system, std::nullopt, root.File("var/lib/edi"), root.File("var/log/edi"),
       root.File("var/log/edi")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An EDI.ini left by the row before could win the lookup, so all three are removed before this
    // row's own is written.
    for (const std::string& f : {site, home + "/.config/edi", system}) std::filesystem::remove(f + "/EDI.ini");
    test::WriteFileBytes(c.settingsFolder + "/EDI.ini", "[PATH]\r\n");
    LookupInputs in;
    in.executablePath = site + "/PGM/TOOL/edi";
    in.home = home;
    in.xdgStateHome = c.xdgState;
    in.systemFolder = system;
    in.systemStateFolder = root.File("var/lib/edi");
    in.systemLogFolder = root.File("var/log/edi");
    // Not const, because UseStateFolder changes it further down.
    Locations where = LocateFrom(in);
    EXPECT_EQ(where.baseFolder, c.settingsFolder);
    EXPECT_EQ(where.RunLockPath(), c.state + "/edi-run.lock");
    EXPECT_EQ(where.DefaultOperationLogPath(), c.log + "/OPERATION.LOG");
    EXPECT_EQ(where.ErrorLogPath(), c.errorLog + "/ERR.LOG");
    // With no STATE_PATH in the file, ReadSettings takes the operation log's place from the
    // locations it is given.
    EXPECT_EQ(ReadSettings(where.SettingsPath(), where).operationLog.value, c.log + "/OPERATION.LOG");

    const std::string named = root.File("named-state");
    // The slash at the end must not show up doubled in the paths built from it.
    test::WriteFileBytes(c.settingsFolder + "/EDI.ini", "[PATH]\r\nSTATE_PATH=" + named + "/\r\n");
    // ReadSettings already applies STATE_PATH to the operation log, but the lock and ERR.LOG paths
    // belong to where and move only once UseStateFolder is called. Leaving that call out would
    // split the files over two folders.
    const Settings s = ReadSettings(where.SettingsPath(), where);
    EXPECT_EQ(s.operationLog.value, named + "/OPERATION.LOG");
    UseStateFolder(where, s.paths.statePath);
    EXPECT_EQ(where.RunLockPath(), named + "/edi-run.lock");
    // STATE_PATH does not move ERR.LOG for a site: it stays beside the program. In the other
    // layouts it follows the named folder.
    EXPECT_EQ(where.ErrorLogPath(), (c.errorLog == site + "/PGM/TOOL" ? c.errorLog : named) + "/ERR.LOG");
  }
}

// An installed program never writes ERR.LOG into the system's program folder, even as root and
// with EDI_BASE.
TEST(SettingsLookup, ErrorLogNeverBesideAProgramInASystemFolder) {
  for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin", "/sbin", "/usr/lib/edi"}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(IsSystemProgramFolder(folder));
    LookupInputs in;
    // Naming a base folder is what would otherwise allow ERR.LOG beside the program, so this is
    // the case the system-folder rule has to override. The log then goes to the base folder.
    in.ediBase = "/srv/edi";
    in.executablePath = std::string(folder) + "/edi";
    EXPECT_EQ(LocateFrom(in).ErrorLogPath(), "/srv/edi/ERR.LOG");
  }
  EXPECT_FALSE(IsSystemProgramFolder("/srv/edi/PGM/TOOL"));
  // Guards against comparing bare prefixes: "/usrdata" begins with "/usr" but is another folder.
  EXPECT_FALSE(IsSystemProgramFolder("/usrdata/bin"));
}

TEST(SettingsLookup, ErrorLogBesideTheProgramWhenItsFolderIsWritable) {
  test::TempDir root;
  // This path ends in usr/bin but lies under the temporary folder, so it is not a system folder.
  // The rule has to look at the path from its root, not at its ending.
  const std::string bin = root.File("usr/bin"), base = root.File("base");
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(base);
  LookupInputs in;
  in.ediBase = base;
  in.executablePath = bin + "/edi";
  EXPECT_EQ(LocateFrom(in).ErrorLogPath(), bin + "/ERR.LOG");
  if (geteuid() != 0) {  // root may write anywhere
    // Without write permission the program folder is passed over and the base folder takes the
    // log. EXPECT_EQ does not leave the test on a mismatch, so the permission is put back either
    // way.
    std::filesystem::permissions(bin, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    EXPECT_EQ(LocateFrom(in).ErrorLogPath(), base + "/ERR.LOG");
    std::filesystem::permissions(bin, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
  // A program folder that is not there is not writable either.
  in.executablePath = root.File("gone/edi");
  EXPECT_EQ(LocateFrom(in).ErrorLogPath(), base + "/ERR.LOG");
}

TEST_F(SettingsFolder, LoginValuesAreCutAndPaddedToFiftyCharacters) {
  // Sixty single-byte characters fit the 63 bytes read, so what shortens this value is the later
  // cut to 50 characters.
  std::string sixty(60, 'u');
  WriteIni(Sjis("[動作環境]\r\nUSERID=" + sixty + "\r\nPASSWD=  pass word  \r\nDBSTRING=" + std::string(30, 'x') +
                "漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字\r\n"));
  Checked<LoginSettings> login = ReadSettings(IniPath(), dir_.path().string()).login;
  EXPECT_TRUE(login.Ok());
  EXPECT_EQ(login.value.userId, std::string(50, 'u'));
  // The outer blanks are trimmed first and the value is padded afterwards: 9 characters and 41
  // blanks. Code that needs the plain value has to trim it again.
  EXPECT_EQ(login.value.password, "pass word" + std::string(41, ' '));
  // 30 + 16 characters fit in 63 bytes (30 + 2*16 = 62); 46 characters, padded to 50.
  EXPECT_EQ(login.value.dataSource, std::string(30, 'x') + "漢字漢字漢字漢字漢字漢字漢字漢字" + std::string(4, ' '));

  std::filesystem::remove(IniPath());
  login = ReadSettings(IniPath(), dir_.path().string()).login;  // a missing file is not an error here
  // Empty log-in values are accepted at this stage and come out as 50 blanks each; the group's
  // error stays empty.
  EXPECT_TRUE(login.Ok());
  EXPECT_EQ(login.value.userId, std::string(50, ' '));
  EXPECT_EQ(login.value.password, std::string(50, ' '));
  EXPECT_EQ(login.value.dataSource, std::string(50, ' '));
}

TEST_F(SettingsFolder, StartupSettingsFromACompleteFile) {
  WriteIni(FixtureBytes());
  Settings state = ReadSettings(FindLocations().SettingsPath(), FindBaseFolder());
  EXPECT_EQ(state.startupError, "");
  EXPECT_EQ(FindBaseFolder(), dir_.path().string());
  // The form's colour is kept as text and the label's as a number. That is why a missing
  // FormBackColor is accepted in the next test while a missing LabelBackColor is not.
  EXPECT_EQ(state.display.formBackColor, "-2147483633");
  EXPECT_EQ(state.display.label.backColor, -2147483633);
  EXPECT_EQ(state.display.label.foreColor, -2147483630);
  EXPECT_EQ(state.display.label.fontName, "ＭＳ ゴシック");
  EXPECT_EQ(state.display.text.fontName, "ＭＳ Ｐゴシック");
  EXPECT_EQ(state.display.text.fontSize, "11.25");
  EXPECT_EQ(state.display.text.backColor, 16777215);
  EXPECT_EQ(state.display.textFocusColor, 12648447);
  EXPECT_EQ(state.display.title.fontBold, "True");
  EXPECT_EQ(state.display.title.backColor, 8421376);
  EXPECT_EQ(state.display.title.foreColor, 16777215);
  EXPECT_EQ(state.minimizeMode, 1);
  EXPECT_EQ(state.demoMode, 0);
  EXPECT_EQ(state.paths.qtxPath, "/srv/edi/QTX/");
  EXPECT_EQ(state.paths.inFolder, "/srv/edi/IN/");
  EXPECT_EQ(state.paths.outFolder, "/srv/edi/OUT/");
  EXPECT_EQ(state.paths.mgstPath, "/srv/edi/MGST");
  EXPECT_EQ(state.paths.oldFileFolder, "/srv/edi/OLD/");
  // The file has no QTX_PACKAGE_PATH, so this folder is made from the base folder, unlike the ones
  // above, which are read from the file.
  EXPECT_EQ(state.paths.qtxPackagePath, dir_.path().string() + "/QTX/100BTCP/");
  EXPECT_EQ(state.colors.normalColor, 0);
  EXPECT_EQ(state.colors.errorColor, 255);
  EXPECT_EQ(state.colors.doneColor, 16711680);
  // Run colours are read leniently, so the letters after the digits are ignored. The display
  // colours above would fail on such a value.
  EXPECT_EQ(state.colors.busyColor, 32768);  // "32768abc"

  // The new key is put just before OLD_FILE= so that it falls into the same section; given there,
  // it replaces the folder made from the base.
  WriteIni(Replace(FixtureBytes(), "OLD_FILE=", "QTX_PACKAGE_PATH=/opt/qtx/\r\nOLD_FILE="));
  state = ReadSettings(IniPath(), FindBaseFolder());
  EXPECT_EQ(state.paths.qtxPackagePath, "/opt/qtx/");
}

TEST_F(SettingsFolder, StartupSettingsFailWhereAConversionFails) {
  const std::string ok = FixtureBytes();
  // The "empty Setting0" row cuts from that heading up to [K407365], so it relies on the fixture
  // keeping the two in this order. A missing folder is accepted as empty text, but one that is not
  // Shift-JIS is an error. DEMOMODE=2.5 passes because it rounds to 2, and 32768 is one above the
  // limit. The last row writes an empty file, whose first failing conversion is LabelBackColor.
  const struct {
    const char* name;
    std::string file;
    const char* failingKey;  // nullptr: accepted
  } cases[] = {
      {"no FormBackColor", Replace(ok, "FormBackColor=-2147483633\r\n", ""), nullptr},
      {"empty Setting0",
       Replace(ok, ok.substr(ok.find("[Setting0]"), ok.find("[K407365]") - ok.find("[Setting0]")), "[Setting0]\r\n"),
       "LabelBackColor"},
      {"no Setting0 at all", Replace(ok, "[Setting0]", "[Other]"), "LabelBackColor"},
      {"LabelBackColor missing", Replace(ok, "LabelBackColor=", "LabelBackColour="), "LabelBackColor"},
      {"TitleForeColor a word", Replace(ok, "TitleForeColor=16777215", "TitleForeColor=white"), "TitleForeColor"},
      {"MINIMAIZE a word", Replace(ok, "MINIMAIZE=1", "MINIMAIZE=abc"), "MINIMAIZE"},
      {"MINIMAIZE empty", Replace(ok, "MINIMAIZE=1", "MINIMAIZE="), "MINIMAIZE"},
      {"DEMOMODE too large", Replace(ok, "DEMOMODE=0", "DEMOMODE=32768"), "DEMOMODE"},
      {"DEMOMODE a half", Replace(ok, "DEMOMODE=0", "DEMOMODE=2.5"), nullptr},
      {"SIGNONFAILURES a word", Replace(ok, "DEMOMODE=0", "DEMOMODE=0\r\nSIGNONFAILURES=five"), "SIGNONFAILURES"},
      {"no PATH section", Replace(ok, "[PATH]", "[PATHS]"), nullptr},
      {"a folder not Shift-JIS", Replace(ok, "EDIINFIL=/srv", "EDIINFIL=/\x81\x20"), "EDIINFIL"},
      {"no file", "", "LabelBackColor"},
  };
  for (const auto& c : cases) {
    WriteIni(c.file);
    const Settings state = ReadSettings(IniPath(), dir_.path().string());
    if (!c.failingKey) {
      EXPECT_EQ(state.startupError, "") << c.name;
      continue;
    }
    EXPECT_NE(state.startupError, "") << c.name << ": accepted";
    // The reason has to name the key, since that is what tells the operator which line to mend.
    EXPECT_NE(state.startupError.find(c.failingKey), std::string::npos) << c.name << ": " << state.startupError;
  }
}

TEST_F(SettingsFolder, SignOnFailureCountDefaultsToFive) {
  const std::string ok = FixtureBytes();
  // Missing, empty, zero and negative counts all give 5, so the limit cannot be switched off by
  // setting it to 0. A word is different: the test above shows it ends start-up.
  const std::pair<std::string, int> cases[] = {
      {"", 5},
      {"SIGNONFAILURES=\r\n", 5},
      {"SIGNONFAILURES= 3 \r\n", 3},
      {"SIGNONFAILURES=0\r\n", 5},
      {"SIGNONFAILURES=-2\r\n", 5},
  };
  for (const auto& [line, count] : cases) {
    // The line goes in straight after DEMOMODE to be in its section. For the first row it is empty
    // and the file stays as it was.
    WriteIni(Replace(ok, "DEMOMODE=0\r\n", "DEMOMODE=0\r\n" + line));
    const Settings state = ReadSettings(IniPath(), dir_.path().string());
    EXPECT_EQ(state.startupError, "") << line;
    EXPECT_EQ(state.signOnFailures, count) << line;
  }
}

TEST_F(SettingsFolder, EncoderThreadsAreAWholeNumberWhenGiven) {
  // threads is compared only when ok is true. Missing, empty and 0 all give 0, while a word, a
  // negative number and 40000 are errors of this group.
  const struct {
    const char* line;
    std::uint32_t threads;
    bool ok;
  } cases[] = {
      {"", 0, true},          {"Threads=", 0, true},      {"Threads=4", 4, true},   {"Threads= 2 ", 2, true},
      {"Threads=0", 0, true}, {"Threads=many", 0, false}, {"Threads=-1", 0, false}, {"Threads=40000", 0, false},
  };
  for (const auto& c : cases) {
    // Added to the complete fixture, not written alone, so that an error elsewhere cannot fill
    // startupError and blur the last check.
    WriteIni(FixtureBytes() + "[PERF]\r\n" + c.line + "\r\n");
    const Settings state = ReadSettings(IniPath(), dir_.path().string());
    EXPECT_EQ(state.encoderThreads.Ok(), c.ok) << c.line << ": " << state.encoderThreads.error;
    if (c.ok) {
      EXPECT_EQ(state.encoderThreads.value, c.threads) << c.line;
    } else {
      EXPECT_NE(state.encoderThreads.error.find("[PERF] Threads"), std::string::npos) << state.encoderThreads.error;
    }
    EXPECT_EQ(state.startupError, "") << c.line;  // only the conversion fails on it
  }
}

TEST_F(SettingsFolder, ColoursOfAMissingFileAreBlack) {
  // Nothing has been written yet, so this reads a file that does not exist.
  Settings state = ReadSettings(IniPath(), dir_.path().string());
  EXPECT_EQ(state.colors.normalColor, 0);
  EXPECT_EQ(state.colors.errorColor, 0);
  // "12 34x" gives 1234: the blank is dropped and reading stops at the x. The broken bytes are
  // added after the conversion, so they reach the file as they are.
  WriteIni(Sjis("[COLOR]\r\n通常=abc\r\nエラー=12 34x\r\n処理済=") + "\x81\x20\r\n");
  state = ReadSettings(IniPath(), dir_.path().string());
  EXPECT_EQ(state.colors.normalColor, 0);
  EXPECT_EQ(state.colors.errorColor, 1234);
  EXPECT_EQ(state.colors.doneColor, 0);  // bytes that are not text are no number, not a failure
}

}  // namespace
}  // namespace edi::app

namespace edi::app {
namespace {

// [RETRY]: defaults when missing or empty, whole numbers within their ranges, and a value that is
// none keeps the run from beginning with the key named.
TEST_F(SettingsFolder, RetrySettings) {
  // Both limits are included: 100 tries and 86400 seconds pass, 101 and 86401 do not. 1.5 is
  // refused here, not rounded as DEMOMODE would be. In the failing rows both values stand at their
  // defaults, 0 and 60.
  const struct {
    const char* section;
    int count, wait;
    const char* failingKey;  // nullptr: accepted
  } cases[] = {
      {"", 0, 60, nullptr},
      {"[RETRY]\r\nCount=\r\nWaitSeconds= \r\n", 0, 60, nullptr},
      {"[RETRY]\r\nCount=3\r\nWaitSeconds=0\r\n", 3, 0, nullptr},
      {"[RETRY]\r\nCount= 100 \r\nWaitSeconds=86400\r\n", 100, 86400, nullptr},
      {"[RETRY]\r\nCount=2\r\n", 2, 60, nullptr},
      {"[RETRY]\r\nCount=-1\r\n", 0, 60, "Count"},
      {"[RETRY]\r\nCount=101\r\n", 0, 60, "Count"},
      {"[RETRY]\r\nCount=1.5\r\n", 0, 60, "Count"},
      {"[RETRY]\r\nCount=three\r\n", 0, 60, "Count"},
      {"[RETRY]\r\nWaitSeconds=86401\r\n", 0, 60, "WaitSeconds"},
      {"[RETRY]\r\nWaitSeconds=1m\r\n", 0, 60, "WaitSeconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    WriteIni(c.section);
    const Settings s = ReadSettings(IniPath(), dir_.path().string());
    EXPECT_EQ(s.retry.value.count, c.count);
    EXPECT_EQ(s.retry.value.waitSeconds, c.wait);
    if (!c.failingKey) {
      EXPECT_TRUE(s.retry.Ok()) << s.retry.error;
      continue;
    }
    EXPECT_NE(s.retry.error.find(std::string("[RETRY] ") + c.failingKey), std::string::npos) << s.retry.error;
    // Compared as whole text, so the group's error has to reach the caller of RunSettingsProblem
    // unchanged. The work is done on a copy, which leaves s.retry.error as the expected text.
    Settings withFolders = s;
    withFolders.startupError.clear();  // this file has no [Setting0]: only [RETRY] is under test
    EXPECT_EQ(RunSettingsProblem(withFolders, false), s.retry.error);
  }
}

// [SFTP]: the key and known_hosts paths without blanks around them, AllowPassword only as "1",
// the password as the file reader gives it, TimeoutSeconds 1 to 3600 (missing or empty: 60); a value that is none
// is the group's error, naming the key.
TEST_F(SettingsFolder, SftpSettings) {
  // The expected struct is filled by position, and the password and the known_hosts path are
  // neighbouring strings, so swapping them in a row would still compile. AllowPassword=yes counts
  // as false without an error, whereas a timeout of 0 or 3601 is an error.
  const struct {
    const char* section;
    SftpSettings read;
    const char* failingKey;  // nullptr: accepted
  } cases[] = {
      {"", {"", false, "", "", 60}, nullptr},
      {"[SFTP]\r\nKeyFile= /k/id \r\nKnownHosts=/k/hosts\r\nAllowPassword=1\r\nPassword= p w \r\n"
       "TimeoutSeconds=3600\r\n",
       {"/k/id", true, "p w", "/k/hosts", 3600},
       nullptr},
      {"[SFTP]\r\nAllowPassword=yes\r\nTimeoutSeconds=\r\n", {"", false, "", "", 60}, nullptr},
      {"[SFTP]\r\nTimeoutSeconds=0\r\n", {"", false, "", "", 60}, "TimeoutSeconds"},
      {"[SFTP]\r\nTimeoutSeconds=3601\r\n", {"", false, "", "", 60}, "TimeoutSeconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    WriteIni(c.section);
    const Settings s = ReadSettings(IniPath(), dir_.path().string());
    const SftpSettings& v = s.sftp.value;
    // The values are checked in the failing rows as well: a refused timeout must leave 60 behind,
    // not the number that was refused.
    EXPECT_EQ(v.keyFile, c.read.keyFile);
    EXPECT_EQ(v.allowPassword, c.read.allowPassword);
    EXPECT_EQ(v.password, c.read.password);
    EXPECT_EQ(v.knownHosts, c.read.knownHosts);
    EXPECT_EQ(v.timeoutSeconds, c.read.timeoutSeconds);
    if (c.failingKey) {
      EXPECT_NE(s.sftp.error.find(std::string("[SFTP] ") + c.failingKey), std::string::npos) << s.sftp.error;
    } else {
      EXPECT_TRUE(s.sftp.Ok()) << s.sftp.error;
    }
  }
}

}  // namespace
}  // namespace edi::app
