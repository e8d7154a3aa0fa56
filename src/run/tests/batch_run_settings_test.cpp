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
    for (CenterEntry& e : rows_.entries) e = {};
    rows_.entries.assign(2, {});
    rows_.entries[0].centerCode = "C03";
    rows_.entries[1].centerCode = "C05";
    for (CenterEntry& e : rows_.entries) e.selected = true;
    Stages stages = DefaultStages();
    stages.extraction = [&](const app::RunContext& run, RunServices&) {
      // The file changes while the first center runs.
      test::SiteSettings bad;
      bad.k407365 = c.k407365;
      bad.moreSections = c.more;
      WriteSettings(bad);
      return Outcome::Success();
    };
    stages.conversion = stages.send = [](const app::RunContext&, RunServices&) { return Outcome::Success(); };
    ui_.messages.clear();
    BatchRun(state_, rows_, stages);
    ++serial;
    EXPECT_EQ(rows_.entries[0].runCode, kResultOk);
    EXPECT_EQ(rows_.entries[0].serial, serial);
    EXPECT_EQ(rows_.entries[1].serial, 0);
    EXPECT_EQ(rows_.entries[1].StateText(Stage::kExtraction), "設定ｴﾗｰ");
    EXPECT_NE(rows_.entries[1].reason.find(c.key), std::string::npos) << rows_.entries[1].reason;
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
