#pragma once
// A test on a site (testsupport/Site.h) of each database backend, with what the tests of a site
// use besides: the built edi run on the site, and the state of an in-process run (the screens,
// the batch run, a stage) whose operator interface records every call.
//
//   class MyTest : public edi::test::SiteTest {};   // the demo data; SiteTest(SiteData::kEmpty)
//   TEST_P(MyTest, ...) {
//     WriteSettings();
//     const ProgramRun run = Edi({"run", "C01"});
//     EXPECT_EQ(site_.History(1)[0]["終了コード"], "0000");
//   }
//   EDI_SITE_TEST_BACKENDS(MyTest);
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/RunContext.h"
#include "run/CenterList.h"
#include "run/Stage.h"
#include "testsupport/Program.h"
#include "testsupport/RecordingOperator.h"
#include "testsupport/Site.h"

namespace edi::test {

class SiteTest : public testing::TestWithParam<Backend> {
 protected:
  explicit SiteTest(SiteData data = SiteData::kDemo);

  // The built edi on the site, run to its end (killed at the limit) or started in the background.
  ProgramRun Edi(const std::vector<std::string>& args, std::chrono::seconds limit = std::chrono::seconds(60)) const;
  StartedProgram StartEdi(const std::vector<std::string>& args) const;

  // EDI.ini of the site (Site::WriteSettings, Site::WriteSettingsText); state_ reads it again as a
  // run would, its folders and colours staying the test's.
  void WriteSettings(const SiteSettings& settings = {});
  void WriteSettingsText(const std::string& utf8);

  // Opens the run with serial 123 (a row of serial 122 already there); its serial.
  std::int32_t OpenRun123(const std::string& center);
  // The run value of a serial and center, as the batch run builds it when the run opens.
  app::RunContext MakeRun(std::int32_t serial, const std::string& center);
  run::RunServices Services();
  // Runs one stage for the serial and center; the outcome's code.
  template <typename Stage>
  ResultCode RunStage(Stage&& stage, std::int32_t serial, const std::string& center) {
    run::RunServices services = Services();
    return stage(MakeRun(serial, center), services).code;
  }

  Site site_;
  Program edi_ = Program::Edi();
  RecordingOperator ui_;
  // The folders of the site, colours normal 1, error 9, done 2, busy 3, the operator interface ui_.
  app::AppState state_;
  run::CenterRows rows_;

 private:
  void ReadSettingsAgain();
};

#define EDI_SITE_TEST_BACKENDS(Suite) \
  INSTANTIATE_TEST_SUITE_P(Db, Suite, testing::ValuesIn(edi::test::AvailableBackends()), edi::test::BackendParamName())

}  // namespace edi::test
