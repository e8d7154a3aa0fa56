// A run from the main screen through the real stages and the stand-ins of the outside programs:
// what the transfer package reports is the package's, whatever it reads like.
#include <QPushButton>

#include "app/RunFileNames.h"
#include "run/CenterList.h"
#include "run/tests/DemoRunFixture.h"
#include "ui/MainForm.h"
#include "ui/QtOperator.h"
#include "ui/tests/UiTestSupport.h"

namespace edi::ui::test {
namespace {

class RunScreenSendTest : public edi::test::DemoRunTest {};

// The package answers with a status that reads like our stop (9100) or a cancelled save dialog
// (5101): that center's send fails (5002, the package's code in the reason), and the next ticked
// center still runs, without a word of a stop.
TEST_P(RunScreenSendTest, APackageStatusThatReadsLikeOursFailsOnlyThatSend) {
  std::int32_t serial = 0;
  for (const std::string status : {"9100", "5101"}) {
    SCOPED_TRACE(status);
    DemoSettings settings;
    settings.packageSettings = "FAIL=status-" + status + "\n";
    WriteDemoSettings(settings);
    Operator op;
    op.saveAnswers.push_back(tmp_.File("save/C03SEND.CII"));
    MainForm form(state_);
    QtOperator ui(&form);
    state_.Ui = &ui;
    ASSERT_TRUE(run::LoadCenterList(state_.Db.get(), ui, form.Rows()).Ok());
    ASSERT_TRUE(form.FillGrid().Ok());
    std::vector<run::CenterEntry>& rows = form.Rows().Entries;
    ASSERT_EQ(rows[0].CenterCode, "C01");
    ASSERT_EQ(rows[2].CenterCode, "C03");
    rows[0].Selected = rows[2].Selected = true;
    form.ShowRow(0);
    form.ShowRow(2);
    ShowActive(&form);

    form.RunButton()->click();
    serial += 2;

    EXPECT_EQ(rows[0].StateText(run::Stage::kSend), "送信ｴﾗｰ");
    EXPECT_EQ(rows[0].RunCode, kTransferFailed);
    EXPECT_NE(rows[0].Reason.find("status " + status), std::string::npos) << rows[0].Reason;
    EXPECT_EQ(rows[2].RunCode, kResultOk) << rows[2].Reason;
    EXPECT_EQ(rows[2].rowState, run::RowState::kDone);
    EXPECT_EQ(History(serial - 1)[0]["終了コード"], "5002");
    EXPECT_EQ(History(serial)[0]["終了コード"], "0000");
    EXPECT_TRUE(std::filesystem::exists(tmp_.File("old/" + app::SerialText(serial - 1) + ".sha256")));
    for (const std::string& text : op.Texts()) EXPECT_EQ(text.find("中断"), std::string::npos) << text;
    state_.Ui = nullptr;
  }
}

EDI_RUN_TEST_BACKENDS(RunScreenSendTest);

}  // namespace
}  // namespace edi::ui::test
