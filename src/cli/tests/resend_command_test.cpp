// edi resend end to end: runs of the demo centers by edi run, then each sent again by the real
// tool from the archive through the TCP stand-in, a mail server on loopback and the configured
// file path; refusals with their exit status and the history left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cli/tests/JsonLines.h"
#include "platform/RunLock.h"
#include "platform/Sha256.h"
#include "testsupport/SiteTest.h"
#include "testsupport/SmtpSink.h"

namespace edi::test {
namespace {

namespace fs = std::filesystem;

class ResendCommand : public SiteTest {
 protected:
  std::string Archived(const std::string& name) const { return ReadFileBytes(site_.File("old/" + name)); }
};

TEST_P(ResendCommand, SendsEachRunAgainFromTheArchive) {
  SmtpSink& server = site_.StartMailServer();
  WriteSettings();
  ProgramRun ran = Edi({"run", "--operator", "0000001", "C01", "C02", "C03"});
  ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
  const std::string c01 = "00000001_SND_C01_________.CII", c02 = "00000002_SND_C02_________.CII",
                    c03 = "00000003_SND_C03_________.CII";
  ASSERT_FALSE(Archived(c01).empty());
  ASSERT_EQ(server.Messages().size(), 1u);
  // What the partners got is gone, and the work folder holds other bytes now: a resend sends the
  // archive's.
  fs::remove_all(site_.File("partner"));
  fs::remove(site_.File("save/C03SEND.CII"));
  for (const std::string& name : {c01, c02, c03}) WriteFileBytes(site_.File("out/" + name), "not this");

  ProgramRun tcp = Edi({"resend", "1", "--operator", "0000002"});
  EXPECT_EQ(tcp.exitCode, 0) << tcp.out << tcp.err;
  EXPECT_NE(tcp.out.find("00000001 C01 Z: sent again (0000)\n"), std::string::npos) << tcp.out;
  EXPECT_NE(tcp.out.find("  " + c01 + "  " + std::to_string(Archived(c01).size()) + " bytes  SHA-256 " +
                         platform::Sha256Hex(Archived(c01)) + "\n"),
            std::string::npos)
      << tcp.out;
  EXPECT_EQ(ReadFileBytes(site_.File("partner/00000001_P05_F01_C01SEND.CII")), Archived(c01));

  ProgramRun mail = Edi({"resend", "2"});
  EXPECT_EQ(mail.exitCode, 0) << mail.out << mail.err;
  auto messages = server.Messages();
  ASSERT_EQ(messages.size(), 2u);
  ASSERT_TRUE(ParseMail(messages[1], site_.File("parsed")));
  EXPECT_EQ(ReadFileBytes(site_.File("parsed/attachments/" + c02)), Archived(c02));

  ProgramRun file = Edi({"resend", "3"});
  EXPECT_EQ(file.exitCode, 0) << file.out << file.err;
  EXPECT_EQ(ReadFileBytes(site_.File("save/C03SEND.CII")), Archived(c03));

  // Each run: one row more, a send row with the resend's detail code; the log lines on standard
  // error and in edi history SERIAL.
  for (std::int32_t serial = 1; serial <= 3; ++serial) {
    auto rows = site_.History(serial);
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[rows.size() - 2]["処理種別"], "20");
    EXPECT_EQ(rows[rows.size() - 2]["詳細コード"], "0000");
    EXPECT_EQ(rows.back()["処理種別"], "20");
    EXPECT_EQ(rows.back()["詳細コード"], "5300");
    EXPECT_EQ(rows.back()["終了コード"], "0000");
  }
  EXPECT_TRUE(std::regex_search(tcp.err, std::regex("\t00000001\tC01\tresend\t\toperator 0000002, method Z")))
      << tcp.err;
  ProgramRun shown = Edi({"history", "1"});
  EXPECT_TRUE(std::regex_search(shown.out, std::regex("\n  [0-9/: ]+  C01  resend-end  0000"))) << shown.out;
  // The listing counts the sends of each run; the run's own code stays.
  ProgramRun listed = Edi({"history", "--json"});
  std::vector<JsonFields> runs = ParseJsonLines(listed.out);
  ASSERT_EQ(runs.size(), 3u) << listed.out;
  for (JsonFields& r : runs) {
    EXPECT_EQ(r["sends"], "2") << r["serial"];
    EXPECT_EQ(r["send"], "0000");
    EXPECT_EQ(r["code"], "0000");
  }

  // Refused: no such run, an archived file changed since, another run holding the base folder.
  const auto rowsBefore = site_.History(3).size();
  ProgramRun missing = Edi({"resend", "99"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("edi resend: refused (5310): serial 00000099 has no run"), std::string::npos)
      << missing.err;
  WriteFileBytes(site_.File("old/" + c03), Archived(c03) + "changed");
  fs::remove(site_.File("save/C03SEND.CII"));
  ProgramRun changed = Edi({"resend", "3"});
  EXPECT_EQ(changed.exitCode, 1);
  EXPECT_NE(changed.err.find("edi resend: refused (5311): "), std::string::npos) << changed.err;
  EXPECT_EQ(changed.out, "");
  EXPECT_FALSE(fs::exists(site_.File("save/C03SEND.CII")));
  {
    platform::RunLock other(site_.File("edi-run.lock"));
    ASSERT_TRUE(other.Held());
    ProgramRun locked = Edi({"resend", "2"});
    EXPECT_EQ(locked.exitCode, 3);
    EXPECT_NE(locked.err.find("他の処理が実行中のため、処理を開始できません。"), std::string::npos) << locked.err;
  }
  EXPECT_EQ(site_.History(3).size(), rowsBefore);
  EXPECT_EQ(server.Messages().size(), 2u);
}

EDI_SITE_TEST_BACKENDS(ResendCommand);

}  // namespace
}  // namespace edi::test
