// The batch run reads EDI.ini again for each run and holds it to the checks of start-up, on the
// demo site with the real database.
#include <gtest/gtest.h>

#include "run/BatchRun.h"
#include "testsupport/SiteTest.h"

namespace edi::run {
namespace {

class BatchRunSettings : public test::SiteTest {};

// EDI.ini changed while the program runs into what start-up would refuse: the next run is refused
// before it takes a serial, naming the key; the run before it ran.
TEST_P(BatchRunSettings, SettingsStartUpWouldRefuseRefuseTheNextRun) {
  struct Case {
    const char* key;
    std::string k407365, more;
  };
  const Case cases[] = {
      {"[K407365] MINIMAIZE", "MINIMAIZE=abc\nDEMOMODE=0\n", ""},
      {"[PERF] Threads", "MINIMAIZE=0\nDEMOMODE=0\n", "[PERF]\nThreads=abc\n"},
  };
  std::int32_t serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    test::SiteSettings settings;
    settings.smtpPort = 1;
    WriteSettings(settings);
    for (CenterEntry& e : rows_.Entries) e = {};
    rows_.Entries.assign(2, {});
    rows_.Entries[0].CenterCode = "C03";
    rows_.Entries[1].CenterCode = "C05";
    for (CenterEntry& e : rows_.Entries) e.Selected = true;
    Stages stages = DefaultStages();
    stages.Extraction = [&](const app::RunContext& run, RunServices&) {
      // The file changes while the first center runs.
      test::SiteSettings bad;
      bad.k407365 = c.k407365;
      bad.moreSections = c.more;
      WriteSettings(bad);
      return Outcome::Success();
    };
    stages.Conversion = stages.Send = [](const app::RunContext&, RunServices&) { return Outcome::Success(); };
    ui_.messages.clear();
    BatchRun(state_, rows_, stages);
    ++serial;
    EXPECT_EQ(rows_.Entries[0].RunCode, kResultOk);
    EXPECT_EQ(rows_.Entries[0].Serial, serial);
    EXPECT_EQ(rows_.Entries[1].Serial, 0);
    EXPECT_EQ(rows_.Entries[1].StateText(Stage::kExtraction), "設定ｴﾗｰ");
    EXPECT_NE(rows_.Entries[1].Reason.find(c.key), std::string::npos) << rows_.Entries[1].Reason;
    EXPECT_TRUE(site_.History(serial + 1).empty());
    ASSERT_EQ(ui_.messages.size(), 1u);
    // A sentence for the operator, then the setting for support.
    EXPECT_EQ(ui_.messages[0].rfind(std::string("C05: ") + kSettingsProblemMessage + "\n(EDI.ini " + c.key, 0), 0u)
        << ui_.messages[0];
  }
}

EDI_SITE_TEST_BACKENDS(BatchRunSettings);

}  // namespace
}  // namespace edi::run
