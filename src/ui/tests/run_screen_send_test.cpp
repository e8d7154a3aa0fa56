// A run from the main screen through the real stages and the stand-ins of the outside programs:
// what the transfer package reports is the package's, whatever it reads like.
#include <QPushButton>

#include "app/RunFileNames.h"
#include "run/CenterList.h"
#include "testsupport/SiteTest.h"
#include "ui/MainForm.h"
#include "ui/QtOperator.h"
#include "ui/tests/UiTestSupport.h"

namespace edi::ui::test {
namespace {

class RunScreenSendTest : public edi::test::SiteTest {};

// The package answers with a status that reads like our stop (9100) or a cancelled save dialog
// (5101): that center's send fails (5002, the package's code in the reason), and the next ticked
// center still runs, without a word of a stop.
TEST_P(RunScreenSendTest, APackageStatusThatReadsLikeOursFailsOnlyThatSend) {
  std::int32_t serial = 0;
  for (const std::string status : {"9100", "5101"}) {
    SCOPED_TRACE(status);
    edi::test::SiteSettings settings;
    settings.packageSettings = "FAIL=status-" + status + "\n";
    WriteSettings(settings);
    Operator op;
    op.saveAnswers.push_back(site_.File("save/C03SEND.CII"));
    MainForm form(state_);
    QtOperator ui(&form);
    state_.ui = &ui;
    ASSERT_TRUE(run::LoadCenterList(state_.db.get(), ui, form.Rows()).Ok());
    ASSERT_TRUE(form.FillGrid().Ok());
    std::vector<run::CenterEntry>& rows = form.Rows().entries;
    ASSERT_EQ(rows[0].centerCode, "C01");
    ASSERT_EQ(rows[2].centerCode, "C03");
    rows[0].selected = rows[2].selected = true;
    form.ShowRow(0);
    form.ShowRow(2);
    ShowActive(&form);

    form.RunButton()->click();
    serial += 2;

    EXPECT_EQ(rows[0].StateText(run::Stage::kSend), "送信ｴﾗｰ");
    EXPECT_EQ(rows[0].runCode, kTransferFailed);
    EXPECT_NE(rows[0].reason.find("status " + status), std::string::npos) << rows[0].reason;
    EXPECT_EQ(rows[2].runCode, kResultOk) << rows[2].reason;
    EXPECT_EQ(rows[2].rowState, run::RowState::kDone);
    EXPECT_EQ(site_.History(serial - 1)[0]["終了コード"], "5002");
    EXPECT_EQ(site_.History(serial)[0]["終了コード"], "0000");
    EXPECT_TRUE(std::filesystem::exists(site_.File("old/" + app::SerialText(serial - 1) + ".sha256")));
    for (const std::string& text : op.Texts()) EXPECT_EQ(text.find("中断"), std::string::npos) << text;
    state_.ui = nullptr;
  }
}

EDI_SITE_TEST_BACKENDS(RunScreenSendTest);

}  // namespace
}  // namespace edi::ui::test
