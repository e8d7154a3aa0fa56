// edi run and edi resend end to end among files that nobody should trust: names planted in the
// shared folders (links, hard links), an archive folder that is the work folder, signals at the
// late points of a run, and a run killed outright. Each test checks that nothing outside the run's
// own files changed.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "app/RunFileNames.h"
#include "platform/OperationLog.h"
#include "run/BatchRun.h"
#include "testsupport/SiteTest.h"

namespace edi::test {
namespace {

namespace fs = std::filesystem;

// Waits until a name beginning with prefix appears in folder (inotify, so that a file that lives
// for a moment is seen); false when none did within the time.
bool WaitForName(const std::string& folder, const std::string& prefix, std::chrono::seconds limit) {
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return false;
  inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  auto seen = [&] {
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + limit;
  bool found = seen();
  alignas(inotify_event) char buffer[4096];
  while (!found && std::chrono::steady_clock::now() < until) {
    const ssize_t n = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::string(event->name).rfind(prefix, 0) == 0) found = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (n <= 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  close(watch);
  return found;
}

class UntrustedFilesTest : public SiteTest {
 protected:
  void SetUp() override {
    fs::create_directories(site_.File("elsewhere"));
    // Files of other parties, outside every folder a run writes: none of them may ever change.
    WriteFileBytes(Elsewhere("edi.db.copy"), "the only copy of a database");
    WriteFileBytes(Elsewhere("secret.txt"), "somebody's private text");
    fs::permissions(Elsewhere("secret.txt"), fs::perms::owner_read | fs::perms::owner_write);
    elsewhere_ = FolderState(site_.File("elsewhere"));
  }
  void TearDown() override {
    EXPECT_EQ(FolderState(site_.File("elsewhere")), elsewhere_) << "a file outside the run's own changed";
  }

  std::string Elsewhere(const std::string& name) const { return site_.File("elsewhere/" + name); }

  // The demo's settings; oldFile, when given, is the value of [PATH] OLD_FILE.
  void Settings(std::optional<int> smtpPort = 1, const std::string& extraction = "", const std::string& oldFile = "") {
    SiteSettings s;
    s.smtpPort = smtpPort;
    s.extractionSettings = extraction;
    WriteSettings(s);
    if (!oldFile.empty()) site_.ChangeSettings({"OLD_FILE=" + oldFile});
  }

  // edi on the site, to its end: the exit status and what it said.
  std::pair<int, std::string> Run(const std::vector<std::string>& args) {
    const ProgramRun run = Edi(args);
    return {run.exitCode, run.Output()};
  }

  std::vector<platform::OperationEvent> Log(std::int32_t serial) {
    return platform::ReadOperationLog(site_.File("OPERATION.LOG"), serial);
  }
  bool Logged(std::int32_t serial, const std::string& event, const std::string& text) {
    for (const platform::OperationEvent& e : Log(serial)) {
      if (e.event == event && e.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // A local file of C03 (send method W) of about the given size, so that its copies take a moment.
  void LargeLocalFileForC03(std::size_t bytes) {
    fs::create_directories(site_.File("samples"));
    const std::string records = ReadFileBytes(DemoLocalPath("C03_0100.LOC"));
    std::string local;
    local.reserve(bytes + records.size());
    while (local.size() < bytes) local += records;
    WriteFileBytes(site_.File("samples/C03_0100.LOC"), local);
  }

  std::map<std::string, std::string> elsewhere_;
};

// A lock file that is a link (to a database copy, say) or a hard link: edi run and edi resend
// refuse to start (exit 3, with the reason) and the file it names keeps every byte; a link to a
// missing path creates nothing.
TEST_P(UntrustedFilesTest, ALockFileThatIsALinkIsRefusedAndWhatItNamesStays) {
  Settings();
  const std::string lock = site_.File("edi-run.lock");
  for (const std::string how : {"symbolic", "hard", "dangling"}) {
    SCOPED_TRACE(how);
    fs::remove(lock);
    if (how == "symbolic") fs::create_symlink(Elsewhere("edi.db.copy"), lock);
    if (how == "hard") fs::create_hard_link(Elsewhere("edi.db.copy"), lock);
    if (how == "dangling") fs::create_symlink(Elsewhere("missing.db"), lock);
    auto [run, runText] = Run({"run", "C05"});
    EXPECT_EQ(run, 3) << runText;
    EXPECT_NE(runText.find("the lock file cannot be opened: " + lock), std::string::npos) << runText;
    EXPECT_NE(runText.find(run::kLockUnusableMessage), std::string::npos) << runText;
    auto [resend, resendText] = Run({"resend", "1"});
    EXPECT_EQ(resend, 3) << resendText;
    EXPECT_NE(resendText.find(run::kLockUnusableMessage), std::string::npos) << resendText;
    EXPECT_TRUE(site_.History(1).empty());
    EXPECT_FALSE(fs::exists(Elsewhere("missing.db")));
    fs::remove(lock);
  }
}

// A private file linked under a name of the run in the out folder (a mail center's numbered XML
// document, and a local file of a CII mail center) is never converted, attached, mailed or
// archived: each listing skips it and the operational log says so.
TEST_P(UntrustedFilesTest, APrivateFileLinkedUnderARunsNameNeverLeaves) {
  SmtpSink& server = site_.StartMailServer();
  Settings(std::nullopt);
  // The runs take the serials in the order of the list: C02 first.
  fs::create_symlink(Elsewhere("secret.txt"), site_.File("out/00000001_SND_C02_________9999.LOC"));
  fs::create_symlink(Elsewhere("secret.txt"), site_.File("out/00000002_SND_C04_________0099.XML"));
  auto [status, text] = Run({"run", "C04", "C02"});
  EXPECT_EQ(status, 0) << text;
  for (const std::string& eml : server.Messages()) {
    EXPECT_EQ(ReadFileBytes(eml).find("0099.XML"), std::string::npos) << eml;
    EXPECT_EQ(ReadFileBytes(eml).find("c29tZWJvZHkncyBwcml2YXRl"), std::string::npos) << "the secret, in base64";
  }
  EXPECT_FALSE(server.Messages().empty());
  for (const fs::directory_entry& e : fs::directory_iterator(site_.File("old"))) {
    EXPECT_EQ(fs::symlink_status(e.path()).type(), fs::file_type::regular) << e.path();
    EXPECT_EQ(ReadFileBytes(e.path().string()).find("somebody's private"), std::string::npos) << e.path();
  }
  EXPECT_FALSE(fs::exists(site_.File("old/00000001_SND_C02_________9999.LOC")));
  EXPECT_FALSE(fs::exists(site_.File("old/00000002_SND_C04_________0099.XML")));
  EXPECT_TRUE(Logged(1, "skipped", "00000001_SND_C02_________9999.LOC is a symbolic link, not a regular file"));
  EXPECT_TRUE(Logged(2, "skipped", "00000002_SND_C04_________0099.XML is a symbolic link, not a regular file"));
  for (const auto& row : site_.History(1)) {
    EXPECT_EQ(row.at("ファイル名").find("9999.LOC"), std::string::npos) << "the link was converted";
  }
}

// OLD_FILE naming the work folder (the same folder, a path through "..", a link to it): the run
// sends, the archive copies nothing onto itself and says so, no file of the run is emptied, and
// edi resend then refuses (nothing archived to send again) instead of sending an empty file.
// check-config calls the setting an error.
TEST_P(UntrustedFilesTest, AnArchiveFolderThatIsTheWorkFolderEmptiesNothing) {
  fs::create_directory_symlink(site_.File("out"), site_.File("out-link"));
  const std::string d = site_.Folder();
  std::int32_t serial = 0;
  for (const std::string& old : {d + "out/", d + "pr/../out/", d + "out-link/"}) {
    SCOPED_TRACE(old);
    ++serial;
    Settings(1, "", old);
    auto [status, text] = Run({"run", "C03"});
    EXPECT_EQ(status, 0) << text;
    const std::string cii = site_.File("out/" + app::SerialText(serial) + "_SND_C03_________.CII");
    EXPECT_GT(fs::file_size(cii), 0u);
    EXPECT_EQ(ReadFileBytes(site_.File("save/C03SEND.CII")), ReadFileBytes(cii));
    EXPECT_GT(fs::file_size(site_.File("out/" + app::SerialText(serial) + "_SND_C03_________0100.LOC")), 0u);
    EXPECT_TRUE(Logged(serial, "archive", "is not copied onto itself")) << text;

    const std::size_t rows = site_.History(serial).size();
    auto [resend, resendText] = Run({"resend", std::to_string(serial)});
    EXPECT_EQ(resend, 1) << resendText;
    EXPECT_NE(resendText.find("5310"), std::string::npos) << resendText;
    EXPECT_EQ(site_.History(serial).size(), rows) << "the refused resend wrote a row";

    auto [check, checkText] = Run({"check-config"});
    EXPECT_EQ(check, 1) << checkText;
    EXPECT_NE(checkText.find("error    [PATH] OLD_FILE " + old + " is the folder of [PATH] EDIOUTFIL"),
              std::string::npos)
        << checkText;
  }
}

// SIGTERM at the late points of a run, while method W copies the partner's file and while the
// archive copies, after the send was recorded 0000: the run ends 0000 and is archived, edi says
// that no run was stopped and names the center that did not begin, and no row is closed with 9100.
TEST_P(UntrustedFilesTest, ALateStopSaysWhatWasDone) {
  LargeLocalFileForC03(16 << 20);
  Settings(1, "SAMPLES=" + site_.File("samples") + "/\n");
  struct Case {
    const char* point;
    std::string folder;  // where the file beside appears
    std::string prefix;
  };
  const Case cases[] = {
      {"the copy of method W", site_.File("save"), ".C03SEND.CII.tmp-"},
      {"the archive", site_.File("old"), ".0000000"},
  };
  std::int32_t serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    ++serial;
    StartedProgram edi = StartEdi({"run", "C03", "C05"});
    ASSERT_GT(edi.Pid(), 0);
    ASSERT_TRUE(WaitForName(c.folder, c.prefix, std::chrono::seconds(120))) << edi.OutputSoFar();
    edi.Signal(SIGTERM);
    const ProgramRun run = edi.Wait(std::chrono::seconds(60));
    const std::string text = run.Output();
    ASSERT_TRUE(run.ended) << text;
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << text;
    EXPECT_NE(text.find("stopped by SIGTERM: 1 center(s) not begun"), std::string::npos) << text;
    EXPECT_EQ(text.find("closed with 9100"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\n\\d{8} +C03 +\\S+ +OK +OK +OK +0000"))) << text;
    for (const auto& row : site_.History(serial)) EXPECT_EQ(row.at("終了コード"), "0000") << row.at("処理種別");
    const std::string cii = app::SerialText(serial) + "_SND_C03_________.CII";
    EXPECT_EQ(ReadFileBytes(site_.File("old/" + cii)), ReadFileBytes(site_.File("out/" + cii)));
    EXPECT_TRUE(fs::exists(site_.File("old/" + app::SerialText(serial) + ".sha256")));
    EXPECT_TRUE(site_.History(serial + 1).empty()) << "C05 began";
  }
}

// SIGKILL at the late points: the partner's older file of method W stays whole until the new one
// is (never a piece under its name), and no archive copy is ever a piece of its file.
TEST_P(UntrustedFilesTest, ARunKilledWhileItCopiesLeavesNoPieceUnderAFinalName) {
  LargeLocalFileForC03(16 << 20);
  Settings(1, "SAMPLES=" + site_.File("samples") + "/\n");
  const std::string partner = site_.File("save/C03SEND.CII");
  WriteFileBytes(partner, "the partner's older file");
  for (const auto& [folder, prefix] : {std::pair{site_.File("save"), std::string(".C03SEND.CII.tmp-")},
                                       std::pair{site_.File("old"), std::string(".00000002_SND_C03")}}) {
    SCOPED_TRACE(folder);
    StartedProgram edi = StartEdi({"run", "C03"});
    ASSERT_GT(edi.Pid(), 0);
    ASSERT_TRUE(WaitForName(folder, prefix, std::chrono::seconds(120))) << edi.OutputSoFar();
    edi.Signal(SIGKILL);
    edi.Wait(std::chrono::seconds(20));
    const std::string partnerNow = ReadFileBytes(partner);
    std::string whole;
    for (std::int32_t serial : {1, 2}) {
      const std::string name = site_.File("out/" + app::SerialText(serial) + "_SND_C03_________.CII");
      if (fs::exists(name) && ReadFileBytes(name) == partnerNow) whole = name;
    }
    EXPECT_TRUE(partnerNow == "the partner's older file" || !whole.empty())
        << "a piece of " << partnerNow.size() << " bytes under the partner's name";
    for (const fs::directory_entry& e : fs::directory_iterator(site_.File("old"))) {
      const std::string name = e.path().filename().string();
      if (name[0] == '.' || name.ends_with(".sha256")) continue;
      EXPECT_EQ(ReadFileBytes(e.path().string()), ReadFileBytes(site_.File("out/" + name))) << name;
    }
  }
}

// A run killed outright takes its outside program with it: the extraction program (its process
// group's leader) ends at once instead of running on alone.
TEST_P(UntrustedFilesTest, TheOutsideProgramEndsWithAKilledRun) {
  Settings(1, site_.HeldExtraction(30000) + "HELPER=1\nIGNORE_TERM=1\n");
  StartedProgram edi = StartEdi({"run", "C01"});
  ASSERT_GT(edi.Pid(), 0);
  const auto [program, helper] = site_.HeldExtractionProgram();
  ASSERT_GT(program, 0) << "the extraction program did not start";
  edi.Signal(SIGKILL);
  edi.Wait(std::chrono::seconds(20));
  for (int i = 0; i < 250 && ProcessAlive(program); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ProcessAlive(program)) << "the extraction program outlived the run";
  if (helper > 0 && ProcessAlive(helper)) kill(helper, SIGKILL);  // what it started itself is its own
}

EDI_SITE_TEST_BACKENDS(UntrustedFilesTest);

}  // namespace
}  // namespace edi::test
