// A site of two machines on one database, run by the real edi tool: two base folders, each with
// its own work folders, stand-ins of the outside programs and machine name (EDI_MACHINE_NAME), and
// one database (SQLite, and the PostgreSQL cluster of the test command). One run of a center at a
// time across both, another center side by side, a run killed outright that blocks nothing and is
// closed by its own machine only, the runs' story read on the other machine, resends across the
// site.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "db/CenterLock.h"
#include "db/RunEvents.h"
#include "run/tests/DemoRunFixture.h"
#include "testsupport/EdiTool.h"

namespace edi::test {
namespace {

namespace fs = std::filesystem;

struct Machine {
  std::string name;
  TempDir dir;

  std::string Base() const { return dir.path().string(); }
  std::string Folder(const std::string& name) const { return dir.Folder() + name; }
};

class SiteTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!tool_.Available()) GTEST_SKIP() << "edi is not built";
    database_ = TestDatabase::Create(GetParam());
    database_->LoadDemoData();
    // The partners' paths of the control master are the site's: one folder for both machines.
    fs::create_directories(shared_.File("save"));
    fs::create_directories(shared_.File("qtx-send"));
    database_->Db().ExecuteSql(
        "UPDATE FL1903EDI制御マスタ SET QTX送信ファイルパス = ? || substr(QTX送信ファイルパス, 15)"
        " WHERE QTX送信ファイルパス LIKE '/tmp/edi-demo/%'",
        {shared_.Folder()});
    a_.name = "PC-A";
    b_.name = "PC-B";
    for (Machine* m : {&a_, &b_}) LayOutDemoMachine(m->dir.Folder(), *database_, {});
  }

  // The machine's extraction program from now on: held for a minute, its process ID in pids.txt;
  // or as the demo has it.
  static void HoldExtraction(const Machine& m) {
    DemoSettings s;
    s.extractionSettings = "SLEEP_MS=60000\nPID_FILE=" + m.Folder("pids.txt") + "\n";
    WriteFileBytes(m.Folder("bin/extract_sim.ini"), DemoExtractionSettings(m.dir.Folder(), s));
  }
  static void ReleaseExtraction(const Machine& m) {
    WriteFileBytes(m.Folder("bin/extract_sim.ini"), DemoExtractionSettings(m.dir.Folder(), {}));
  }

  // The process ID of the machine's held extraction program, once it runs.
  static pid_t HeldExtractionProgram(const Machine& m) {
    for (int i = 0; i < 1500; ++i) {
      std::istringstream in(ReadFileBytes(m.Folder("pids.txt")));
      pid_t program = 0;
      if (in >> program && program > 0) return program;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the extraction program of " << m.name << " did not start";
    return 0;
  }

  // Runs the center on the machine and kills that run outright (SIGKILL) while it extracts, and
  // its extraction program with it.
  void KillRunWhileItExtracts(const Machine& m, const std::string& center) {
    fs::remove(m.Folder("pids.txt"));
    HoldExtraction(m);
    StartedTool killed = Start(m, {"run", "--operator", "OP", center});
    const pid_t extraction = HeldExtractionProgram(m);
    ASSERT_GT(extraction, 0) << killed.OutputSoFar();
    killed.Signal(SIGKILL);
    killed.Wait();
    kill(extraction, SIGKILL);  // the outside program has no reason to live on either
    ReleaseExtraction(m);
    // The PostgreSQL server drops the session's locks once its process has seen the connection go.
    bool free = false;
    for (int i = 0; i < 250 && !free; ++i) {
      free = db::CenterLock(database_->Db(), center).Taken();
      if (!free) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(free) << center << " is still locked";
  }

  ToolRun Edi(const Machine& m, const std::vector<std::string>& args) const {
    return tool_.Run(args, m.Base(), std::chrono::seconds(60), {{"EDI_MACHINE_NAME", m.name}});
  }
  StartedTool Start(const Machine& m, const std::vector<std::string>& args) const {
    return tool_.Start(args, m.Base(), {{"EDI_MACHINE_NAME", m.name}});
  }

  // Column values of the history rows of a serial, by branch.
  std::vector<std::string> Column(std::int32_t serial, const std::string& column) {
    std::vector<std::string> values;
    db::ResultSet rs = database_->Db().OpenReadOnly("SELECT * FROM FL1102処理履歴ファイル WHERE 通番 = ? ORDER BY 枝番",
                                                    {std::int64_t{serial}});
    for (; !rs.AtEnd(); rs.MoveNext()) values.push_back(rs.Get(column).value_or("null"));
    return values;
  }
  // The serials of the runs of a center.
  std::vector<std::string> RunsOf(const std::string& center) {
    std::vector<std::string> serials;
    db::ResultSet rs = database_->Db().OpenReadOnly(
        "SELECT 通番 FROM FL1102処理履歴ファイル WHERE 枝番 = 0 AND センターコード = ? ORDER BY 通番", {center});
    for (; !rs.AtEnd(); rs.MoveNext()) serials.push_back(*rs.Get("通番"));
    return serials;
  }

  EdiTool tool_;
  TempDir shared_;
  std::unique_ptr<TestDatabase> database_;
  Machine a_, b_;
};

// While machine A extracts C03, machine B's run of C03 is refused before it takes a serial or
// extracts, naming A and A's serial, and B's batch goes on with C05, which runs side by side; a
// resend of a C03 run on B is refused the same way. B reads the runs of A with A's operator,
// reasons and events.
TEST_P(SiteTest, OneRunOfACenterAtATimeAcrossTheSite) {
  ToolRun first = Edi(a_, {"run", "--operator", "OPA", "C03"});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  ToolRun mail = Edi(a_, {"run", "--operator", "OPA", "C02"});  // nobody listens on the mail port
  ASSERT_EQ(mail.exitCode, 1) << mail.out << mail.err;

  HoldExtraction(a_);
  StartedTool held = Start(a_, {"run", "--operator", "OPA", "C03"});
  const pid_t extraction = HeldExtractionProgram(a_);
  ASSERT_GT(extraction, 0) << held.OutputSoFar();

  ToolRun other = Edi(b_, {"run", "--operator", "OPB", "C03", "C05"});
  EXPECT_EQ(other.exitCode, 1) << other.out << other.err;
  EXPECT_TRUE(std::regex_search(other.out, std::regex("\n- +C03 +\\S+ +他端末処理中 +9200\n"))) << other.out;
  EXPECT_TRUE(std::regex_search(other.out, std::regex("\n00000004 +C05 +\\S+ +OK +OK +OK +0000\n"))) << other.out;
  // The message after the batch goes to standard error, beside the run's lines.
  EXPECT_NE(other.err.find("センター C03 は他の端末 (PC-A, 通番 00000003) で処理中です"), std::string::npos)
      << other.err;
  // Nothing of C03 started on B: no serial, no command file, no local file.
  EXPECT_EQ(RunsOf("C03"), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(Column(3, "終了コード"), (std::vector<std::string>{"null"}));  // A's run, still in its extraction
  for (const char* folder : {"pr", "out"}) {
    for (const auto& entry : fs::directory_iterator(b_.Folder(folder))) {
      EXPECT_EQ(entry.path().filename().string().find("00000003"), std::string::npos) << entry.path();
      EXPECT_EQ(entry.path().filename().string().find("C03"), std::string::npos) << entry.path();
    }
  }
  // B's JSON line of the refused center: no serial, the code and the reason.
  ToolRun json = Edi(b_, {"run", "--json", "C03"});
  EXPECT_EQ(json.exitCode, 1) << json.out << json.err;
  EXPECT_NE(json.out.find("\"serial\":null,\"center\":\"C03\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"code\":\"9200\""), std::string::npos) << json.out;

  // A resend of the center's run, on B, while A holds the center.
  const std::vector<std::string> rowsBefore = Column(1, "終了コード");
  ToolRun resend = Edi(b_, {"resend", "1"});
  EXPECT_EQ(resend.exitCode, 1) << resend.out << resend.err;
  EXPECT_NE(resend.err.find("refused (9200): センター C03 は他の端末 (PC-A, 通番 00000003) で処理中です"),
            std::string::npos)
      << resend.err;
  EXPECT_EQ(Column(1, "終了コード"), rowsBefore);

  // The story of A's runs, read on B: operator, reasons, events and the machine that wrote them.
  ToolRun story = Edi(b_, {"history", "2"});
  EXPECT_EQ(story.exitCode, 0) << story.err;
  EXPECT_TRUE(std::regex_search(story.out, std::regex("\n  [0-9/: ]+  C02  start  operator OPA  \\[PC-A\\]\n")))
      << story.out;
  EXPECT_TRUE(std::regex_search(story.out, std::regex("\n  [0-9/: ]+  C02  send  5100  [^\n]+  \\[PC-A\\]\n")))
      << story.out;
  EXPECT_TRUE(std::regex_search(story.out, std::regex("\n  [0-9/: ]+  C02  end  5100  \\[PC-A\\]\n"))) << story.out;
  ToolRun listed = Edi(b_, {"history"});
  EXPECT_TRUE(
      std::regex_search(listed.out, std::regex("\n00000002 +[0-9/]+ +[0-9:]+ +C02 +OPA +0000 +0000 +5100 +5100\n")))
      << listed.out;
  EXPECT_TRUE(std::regex_search(listed.out, std::regex("\n00000004 +[0-9/]+ +[0-9:]+ +C05 +OPB "))) << listed.out;

  held.Signal(SIGTERM);
  const ToolRun stopped = held.Wait();
  EXPECT_EQ(stopped.exitCode, 128 + SIGTERM) << stopped.out << stopped.err;
}

// A run killed outright (SIGKILL) while it extracts blocks nothing: the other machine runs the
// center at once, leaving the killed run's rows as they are. The next run on the killed run's own
// machine closes them with 9100 and the reason, and never the rows of a run the other machine left
// open the same way, which that machine's next run closes.
TEST_P(SiteTest, ARunKilledOutrightBlocksNothingAndIsClosedByItsOwnMachine) {
  ASSERT_NO_FATAL_FAILURE(KillRunWhileItExtracts(a_, "C03"));

  ToolRun after = Edi(b_, {"run", "--operator", "OPB", "C03"});
  EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
  EXPECT_TRUE(std::regex_search(after.out, std::regex("\n00000002 +C03 +\\S+ +OK +OK +OK +0000\n"))) << after.out;
  EXPECT_EQ(Column(1, "終了コード"), (std::vector<std::string>{"null"}));  // A's: not B's to close

  // B is killed the same way, in a run of C05.
  ASSERT_NO_FATAL_FAILURE(KillRunWhileItExtracts(b_, "C05"));

  ToolRun next = Edi(a_, {"run", "--operator", "OPA", "C05"});
  EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
  EXPECT_EQ(Column(1, "終了コード"), (std::vector<std::string>{"9100"}));
  EXPECT_EQ(Column(1, "詳細コード"), (std::vector<std::string>{"9100"}));
  EXPECT_NE(Column(1, "処理終了日付").front(), "null");
  EXPECT_EQ(Column(3, "終了コード"), (std::vector<std::string>{"null"}));  // B's
  EXPECT_TRUE(std::regex_search(next.err, std::regex("\t00000001\tC03\tend\t9100\t[^\n]*gone"))) << next.err;
  ToolRun story = Edi(b_, {"history", "1"});
  EXPECT_TRUE(std::regex_search(
      story.out,
      std::regex("\n  [0-9/: ]+  C03  end  9100  the run of process [0-9]+ on PC-A is gone[^\n]*\\[PC-A\\]\n")))
      << story.out;

  ToolRun onB = Edi(b_, {"run", "C03"});
  EXPECT_EQ(onB.exitCode, 0) << onB.out << onB.err;
  EXPECT_EQ(Column(3, "終了コード"), (std::vector<std::string>{"9100"}));
}

// A resend on the machine that did not run the run: refused with that machine named while this
// machine's OLD_FILE does not hold the run's archive; sent once both machines share OLD_FILE.
TEST_P(SiteTest, AResendFromAnyMachineNeedsTheSharedArchive) {
  ToolRun ran = Edi(a_, {"run", "--operator", "OPA", "C03"});
  ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;

  ToolRun refused = Edi(b_, {"resend", "1"});
  EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("refused (5310): run 00000001 ran on PC-A and was archived in its OLD_FILE"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(Column(1, "処理種別").size(), 4u);  // nothing added

  // B's OLD_FILE is A's, shared.
  const std::string ini = b_.Folder("EDI.ini");
  std::string text = ReadFileBytes(ini);
  const std::string own = "OLD_FILE=" + b_.Folder("old/");
  text.replace(text.find(own), own.size(), "OLD_FILE=" + a_.Folder("old/"));
  WriteFileBytes(ini, text);
  fs::remove(shared_.File("save/C03SEND.CII"));
  ToolRun sent = Edi(b_, {"resend", "1", "--operator", "OPB"});
  EXPECT_EQ(sent.exitCode, 0) << sent.out << sent.err;
  EXPECT_NE(sent.out.find("00000001 C03 W: sent again (0000)"), std::string::npos) << sent.out;
  EXPECT_EQ(ReadFileBytes(shared_.File("save/C03SEND.CII")),
            ReadFileBytes(a_.Folder("old/00000001_SND_C03_________.CII")));
  ToolRun story = Edi(a_, {"history", "1"});
  EXPECT_TRUE(std::regex_search(story.out, std::regex("\n  [0-9/: ]+  C03  resend-end  0000  \\[PC-B\\]\n")))
      << story.out;
  // The resend's end is about the send row it added.
  const std::vector<db::RunEvent> events = db::RunEventsOf(database_->Db(), 1);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event, "resend-end");
  EXPECT_EQ(events.back().operatorCode, "OPB");
  EXPECT_EQ(events.back().branch, std::optional<std::int16_t>(4));
}

EDI_RUN_TEST_BACKENDS(SiteTest);

}  // namespace
}  // namespace edi::test
