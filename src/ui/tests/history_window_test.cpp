// The history window on a real database: the listing newest first with failed runs in the error
// colour, the filters, a run's rows and log lines, the resend after the question (through the test
// seam and through the real resend of an archived run), and F3 on the main screen.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>

#include "db/RunEvents.h"
#include "run/Archive.h"
#include "testsupport/Site.h"
#include "testsupport/SshServer.h"
#include "ui/HistoryForm.h"
#include "ui/MainForm.h"
#include "ui/QtOperator.h"
#include "ui/ResponsiveConnection.h"
#include "ui/ScreenStyle.h"
#include "ui/SelectedRowDelegate.h"
#include "ui/Twips.h"
#include "ui/tests/UiTestSupport.h"

namespace edi::ui::test {
namespace {

using edi::test::Backend;

class HistoryWindowTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    site.Configure(state);
    state.config.operationLog.value = site.File("OPERATION.LOG");
    state.config.colors = {.normalColor = kNormal, .errorColor = kError, .doneColor = kDone, .busyColor = kBusy};
    state.config.display = GoodDisplay();
    state.operatorCode = "0000007";
    ui = std::make_unique<QtOperator>();
    state.ui = ui.get();
    database->Exec(
        "INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別, 送受信データ形式,"
        " QTX送信ファイルパス) VALUES ('C03', 'File', 'W', '1', 'C', '" +
        site.File("save/C03SEND.CII") + "')");
    // Four runs: 1 C01 failed in the send, 2 C03 fine, 3 C01 fine and sent again, 4 C03 failed in
    // the extraction.
    database->Exec(
        "INSERT INTO FL1102処理履歴ファイル (通番, 枝番, 送受信種別, 相手先種別, 処理種別, 処理開始日付, 処理開始時刻,"
        " センターコード, 終了コード, 詳細コード, ファイル名) VALUES"
        " (1, 0, 'S', '1', '02', '2025/06/02', '07:00:01', 'C01', '5100', ' ', ' '),"
        " (1, 1, 'S', '1', '42', '2025/06/02', '07:00:01', 'C01', '0000', '0000', 'a.LOC'),"
        " (1, 2, 'S', '1', '31', '2025/06/02', '07:00:02', 'C01', '0000', '0000', 'a.LOC'),"
        " (2, 0, 'S', '1', '02', '2025/06/02', '07:01:00', 'C03', '0000', ' ', ' '),"
        " (2, 1, 'S', '1', '42', '2025/06/02', '07:01:00', 'C03', '0000', '0000', 'b.LOC'),"
        " (2, 2, 'S', '1', '31', '2025/06/02', '07:01:01', 'C03', '0000', '0000', 'b.LOC'),"
        " (2, 3, 'S', '1', '20', '2025/06/02', '07:01:02', 'C03', '0000', '0000', '/x/00000002_SND_C03_________.CII'),"
        " (3, 0, 'S', '1', '02', '2025/06/03', '08:00:00', 'C01', '0000', ' ', ' '),"
        " (3, 1, 'S', '1', '42', '2025/06/03', '08:00:00', 'C01', '0000', '0000', 'c.LOC'),"
        " (3, 2, 'S', '1', '31', '2025/06/03', '08:00:01', 'C01', '0000', '0000', 'c.LOC'),"
        " (3, 3, 'S', '1', '20', '2025/06/03', '08:00:02', 'C01', '0000', '0000', ' '),"
        " (3, 4, 'S', '1', '20', '2025/06/04', '09:00:00', 'C01', '5002', '5300', ' '),"
        " (3, 5, 'S', '1', '20', '2025/06/04', '09:10:00', 'C01', '0000', '5300', ' '),"
        " (4, 0, 'S', '1', '02', '2025/06/05', '07:00:00', 'C03', '4100', '0002', ' ')");
    Event(1, "C01", "start", "", "operator 0000001");
    Event(1, "C01", "send", "5100", "Error 7: Couldn't connect to server");
    Event(4, "C03", "extraction", "4100", "the extraction program left no status file");
  }

  // An event of a run, as another machine of the site wrote it.
  void Event(std::int32_t serial, const char* center, const char* what, const char* code, const std::string& text) {
    db::RunEvent e;
    e.serial = serial;
    e.loggedAt = "2025-06-02T07:00:01.000+09:00";
    e.machine = "PC-A";
    e.center = center;
    e.event = what;
    e.code = code;
    e.reason = text;
    if (e.event == db::kEventStart) e.operatorCode = "0000001";
    db::WriteRunEvent(*state.db, e);
  }

  std::unique_ptr<HistoryForm> OpenForm() {
    auto form = std::make_unique<HistoryForm>(state, std::vector<std::string>{"C01", "C03"});
    ApplyScreenStyle(form.get(), state.config.display);
    EXPECT_TRUE(form->Reload());
    form->show();
    return form;
  }

  static std::vector<std::string> Column(QTableWidget* grid, int column) {
    std::vector<std::string> texts;
    for (int r = 0; r < grid->rowCount(); ++r) texts.push_back(grid->item(r, column)->text().toStdString());
    return texts;
  }
  static std::vector<std::string> Row(QTableWidget* grid, int row) {
    std::vector<std::string> texts;
    for (int c = 0; c < grid->columnCount(); ++c) texts.push_back(grid->item(row, c)->text().toStdString());
    return texts;
  }
  edi::test::Site site{GetParam(), edi::test::SiteData::kEmpty};
  edi::test::TestDatabase* const database = &site.Database();
  Operator op;
  app::AppState state;
  std::unique_ptr<QtOperator> ui;
};

TEST_P(HistoryWindowTest, ListsTheRunsNewestFirstWithFailuresInTheErrorColour) {
  auto form = OpenForm();
  QTableWidget* runs = form->RunsGrid();
  EXPECT_EQ(form->windowTitle(), Q("処理履歴"));
  ASSERT_EQ(runs->rowCount(), 4);
  EXPECT_EQ(Column(runs, 0), (std::vector<std::string>{"00000004", "00000003", "00000002", "00000001"}));
  EXPECT_EQ(Row(runs, 1), (std::vector<std::string>{"00000003", "2025/06/03", "08:00:00", "C01", "-", "0000", "0000",
                                                    "0000", "3", "0000"}));
  EXPECT_EQ(Row(runs, 3), (std::vector<std::string>{"00000001", "2025/06/02", "07:00:01", "C01", "0000001", "0000",
                                                    "0000", "5100", "0", "5100"}));
  EXPECT_EQ(Row(runs, 0)[5], "4100");  // the extraction's code, nothing later
  EXPECT_EQ(Row(runs, 0)[6], "-");
  EXPECT_TRUE(RowInColour(runs, 0, kError));
  EXPECT_TRUE(RowInColour(runs, 1, kNormal));
  EXPECT_TRUE(RowInColour(runs, 2, kNormal));
  EXPECT_TRUE(RowInColour(runs, 3, kError));

  // The newest run is selected and its rows and log lines open below.
  EXPECT_EQ(form->SelectedSerial(), 4);
  EXPECT_EQ(form->RowsGrid()->rowCount(), 1);
  ASSERT_EQ(form->LogList()->count(), 1);
  // In Japanese: the event, the code with its sentence, the log's text after them for support.
  EXPECT_NE(
      form->LogList()->item(0)->text().toStdString().find(
          "  抽出  4100 データ抽出プログラムを起動できなかったか、抽出プログラムが結果のファイルを残しませんでした。"
          "  (the extraction program left no status file)"),
      std::string::npos)
      << form->LogList()->item(0)->text().toStdString();

  // Another run: every send of it, the resends named as such, the failed one in the error colour.
  form->RunsGrid()->setCurrentCell(1, 0);
  QTableWidget* rows = form->RowsGrid();
  ASSERT_EQ(rows->rowCount(), 6);
  EXPECT_EQ(Column(rows, 1),
            (std::vector<std::string>{"02 処理", "42 抽出", "31 変換", "20 送信", "20 再送信", "20 再送信"}));
  EXPECT_EQ(Row(rows, 4), (std::vector<std::string>{"4", "20 再送信", "2025/06/04 09:00:00", "", "5002", "5300", ""}));
  EXPECT_TRUE(RowInColour(rows, 4, kError));
  EXPECT_TRUE(RowInColour(rows, 5, kNormal));
  EXPECT_TRUE(form->LogList()->count() == 0);

  // The file name without its folder, the whole path as the tool tip.
  form->SelectSerial(2);
  EXPECT_EQ(form->RowsGrid()->item(3, 6)->text(), Q("00000002_SND_C03_________.CII"));
  EXPECT_EQ(form->RowsGrid()->item(3, 6)->toolTip(), Q("/x/00000002_SND_C03_________.CII"));
  form->SelectSerial(1);
  ASSERT_EQ(form->LogList()->count(), 2);
  EXPECT_NE(form->LogList()->item(1)->text().toStdString().find(
                "  送信  5100 メールの送信、またはファイルへの保存に失敗しました。  (Error 7: "),
            std::string::npos)
      << form->LogList()->item(1)->text().toStdString();
  EXPECT_NE(form->LogList()->item(0)->text().toStdString().find("  開始  (operator 0000001)"), std::string::npos);
}

// The selected run keeps its colour: a failed run selected is still drawn in the error colour, on
// the tint of the highlight, as the main screen draws its selected row.
TEST_P(HistoryWindowTest, TheSelectedRunKeepsItsColour) {
  auto form = OpenForm();
  QTableWidget* runs = form->RunsGrid();
  ASSERT_EQ(form->SelectedSerial(), 4);  // failed: ErrorColor 0x0000FF, red
  const QImage image = runs->viewport()->grab().toImage();
  const QRect cell = runs->visualRect(runs->model()->index(0, 0));
  int red = 0;
  for (int y = cell.top(); y <= cell.bottom(); ++y) {
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
    }
  }
  EXPECT_GT(red, 20) << "the serial is not drawn in the error colour";
  const QColor highlight = runs->palette().color(QPalette::Active, QPalette::Highlight);
  const QColor face = QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
  EXPECT_EQ(image.pixelColor(cell.right() - 3, cell.center().y()), SelectedTint(highlight, face));
  EXPECT_EQ(image.pixelColor(cell.left() + 1, cell.center().y()), highlight);  // the frame
}

// While the resend goes on the window takes no keys or clicks, and a close request is answered;
// the boxes of the resend still come.
TEST_P(HistoryWindowTest, NoInputWhileTheResendGoesOn) {
  auto form = OpenForm();
  ShowActive(form.get());
  bool stillOpen = false;
  form->SetResend([&](std::int32_t) {
    QTest::keyClick(form.get(), Qt::Key_Escape);
    QTest::mouseClick(form->findChild<QPushButton*>("CMD_CLOSE"), Qt::LeftButton);
    form->close();
    stillOpen = form->isVisible();
    state.ui->ShowMessage("Error 7: Couldn't connect to server");
    return run::ResendOutcome{};
  });
  op.answers = {MessageAnswer::Yes};
  QTest::mouseClick(form->ResendButton(), Qt::LeftButton);
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(form->isVisible());
  const std::vector<std::string> told = op.Texts();
  ASSERT_EQ(told.size(), 4u);
  EXPECT_EQ(told[1], kRunStillGoing);
  EXPECT_EQ(told[2], "Error 7: Couldn't connect to server");
  EXPECT_EQ(op.messages[2].parent, form.get());
  EXPECT_EQ(told[3], "通番 00000004 を再送信しました。");
  // Afterwards it closes again.
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
}

// Styled from [Setting0] like the other screens: labels "lbl_" and headings "tit_".
TEST_P(HistoryWindowTest, IsStyledFromTheSettings) {
  auto form = OpenForm();
  auto* heading = form->findChild<QLabel*>("tit_tuban");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->palette().color(QPalette::Window), QColor(128, 128, 128));
  EXPECT_EQ(heading->palette().color(QPalette::WindowText), QColor(255, 255, 255));
  auto* label = form->findChild<QLabel*>("lbl_CENTER");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(192, 192, 192));
  // The headings stand above their columns, from the grid's left edge.
  EXPECT_EQ(heading->geometry().left(), form->RunsGrid()->geometry().left());
  EXPECT_EQ(heading->width(), form->RunsGrid()->columnWidth(0));
}

TEST_P(HistoryWindowTest, FiltersByCenterAndByFailure) {
  auto form = OpenForm();
  const struct {
    int center;  // 0 all, 1 C01, 2 C03
    bool failed;
    std::vector<std::string> serials;
  } cases[] = {
      {1, false, {"00000003", "00000001"}},
      {1, true, {"00000001"}},
      {2, true, {"00000004"}},
      {0, true, {"00000004", "00000001"}},
      {0, false, {"00000004", "00000003", "00000002", "00000001"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.center * 10 + c.failed);
    form->CenterFilter()->setCurrentIndex(c.center);
    form->FailedFilter()->setChecked(c.failed);
    EXPECT_EQ(Column(form->RunsGrid(), 0), c.serials);
  }
  EXPECT_EQ(form->CenterFilter()->itemText(0), Q("全センター"));
  // The selected run stays selected while it is listed.
  form->SelectSerial(3);
  form->CenterFilter()->setCurrentIndex(1);
  EXPECT_EQ(form->SelectedSerial(), 3);
  form->FailedFilter()->setChecked(true);
  EXPECT_EQ(form->SelectedSerial(), 1);
}

// The resend asks first ("No" sends nothing), goes through the seam with the selected serial, and
// tells the outcome; the listing is read again.
TEST_P(HistoryWindowTest, ResendAsksThenSendsTheSelectedRun) {
  auto form = OpenForm();
  std::vector<std::int32_t> asked;
  run::ResendOutcome answer;
  form->SetResend([&](std::int32_t serial) {
    asked.push_back(serial);
    return answer;
  });
  form->SelectSerial(1);
  op.answers = {MessageAnswer::No};
  QTest::mouseClick(form->ResendButton(), Qt::LeftButton);
  EXPECT_TRUE(asked.empty());
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(op.messages[0].text, "通番 00000001 (C01) を再送信してもよろしいですか");
  EXPECT_EQ(op.messages[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(op.messages[0].icon, MessageIcon::Warning);
  EXPECT_EQ(op.messages[0].defaultAnswer, MessageAnswer::No);  // "いいえ" as the other questions
  EXPECT_EQ(op.messages[0].parent, form.get());

  const struct {
    Outcome outcome;
    bool refused;
    std::string told;
  } cases[] = {
      {Outcome::Success(), false, "通番 00000001 を再送信しました。"},
      {Outcome::Failure(kMailOrRouteFailed, "Error 7: Couldn't connect"), false,
       "通番 00000001 の再送信に失敗しました (5100)。\nメールの送信、またはファイルへの保存に失敗しました。\n"
       "(Error 7: Couldn't connect)"},
      {Outcome::Failure(kSaveCancelled, "the operator cancelled the save dialog; nothing was written"), false,
       "通番 00000001 の再送信に失敗しました (5101)。\n保存先の指定が取り消されたため、何も書き込んでいません。\n"
       "(the operator cancelled the save dialog; nothing was written)"},
      {Outcome::Failure(kResendArchiveChanged, "changed since"), true,
       "通番 00000001 は再送信できません "
       "(5311)。\nアーカイブのファイルが保管したときと違うため、再送信しませんでした。\n"
       "(changed since)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    op.messages.clear();
    op.answers = {MessageAnswer::Yes};
    answer.outcome = c.outcome;
    answer.refused = c.refused;
    asked.clear();
    QTest::mouseClick(form->ResendButton(), Qt::LeftButton);
    EXPECT_EQ(asked, std::vector<std::int32_t>{1});
    ASSERT_EQ(op.messages.size(), 2u);
    EXPECT_EQ(op.messages[1].text, c.told);
    EXPECT_EQ(op.messages[1].parent, form.get());
    EXPECT_EQ(form->SelectedSerial(), 1);
  }
}

// The real resend of an archived run from the window: the save dialog asked, the archived bytes
// written, a row added and shown.
TEST_P(HistoryWindowTest, ResendSendsTheArchivedFile) {
  const std::string cii = std::string("CII \x82\xa0\r\n", 8);
  edi::test::WriteFileBytes(state.config.paths.outFolder + "00000002_SND_C03_________.CII", cii);
  ASSERT_TRUE(run::ArchiveRunFiles(state.config.paths, 2, 1).empty());
  edi::test::WriteFileBytes(state.config.paths.outFolder + "00000002_SND_C03_________.CII", "other bytes");
  auto form = OpenForm();
  // The real resend with the test's settings (the window's own reads EDI.ini).
  form->SetResend([&](std::int32_t serial) {
    return run::Resend(state, {serial, state.operatorCode, run::SaveChoice::ByProgramId}, {});
  });
  form->SelectSerial(2);
  op.answers = {MessageAnswer::Yes};
  op.saveAnswers = {site.File("save/chosen.CII")};
  QTest::mouseClick(form->ResendButton(), Qt::LeftButton);
  ASSERT_EQ(op.saveRequests.size(), 1u);
  EXPECT_EQ(op.saveRequests[0].proposedName, "C03SEND.CII");
  // The save dialog and the boxes belong to the history window, above it.
  EXPECT_EQ(op.saveRequests[0].parent, form.get());
  for (const MessageRequest& m : op.messages) EXPECT_EQ(m.parent, form.get()) << m.text;
  EXPECT_EQ(state.ui, ui.get());
  EXPECT_EQ(edi::test::ReadFileBytes(site.File("save/chosen.CII")), cii);
  ASSERT_EQ(op.messages.size(), 2u) << op.messages.back().text;
  EXPECT_EQ(op.messages[1].text, "通番 00000002 を再送信しました。");
  EXPECT_EQ(form->SelectedSerial(), 2);
  EXPECT_EQ(form->RunsGrid()->item(form->RunsGrid()->currentRow(), 8)->text(), Q("2"));
  ASSERT_EQ(form->RowsGrid()->rowCount(), 5);
  EXPECT_EQ(form->RowsGrid()->item(4, 1)->text(), Q("20 再送信"));
  EXPECT_EQ(form->RowsGrid()->item(4, 4)->text(), Q("0000"));

  // A run whose files are not in the archive is refused with the reason after the question; no
  // save dialog is shown.
  op.messages.clear();
  op.answers = {MessageAnswer::Yes};
  form->SelectSerial(3);
  QTest::mouseClick(form->ResendButton(), Qt::LeftButton);
  ASSERT_EQ(op.messages.size(), 2u);
  EXPECT_EQ(op.messages[1].text.rfind("通番 00000003 は再送信できません (", 0), 0u) << op.messages[1].text;
  EXPECT_EQ(op.saveRequests.size(), 1u);
}

// 再送信 of a center that sends by SFTP: the archived bytes reach the server under the run's name,
// without a save dialog.
TEST_P(HistoryWindowTest, ResendOfAnSftpCenterSendsTheArchivedFileToTheServer) {
  if (!edi::test::SshServer::Available()) GTEST_SKIP() << "sshd is not installed (scripts/setup.sh installs it)";
  edi::test::SshServer server;
  edi::test::WriteFileBytes(site.File("known_hosts"), server.KnownHostsLine() + "\n");
  state.config.sftp.value = {server.ClientKey(), false, "", site.File("known_hosts"), 10};
  state.db->ExecuteSql(
      "UPDATE FL1903EDI制御マスタ SET 送受信方式 = 'S', QTX送信ファイルパス = ? WHERE センターコード = 'C03'",
      {server.Url()});
  const std::string cii = std::string("CII \x82\xa0\r\n", 8);
  edi::test::WriteFileBytes(state.config.paths.outFolder + "00000002_SND_C03_________.CII", cii);
  ASSERT_TRUE(run::ArchiveRunFiles(state.config.paths, 2, 1).empty());
  auto form = OpenForm();
  form->SetResend([&](std::int32_t serial) {
    return run::Resend(state, {serial, state.operatorCode, run::SaveChoice::ByProgramId}, {});
  });
  form->SelectSerial(2);
  op.answers = {MessageAnswer::Yes};
  QTest::mouseClick(form->ResendButton(), Qt::LeftButton);
  EXPECT_TRUE(op.saveRequests.empty());
  ASSERT_EQ(op.messages.size(), 2u) << op.messages.back().text;
  EXPECT_EQ(op.messages[1].text, "通番 00000002 を再送信しました。");
  EXPECT_EQ(edi::test::ReadFileBytes(server.Folder() + "00000002_SND_C03_________.CII"), cii);
  ASSERT_EQ(form->RowsGrid()->rowCount(), 5);
  EXPECT_EQ(form->RowsGrid()->item(4, 1)->text(), Q("20 再送信"));
  EXPECT_EQ(form->RowsGrid()->item(4, 4)->text(), Q("0000"));
}

// F3 and the button beside the run button open the window, modal, over the main screen; the
// existing controls keep their places.
TEST_P(HistoryWindowTest, F3OnTheMainScreenOpensIt) {
  MainForm main(state);
  run::CenterEntry e;
  e.centerCode = "C03";
  main.Rows().entries.push_back(e);
  ASSERT_EQ(main.FillGrid().code, "0000");
  ui->SetMainForm(&main);
  ShowActive(&main);
  EXPECT_EQ(main.HistoryButton()->geometry(), TwipsRect(2715, 660, 2475, 375));
  EXPECT_EQ(main.RunButton()->geometry(), TwipsRect(120, 660, 2475, 375));
  EXPECT_EQ(main.HistoryButton()->text(), Q("履歴(F3)"));

  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way);
    std::string seen;
    int listed = -1;
    QTimer::singleShot(0, [&] {
      auto* form = qobject_cast<HistoryForm*>(QApplication::activeModalWidget());
      if (!form) return;
      seen = form->windowTitle().toStdString();
      listed = form->RunsGrid()->rowCount();
      EXPECT_EQ(form->CenterFilter()->count(), 2);  // all centers and C03
      form->reject();
    });
    if (way == 0) {
      main.Grid()->setFocus();
      QTest::keyClick(main.Grid(), Qt::Key_F3);
    } else {
      QTest::mouseClick(main.HistoryButton(), Qt::LeftButton);
    }
    EXPECT_EQ(seen, "処理履歴");
    EXPECT_EQ(listed, 4);
  }
  // Not while a run is going on.
  main.Rows().runBusy = true;
  bool opened = false;
  QTimer::singleShot(0, [&] {
    if (auto* form = qobject_cast<HistoryForm*>(QApplication::activeModalWidget())) {
      opened = true;
      form->reject();
    }
  });
  QTest::keyClick(main.Grid(), Qt::Key_F3);
  QApplication::processEvents();
  EXPECT_FALSE(opened);
  ui->SetMainForm(nullptr);
}

// The run's rows and lines are read with the keyboard alone: Tab reaches the rows and the log,
// Home and End go to the first and last run and row, every row scrolls into view, and the file
// column is as wide as its longest name, the grid scrolling to it.
TEST_P(HistoryWindowTest, TheDetailIsReadWithTheKeyboard) {
  Event(3, "C01", "send", "5002", std::string(60, 'x') + " the transfer package ended with status 9");
  auto form = OpenForm();
  ShowActive(form.get());
  QTableWidget* runs = form->RunsGrid();
  QTableWidget* rows = form->RowsGrid();
  runs->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), runs);
  QTest::keyClick(runs, Qt::Key_End);
  EXPECT_EQ(form->SelectedSerial(), 1);
  QTest::keyClick(runs, Qt::Key_Home);
  EXPECT_EQ(form->SelectedSerial(), 4);
  QTest::keyClick(runs, Qt::Key_Down);  // run 3: six rows
  ASSERT_EQ(rows->rowCount(), 6);
  EXPECT_TRUE(rows->selectedItems().isEmpty()) << "a grid only read shows no selection";

  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order.push_back(QApplication::focusWidget()->objectName().toStdString());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"GRID_ROWS", "LST_LOG", "CMD_VIEW", "CMD_RESEND"}));
  rows->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(rows->currentRow(), 0);
  EXPECT_EQ(rows->selectionModel()->selectedRows().size(), 1);
  QTest::keyClick(rows, Qt::Key_End);
  EXPECT_EQ(rows->currentRow(), 5);
  EXPECT_TRUE(rows->viewport()->rect().contains(rows->visualRect(rows->currentIndex())));
  QTest::keyClick(rows, Qt::Key_Home);
  EXPECT_EQ(rows->currentRow(), 0);
  for (int i = 0; i < 6; ++i) QTest::keyClick(rows, Qt::Key_Right);
  EXPECT_EQ(rows->currentColumn(), 6);
  form->SelectSerial(2);
  const QString name = rows->item(3, 6)->text();
  EXPECT_GE(rows->columnWidth(6), rows->fontMetrics().horizontalAdvance(name));
  QApplication::processEvents();  // the grid's scroll range follows the wider column
  rows->setCurrentCell(3, 6);
  const QRect cell = rows->visualRect(rows->currentIndex());
  EXPECT_TRUE(rows->viewport()->rect().contains(cell)) << "the whole name is not in view";

  // A long reason is broken into lines, not cut.
  form->SelectSerial(3);
  QListWidget* lines = form->LogList();
  ASSERT_EQ(lines->count(), 1);
  EXPECT_GT(lines->visualItemRect(lines->item(0)).height(), 2 * lines->fontMetrics().height() - 2);
  EXPECT_LE(lines->visualItemRect(lines->item(0)).width(), lines->viewport()->width());
}

// On a screen smaller than the window (a large scale factor): the window takes the free area, the
// list of runs gives up the height, and every control is inside the window, none over another.
TEST_P(HistoryWindowTest, FitsAScreenSmallerThanItsDesign) {
  auto form = OpenForm();
  const QRect screen(0, 0, 853, 533);  // 1280 x 800 at 1.5
  FitInto(form.get(), screen, QMargins(1, 15, 1, 1));
  EXPECT_LE(form->width(), 851);
  EXPECT_LE(form->height(), 517);
  const QRect inside = form->rect();
  for (QWidget* w : form->findChildren<QWidget*>()) {
    if (w->parentWidget() != form.get() || !w->isVisible()) continue;
    EXPECT_TRUE(inside.contains(w->geometry())) << w->objectName().toStdString();
  }
  EXPECT_LT(form->RunsGrid()->geometry().bottom(), form->findChild<QWidget*>("tit_edaban")->geometry().top());
  EXPECT_LT(form->LogList()->geometry().bottom(), form->ResendButton()->geometry().top());
  EXPECT_EQ(form->RowsGrid()->height(), Px(1800));  // the run's rows keep their room
}

// A history that cannot be read because another process keeps the database busy is told so.
TEST_P(HistoryWindowTest, ABusyDatabaseIsToldInASentence) {
  auto form = OpenForm();
  state.db->ExecuteSql(state.db->Dialect() == "sqlite" ? "PRAGMA busy_timeout = 300" : "SET lock_timeout = '300ms'");
  state.db = std::make_unique<ResponsiveConnection>(std::move(state.db));
  auto holder = database->LockAgainstReaders("FL1102処理履歴ファイル");
  op.messages.clear();
  EXPECT_FALSE(form->Reload());
  ASSERT_FALSE(op.messages.empty());
  const std::string& shown = op.messages[0].text;
  EXPECT_EQ(shown.rfind("履歴を読み込めませんでした。\nデータベースが他の処理に使われていて", 0), 0u) << shown;
  EXPECT_EQ(op.messages[0].parent, form.get());
  holder.reset();
  EXPECT_TRUE(form->Reload());
  EXPECT_EQ(form->RunsGrid()->rowCount(), 4);
}

INSTANTIATE_TEST_SUITE_P(Db, HistoryWindowTest, testing::ValuesIn(edi::test::AvailableBackends()),
                         edi::test::BackendParamName());

}  // namespace
}  // namespace edi::ui::test
