// Start-up of the desktop program: the order of its failures and what the shown screen holds.
#include <QLabel>
#include <QTimer>
#include <fstream>

#include "app/Startup.h"
#include "platform/Cp932.h"
#include "testsupport/Program.h"
#include "testsupport/Site.h"
#include "ui/DesktopStartup.h"
#include "ui/SignOnForm.h"
#include "ui/tests/UiTestSupport.h"

namespace edi::ui::test {
namespace {

using edi::test::Backend;

// Each test writes the site's settings file in Shift_JIS, points the program's exeFolder at that
// site and calls StartDesktop. It then reads the outcome from op, which records messages and end
// codes, and from the labels and grid of the main form. The settings text below names no data
// source: the login section comes from Database(), or is written by hand in the missing-file test.
// A failed start must give one message and end code 1, and a cancelled sign-on gives end code 0.
const char* const kSettings =
    "[Setting0]\r\n"
    "FormBackColor=12632256\r\n"
    "LabelBackColor=12632256\r\nLabelFontBold=False\r\nLabelFontItalic=False\r\n"
    "LabelFontName=ＭＳ ゴシック\r\nLabelFontSize=9\r\nLabelFontStrikethru=False\r\n"
    "LabelFontUnderline=False\r\nLabelForeColor=0\r\n"
    "TextBackColor=16777215\r\nTextFocusColor=65535\r\nTextFontBold=False\r\nTextFontItalic=False\r\n"
    "TextFontName=ＭＳ ゴシック\r\nTextFontSize=12\r\nTextFontStrikethru=False\r\n"
    "TextFontUnderline=False\r\nTextForeColor=0\r\n"
    "TitleBackColor=8421376\r\nTitleFontBold=True\r\nTitleFontItalic=False\r\n"
    "TitleFontName=ＭＳ Ｐゴシック\r\nTitleFontSize=9\r\nTitleFontStrikethru=False\r\n"
    "TitleFontUnderline=False\r\nTitleForeColor=16777215\r\n"
    "[K407365]\r\nMINIMAIZE=0\r\nDEMOMODE=1\r\n"
    "[PATH]\r\nQTX100_PATH=/tmp/qtx/\r\nEDIINFIL=/tmp/in/\r\nEDIOUTFIL=/tmp/out/\r\nMGSTPATH=/tmp/st\r\n"
    "OLD_FILE=/tmp/old/\r\n"
    "[COLOR]\r\n通常=0\r\nエラー=255\r\n処理済=16711680\r\n処理中=65535\r\n";

// The order of the members matters: base reads site.Base(), so site comes first, and program is
// destroyed before the operator, the database and the site.
class StartupTest : public testing::TestWithParam<Backend> {
 public:
  // A test that assigns a new DesktopProgram loses this folder and has to set it again.
  void SetUp() override { program.state.where.exeFolder = site.Base(); }
  void TearDown() override {
    if (program.mainForm) program.mainForm->hide();
  }

  std::string Ini() const { return site.SettingsPath(); }
  // Binary mode keeps the "\r\n" of the text as written. Append mode leaves the sections already
  // in the file in place, and creates the file if there is none.
  void Append(const std::string& utf8) {
    std::ofstream out(Ini(), std::ios::binary | std::ios::app);
    out << ToSjis(utf8).bytes;
  }
  // A database of its own with the demo data (or none) and the login section for it.
  void Database(bool demo) {
    // The backend is the test's parameter, so each test runs on a database of that kind. The login
    // section must be in the file before start-up can connect.
    database = edi::test::TestDatabase::Create(GetParam());
    if (demo) database->LoadDemoData();
    database->WriteLoginSection(Ini());
  }
  // The main form must exist and hold a QLabel with this object name, since the pointer is used
  // directly. The result is UTF-8, like the literals it is compared with.
  std::string LabelText(const char* name) const {
    return program.mainForm->findChild<QLabel*>(QString::fromLatin1(name))->text().toStdString();
  }

  // The site's folders; each case makes the database it needs.
  edi::test::Site site;
  edi::test::ScopedVariable base{"EDI_BASE", site.Base()};
  std::unique_ptr<edi::test::TestDatabase> database;
  Operator op;
  DesktopProgram program;
};

// Each case gets one step further than the one before: no connection, then no display settings,
// then no center, then a display value that can't be applied. Every case must end with a single
// message and code 1.
TEST_P(StartupTest, EachFailureShowsItsOneMessageAndEndsBeforeTheScreenShows) {
  struct Case {
    const char* what;
    std::function<void(StartupTest&)> prepare;
    const char* message;
  };
  const Case cases[] = {
      // Other data sources in odbc.ini must not stand in for the empty one.
      {"no EDI.ini", [](StartupTest& t) { t.database = edi::test::TestDatabase::Create(GetParam()); }, "接続エラー"},
      {"empty [Setting0]", [](StartupTest& t) { t.Database(true); }, "INIﾌｧｲﾙ読込エラー"},
      {"no center",
       [](StartupTest& t) {
         // The login and display settings are complete here, so the empty database is the only
         // thing left to fail on.
         t.Database(false);
         t.Append(kSettings);
       },
       "該当するデータがありませんでした"},
      {"style refused",
       [](StartupTest& t) {
         t.Database(true);
         std::string settings = kSettings;
         // "TitleFontBold=True" is 18 characters, 14 up to the equals sign and 4 for the value, so
         // just this entry is exchanged and its line end stays.
         settings.replace(settings.find("TitleFontBold=True"), 18, "TitleFontBold=Maybe");
         t.Append(settings);
       },
       "項目設定エラー"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Append() adds to the end of the file, so the sections of the previous case would otherwise
    // still count. Removing a file that isn't there is no error, which the first round relies on.
    std::filesystem::remove(Ini());
    op.messages.clear();
    op.endCodes.clear();
    // A fresh program keeps the state and form of the previous case out of this one.
    program = DesktopProgram();
    program.state.where.exeFolder = site.Base();
    c.prepare(*this);
    EXPECT_FALSE(StartDesktop(program, {}));
    // ASSERT rather than EXPECT, because the lines below index the first message.
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, c.message);
    EXPECT_EQ(op.messages[0].caption, "組立メーカEDI手動送信");
    EXPECT_EQ(op.messages[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(op.messages[0].icon, MessageIcon::None);
    EXPECT_EQ(op.endCodes, std::vector<int>{1});
    EXPECT_FALSE(program.mainForm->isVisible());
  }
}

TEST_P(StartupTest, ShownScreenHoldsListLabelsAndTheOperatorOfTheCommandLine) {
  Database(true);
  Append(kSettings);
  // Joined with single blanks, the three arguments give the code with two blanks on either side,
  // and trimming leaves "0000001".
  ASSERT_TRUE(StartDesktop(program, {"", " 0000001", " "}));
  EXPECT_TRUE(op.messages.empty());
  EXPECT_TRUE(program.mainForm->isVisible());
  EXPECT_EQ(program.state.operatorStatus, "00");
  EXPECT_EQ(program.state.operatorCode, "0000001");
  EXPECT_EQ(LabelText("lbl_OPCD"), "0000001");
  // The command line brings only a code, so the name stays empty; the sign-on test below sees it
  // filled.
  EXPECT_EQ(LabelText("lbl_OPNM"), "");
  EXPECT_EQ(LabelText("lbl_PGID"), "G4063751");
  EXPECT_EQ(LabelText("lbl_DATE"), app::TodayText());
  EXPECT_FALSE(program.mainForm->Rows().runBusy);
  EXPECT_EQ(program.state.programId, "K406375");
  CenterGrid* grid = program.mainForm->Grid();
  // The row count is asserted first because item() returns null for a cell outside the grid. Rows
  // and columns count from 0, so item(1, 2) is the second row's third column.
  ASSERT_EQ(grid->rowCount(), 5);
  EXPECT_EQ(grid->item(1, 2)->text(), Q("北陸電装株式会社"));
  EXPECT_EQ(grid->item(1, 3)->text(), Q("メール"));
  // Styled: the title labels are bold from TitleFontBold=True.
  EXPECT_TRUE(program.mainForm->findChild<QLabel*>("tit_jotai")->font().bold());
  // focusWidget() is null while no window of the program is active, so the focus can be checked
  // only after this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(program.mainForm.get()));
  EXPECT_EQ(QApplication::focusWidget(), grid);
}

TEST_P(StartupTest, SignOnReplacesTheCommandLineWhenSwitchedOn) {
  Database(true);
  std::string settings = kSettings;
  // Inserting before DEMOMODE puts the switch inside the [K407365] section; appended at the end it
  // would land in [COLOR].
  settings.insert(settings.find("DEMOMODE=1\r\n"), "SIGNON=1\r\n");
  Append(settings);
  struct Run {
    bool accept;
    bool started;
  };
  for (const Run r : {Run{true, true}, Run{false, false}}) {
    SCOPED_TRACE(r.accept ? "accepted" : "cancelled");
    program = DesktopProgram();
    program.state.where.exeFolder = site.Base();
    op.endCodes.clear();
    bool sawSignOn = false;
    // StartDesktop blocks while the modal sign-on screen is open, so the keys are queued
    // beforehand and the timer fires inside that screen's event loop. The captured locals outlive
    // the call.
    QTimer::singleShot(0, [&] {
      auto* signOn = qobject_cast<SignOnForm*>(QApplication::activeModalWidget());
      ASSERT_NE(signOn, nullptr);
      sawSignOn = !program.mainForm->isVisible() && signOn->windowTitle() == Q("オペレータ入力 ");
      if (!r.accept) {
        QTest::keyClick(signOn->OperatorCodeBox(), Qt::Key_Escape);
        return;
      }
      QTest::keyClicks(signOn->OperatorCodeBox(), "0000002");  // the seventh character moves on
      QTest::keyClicks(signOn->PasswordBox(), "sato2");
      QTest::keyClick(signOn->PasswordBox(), Qt::Key_Return);
    });
    // The code given here belongs to neither run's expected result, so finding "0000002"
    // afterwards shows that the sign-on won.
    EXPECT_EQ(StartDesktop(program, {"9999999"}), r.started);
    // An ASSERT inside the lambda leaves only the lambda; this line also catches the case where it
    // never ran.
    EXPECT_TRUE(sawSignOn);
    if (r.started) {
      EXPECT_EQ(program.state.operatorCode, "0000002");
      EXPECT_EQ(LabelText("lbl_OPCD"), "0000002");
      EXPECT_EQ(LabelText("lbl_OPNM"), "佐藤　花子");
      EXPECT_TRUE(op.endCodes.empty());
    } else {
      // Cancelling is an ordinary end with code 0, unlike the failures above, which end with 1.
      EXPECT_EQ(op.endCodes, std::vector<int>{0});
      EXPECT_FALSE(program.mainForm->isVisible());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Db, StartupTest, testing::ValuesIn(edi::test::AvailableBackends()),
                         edi::test::BackendParamName());

// EDI.ini names an SQLite data source whose database file is not there (a typing error, a file
// moved away): start-up ends with "接続エラー", and no empty database is left in its place.
TEST(StartupDatabaseFileTest, AMissingSqliteFileIsAConnectionErrorAndNothingIsMade) {
  const edi::test::Site site;
  const edi::test::ScopedVariable base("EDI_BASE", site.Base());
  const std::string file = site.File("typo.db");
  {
    // The inner block closes the stream, so the whole file is written before start-up reads it.
    std::ofstream out(site.SettingsPath(), std::ios::binary);
    out << ToSjis("[動作環境]\r\nUSERID=\r\nPASSWD=\r\nDBSTRING=" + edi::test::AddSqliteDataSource(file) + "\r\n" +
                  kSettings)
               .bytes;
  }
  Operator op;
  DesktopProgram program;
  program.state.where.exeFolder = site.Base();
  EXPECT_FALSE(StartDesktop(program, {}));
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(op.messages[0].text, "接続エラー");
  EXPECT_EQ(op.endCodes, std::vector<int>{1});
  EXPECT_FALSE(std::filesystem::exists(file)) << "an empty database was made";
  EXPECT_FALSE(program.mainForm->isVisible());
}

// Trimming comes after joining: {"", "A", ""} becomes " A " and then "A", while the blank between
// "A" and "B" stays.
TEST(OperatorCodeTest, ArgumentsJoinedWithSingleBlanksAndTrimmed) {
  EXPECT_EQ(OperatorCodeFromArguments({}), "");
  EXPECT_EQ(OperatorCodeFromArguments({"  A01  "}), "A01");
  EXPECT_EQ(OperatorCodeFromArguments({"A", "B"}), "A B");
  EXPECT_EQ(OperatorCodeFromArguments({"", "A", ""}), "A");
}

}  // namespace
}  // namespace edi::ui::test
