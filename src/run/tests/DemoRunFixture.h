#pragma once
// The demo centers run end to end by the real edi tool: the demo database, the work folders, the
// stand-ins of the outside programs installed where EDI.ini points, and EDI.ini itself.
#include <filesystem>
#include <string>

#include "run/tests/RunTestFixture.h"
#include "transport/tests/SmtpSink.h"

namespace edi::test {

// [Setting0] as the desktop program's screens need it: colours and fonts.
inline const char* const kScreenSettings =
    "FormBackColor=-2147483633\nLabelBackColor=-2147483633\nLabelFontBold=False\nLabelFontItalic=False\n"
    "LabelFontName=ＭＳ ゴシック\nLabelFontSize=12\nLabelFontStrikethru=False\nLabelFontUnderline=False\n"
    "LabelForeColor=0\nTextBackColor=16777215\nTextFocusColor=12648447\nTextFontBold=False\nTextFontItalic=False\n"
    "TextFontName=ＭＳ ゴシック\nTextFontSize=12\nTextFontStrikethru=False\nTextFontUnderline=False\n"
    "TextForeColor=0\nTitleBackColor=8421376\nTitleFontBold=True\nTitleFontItalic=False\n"
    "TitleFontName=ＭＳ ゴシック\nTitleFontSize=12\nTitleFontStrikethru=False\nTitleFontUnderline=False\n"
    "TitleForeColor=16777215\n";

// What a demo machine's EDI.ini says besides its folders.
struct DemoSettings {
  int smtpPort = 1;                                     // 1: nobody listens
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

// EDI.ini of a demo machine whose base folder is d (with a trailing "/"), without the database's
// log-in section.
inline std::string DemoSettingsText(const std::string& d, const DemoSettings& s) {
  const std::string command = s.extractionCommand.empty() ? d + "bin/extract_sim" : s.extractionCommand;
  const std::string path = "[PATH]\nQTX100_PATH=" + d + "qtx/\nEDIINFIL=" + d + "in/\nEDIOUTFIL=" + d +
                           "out/\nMGSTPATH=" + d + "mgst\nOLD_FILE=" + d + "old/\nPRPATH=" + d +
                           "pr\nMGCMDLINEKS=" + command +
                           "\n"
                           "QTX_PACKAGE_PATH=" +
                           d + "QTX/100BTCP/\n";
  return "[Setting0]\n" + s.setting0 + "[K407365]\n" + s.k407365 + (s.pathSection ? path : std::string()) +
         "[COLOR]\n通常=0\nエラー=255\n処理済=16711680\n処理中=32768\n"
         "[JKBN_K_S]\n0100\n\\\n"
         "[MAPI]\n" +
         s.mailLogin + "SmtpUrl=smtp://127.0.0.1:" + std::to_string(s.smtpPort) +
         "\nFrom=edi@localhost\n"
         "[MAIL]\nMAIL-TEXT=EDIデータを送付します\n" +
         s.moreSections;
}

// The settings of the extraction program's stand-in of base folder d (bin/extract_sim.ini).
inline std::string DemoExtractionSettings(const std::string& d, const DemoSettings& s) {
  return "EDI_OUT=" + d + "out/\nSAMPLES=" + TestDataPath("../../demo/local/") + "\n" + s.extractionSettings;
}

// The stand-ins of the outside programs, installed where the demo's EDI.ini of base folder d points.
inline void InstallDemoPrograms(const std::string& d, const DemoSettings& s) {
  InstallSimulator("extract_sim", d + "bin", DemoExtractionSettings(d, s));
  InstallSimulator("z_tcp", d + "QTX/100BTCP",
                   "QTX100_PATH=" + d + "qtx/\nSEND_FILE=" + d + "qtx-send/C01SEND.CII\nDELIVER_TO=" + d +
                       "partner/\n" + s.packageSettings);
}

// The folders a demo machine's base folder d holds.
inline void MakeDemoFolders(const std::string& d) {
  for (const char* f :
       {"in", "out", "old", "pr", "mgst", "bin", "qtx", "qtx/STS", "QTX/100BTCP", "qtx-send", "save", "partner"}) {
    std::filesystem::create_directories(d + f);
  }
}

// A whole machine of a demo site in base folder d: its folders, EDI.ini with the log-in section of
// the site's database, and the stand-ins of the outside programs.
inline void LayOutDemoMachine(const std::string& d, const TestDatabase& database, const DemoSettings& s) {
  MakeDemoFolders(d);
  WriteSjisFile(d + "EDI.ini", DemoSettingsText(d, s));
  database.WriteLoginSection(d + "EDI.ini");
  InstallDemoPrograms(d, s);
}

class DemoRunTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    database_->LoadDemoData();
    MakeDemoFolders(tmp_.Folder());
    // The demo's send paths point into this test's folder.
    database_->Db().ExecuteSql(
        "UPDATE FL1903EDI制御マスタ SET QTX送信ファイルパス = ? || substr(QTX送信ファイルパス, 15)"
        " WHERE QTX送信ファイルパス LIKE '/tmp/edi-demo/%'",
        {tmp_.Folder()});
  }

  using DemoSettings = test::DemoSettings;

  // EDI.ini of a demo run, with the database's log-in section, and the two stand-ins installed.
  void WriteDemoSettings(const DemoSettings& s) {
    WriteIni(DemoSettingsText(tmp_.Folder(), s));
    database_->WriteLoginSection(state_.Where.SettingsPath());
    InstallDemoPrograms(tmp_.Folder(), s);
  }
};

}  // namespace edi::test
