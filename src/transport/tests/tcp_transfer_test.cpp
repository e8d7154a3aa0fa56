// The TCP transfer driver with the stand-in package: key-in file, status, log.
#include "transport/TcpTransfer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "testsupport/RecordingOperator.h"
#include "testsupport/Site.h"

namespace edi::transport {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

class TcpTransferTest : public testing::Test {
 protected:
  void SetUp() override {
    folders_ = site_.Paths();
    run_ = app::MakeRunContext(123, "C01", folders_);
    modes_ = {1, 0};
    request_.transferKind = "2";
    request_.partnerNumber = 5;
    request_.fileNumber = 1;
    WriteFileBytes(OutgoingFile(), outgoing_);
  }

  std::string OutgoingFile() const { return folders_.outFolder + "00000123_SND_C01_________.CII"; }
  std::string SendPath() const { return site_.File("qtx-send/C01SEND.CII"); }

  void InstallPackage(const std::string& extra = "") { site_.InstallTransferPackage(extra); }

  // The outcome: 0000 transferred, 5002 with the package's status in the reason when the package
  // reported another, 9999 when the driver stopped early.
  Outcome Transfer() { return TcpTransferDriver(run_, request_, SendPath(), modes_, &ui_); }

  test::Site site_;
  test::RecordingOperator ui_;
  app::PathSettings folders_;
  app::RunContext run_;
  KeyInModes modes_;
  SendRequest request_;
  const std::string outgoing_ = std::string("CII DATA \x82\xa0\r\n", 13);
};

TEST_F(TcpTransferTest, TransfersTheRunsFileThroughThePackage) {
  InstallPackage();
  ASSERT_EQ(Transfer().code, "0000");
  EXPECT_EQ(request_.transferredCount, static_cast<double>(outgoing_.size()));
  EXPECT_EQ(ReadFileBytes(site_.File("QTX/100BTCP/Zkeyin.dat")),
            "00000123\r\n2\r\n05\r\n01\r\nD\r\nN\r\n1\r\n0\r\n0\r\n0\r\n1\r\n");
  EXPECT_EQ(ReadFileBytes(SendPath()), outgoing_);
  EXPECT_EQ(ReadFileBytes(site_.File("partner/00000123_P05_F01_C01SEND.CII")), outgoing_);
  EXPECT_EQ(ReadFileBytes(folders_.qtxPath + "STS/Sts00000123.TXT"), "0000,OK\r\n");
  EXPECT_NE(std::find(ui_.events.begin(), ui_.events.end(), "ProcessEvents"), ui_.events.end());
}

// A stop while the package runs ends it; the transfer ends as stopped, since whether the partner
// got the file is not known.
TEST_F(TcpTransferTest, AStopEndsThePackageAndTheTransfer) {
  InstallPackage("SLEEP_MS=30000\n");
  int asked = 0;
  platform::WaitHooks wait;
  wait.stopRequested = [&] { return ++asked > 2; };
  Outcome outcome = TcpTransferDriver(run_, request_, SendPath(), modes_, &ui_, wait);
  EXPECT_EQ(outcome.code, kRunStopped);
  EXPECT_NE(outcome.reason.find("not known"), std::string::npos) << outcome.reason;
  EXPECT_FALSE(fs::exists(folders_.qtxPath + "STS/Sts00000123.TXT"));
}

TEST_F(TcpTransferTest, KeyInNumbersHaveAtLeastTwoDigits) {
  struct Case {
    double partner, file;
    const char* line3;
    const char* line4;
  };
  for (const Case& c :
       {Case{5, 1, "05", "01"}, Case{123, 10, "123", "10"}, Case{7, 2.6, "07", "03"}, Case{0, 0, "00", "00"}}) {
    request_.partnerNumber = c.partner;
    request_.fileNumber = c.file;
    std::string text = KeyInFileText(run_, request_, modes_);
    EXPECT_EQ(text,
              std::string("00000123\r\n2\r\n") + c.line3 + "\r\n" + c.line4 + "\r\nD\r\nN\r\n1\r\n0\r\n0\r\n0\r\n1\r\n")
        << c.partner;
  }
}

TEST_F(TcpTransferTest, PackageOutcomes) {
  struct Case {
    const char* mode;
    const char* result;  // 5002 when the package reported a failure, 9999 when the driver stopped early
    const char* said;    // in the reason: the package's own status code
  };
  for (const Case& c :
       {Case{"", "0000", ""}, Case{"status-1234", "5002", "status 1234 "}, Case{"blank-status", "0000", ""},
        Case{"no-status", "9999", ""}, Case{"no-log-record", "9999", ""}}) {
    SCOPED_TRACE(c.mode);
    fs::remove_all(folders_.qtxPath);
    fs::create_directories(folders_.qtxPath);
    InstallPackage(std::string("FAIL=") + c.mode + "\n");
    const Outcome outcome = Transfer();
    EXPECT_EQ(outcome.code, c.result);
    EXPECT_NE(outcome.reason.find(c.said), std::string::npos) << outcome.reason;
  }
}

// Only "not transferred" may pass: a failed status whose record, added by this transfer, counts
// 0 transferred. A package that delivered and then reported a failure, or left no record of this
// transfer, may have reached the partner.
TEST_F(TcpTransferTest, OnlyNotTransferredMayPass) {
  struct Case {
    const char* mode;
    const char* result;
    bool mayPass;
  };
  for (const Case& c : {Case{"not-transferred", "5002", true}, Case{"status-1234", "5002", false},
                        Case{"no-status", "9999", false}, Case{"no-log-record", "9999", false}}) {
    SCOPED_TRACE(c.mode);
    fs::remove_all(folders_.qtxPath);
    fs::remove_all(site_.File("partner"));
    fs::create_directories(folders_.qtxPath);
    InstallPackage(std::string("FAIL=") + c.mode + "\n");
    const Outcome outcome = TcpTransferDriver(run_, request_, SendPath(), modes_, &ui_);
    EXPECT_EQ(outcome.code, c.result);
    EXPECT_EQ(outcome.mayPass, c.mayPass) << outcome.reason;
    EXPECT_EQ(fs::exists(site_.File("partner/00000123_P05_F01_C01SEND.CII")), !c.mayPass);
  }

  // A package that reports a failure without a record of this transfer: the record of 0
  // transferred that an earlier transfer of the run left is not this transfer's.
  fs::remove_all(folders_.qtxPath);
  fs::create_directories(folders_.qtxPath + "STS");
  WriteFileBytes(folders_.qtxPath + "LOGFL.dat", std::string(71, ' ') + "0000000 00000123\n");
  WriteFileBytes(folders_.qtxPackagePath + "z_tcp",
                 "#!/bin/sh\nprintf '9003,NG\\r\\n' > '" + folders_.qtxPath + "STS/Sts00000123.TXT'\n");
  fs::permissions(folders_.qtxPackagePath + "z_tcp", fs::perms::owner_all);
  const Outcome outcome = TcpTransferDriver(run_, request_, SendPath(), modes_, &ui_);
  EXPECT_EQ(outcome.code, "5002");
  EXPECT_NE(outcome.reason.find("status 9003 "), std::string::npos) << outcome.reason;
  EXPECT_FALSE(outcome.mayPass) << outcome.reason;

  // The stand-in's FAIL_TIMES: not transferred twice, then transferred.
  fs::remove_all(folders_.qtxPath);
  fs::create_directories(folders_.qtxPath);
  InstallPackage("FAIL=not-transferred\nFAIL_TIMES=2\n");
  EXPECT_EQ(Transfer().code, "5002");
  EXPECT_EQ(Transfer().code, "5002");
  EXPECT_EQ(Transfer().code, "0000");
  EXPECT_EQ(ReadFileBytes(site_.File("partner/00000123_P05_F01_C01SEND.CII")), outgoing_);
}

TEST_F(TcpTransferTest, CountComesFromTheRecordOfThisRun) {
  // A log of earlier runs in LOGFL2.dat only, and a later record of another serial after ours.
  InstallPackage("LOG_FILE=LOGFL2.dat\nFAIL=later-record\n");
  std::string older(87, 'x');
  WriteFileBytes(folders_.qtxPath + "LOGFL2.dat", older + "\n");
  ASSERT_EQ(Transfer().code, "0000");
  EXPECT_FALSE(fs::exists(folders_.qtxPath + "LOGFL.dat"));
  EXPECT_EQ(request_.transferredCount, static_cast<double>(outgoing_.size()));
  EXPECT_EQ(fs::file_size(folders_.qtxPath + "LOGFL2.dat"), 3 * 88u);
}

TEST_F(TcpTransferTest, LogScanFromTheEnd) {
  auto record = [](const std::string& count, const std::string& serial) {
    return std::string(71, 'r') + count + " " + serial + "\n";
  };
  const std::string log = site_.File("LOGFL.dat");
  struct Case {
    std::string content;
    std::optional<double> count;
  };
  for (const Case& c : {
           Case{record("0000042", "00000123"), 42},
           Case{record("0000042", "00000123") + record("0000007", "00000999"), 42},
           Case{record("0000001", "00000123") + record("0000042", "00000123"), 42},
           Case{"header line\n" + record("0000005", "00000123"), 5},
           Case{record("0000042", "00000124"), std::nullopt},
           Case{"", std::nullopt},
           Case{"short\n", std::nullopt},
       }) {
    WriteFileBytes(log, c.content);
    EXPECT_EQ(ReadTransferCount(log, 123), c.count) << c.content;
  }
  EXPECT_EQ(ReadTransferCount(site_.File("missing.dat"), 123), std::nullopt);
}

TEST_F(TcpTransferTest, StatusFileFirstField) {
  const std::string path = site_.File("Sts.TXT");
  struct Case {
    std::string content;
    std::optional<std::string> code;
  };
  for (const Case& c :
       {Case{"0000,OK\r\n", "0000"}, Case{"1234\r\n", "1234"}, Case{" ,OK\r\n", "0000"}, Case{"OK,done\r\n", "0000"},
        Case{"  \"5002\",NG\r\n", "5002"}, Case{"123456,NG", "1234"}, Case{"\r\n", "0000"}, Case{"", std::nullopt}}) {
    WriteFileBytes(path, c.content);
    EXPECT_EQ(ReadTransferStatus(path), c.code) << c.content;
  }
}

long PeakMemoryKb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The package's status files are taken only as regular files (a FIFO or a link of the pattern is
// skipped and told), and a status file or log that is no regular file is refused, never waited
// for or read without end.
TEST_F(TcpTransferTest, StatusFilesAndLogsAreOnlyRegularFiles) {
  alarm(60);  // an open that waited would end the test here
  fs::create_directories(folders_.qtxPath + "STS");
  ASSERT_EQ(mkfifo((folders_.qtxPath + "STS/Sts0.TXT").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", folders_.qtxPath + "STS/Sts1.TXT");
  WriteFileBytes(folders_.qtxPath + "STS/Sts2.TXT", "1234,NG\r\n");
  std::vector<std::string> notes;
  EXPECT_EQ(FindStatusFile(folders_.qtxPath, [&](const std::string& text) { notes.push_back(text); }),
            folders_.qtxPath + "STS/Sts2.TXT");
  EXPECT_EQ(notes, (std::vector<std::string>{
                       folders_.qtxPath + "STS/Sts0.TXT is a FIFO, not a regular file: skipped",
                       folders_.qtxPath + "STS/Sts1.TXT is a symbolic link, not a regular file: skipped",
                   }));
  for (const std::string& path : {folders_.qtxPath + "STS/Sts0.TXT", folders_.qtxPath + "STS/Sts1.TXT"}) {
    EXPECT_THROW(ReadTransferStatus(path), std::system_error) << path;
    EXPECT_THROW(ReadTransferCount(path, 123), std::system_error) << path;
  }
  EXPECT_EQ(DeleteIfPresent(folders_.qtxPath + "STS/Sts*.TXT"), 0);  // the link goes, not /dev/zero
  EXPECT_TRUE(fs::is_empty(folders_.qtxPath + "STS"));
  alarm(0);
}

// A status file and a log of 1 GB each (sparse: NUL bytes and no line end) cost no memory: the
// status file's first line is read up to a bound, the log from its end in blocks of records.
TEST_F(TcpTransferTest, GigabyteStatusFilesAndLogsCostNoMemory) {
  const std::string status = site_.File("Sts.TXT"), log = site_.File("LOGFL.dat");
  WriteFileBytes(status, "");
  ASSERT_EQ(truncate(status.c_str(), std::int64_t{1} << 30), 0);
  WriteFileBytes(log, "");
  ASSERT_EQ(truncate(log.c_str(), std::int64_t{1} << 30), 0);
  const long before = PeakMemoryKb();
  EXPECT_EQ(ReadTransferStatus(status), "0000");         // a first field of NUL bytes: no number
  EXPECT_EQ(ReadTransferCount(log, 123), std::nullopt);  // scanned to its start: no record of the run
  {
    std::FILE* f = std::fopen(log.c_str(), "ab");
    std::fputs((std::string(71, 'r') + "0000042 00000123\n").c_str(), f);
    std::fclose(f);
  }
  EXPECT_EQ(ReadTransferCount(log, 123), 42);
  EXPECT_LT(PeakMemoryKb() - before, 32 * 1024) << "peak memory grew by more than 32 MB";
}

TEST_F(TcpTransferTest, MissingProgramLeavesNoStatus) {
  // A status file of an earlier transfer must not be taken for this one.
  fs::create_directories(folders_.qtxPath + "STS");
  WriteFileBytes(folders_.qtxPath + "STS/Sts00000001.TXT", "0000,OK\r\n");
  EXPECT_EQ(Transfer().code, "9999");
  EXPECT_FALSE(fs::exists(folders_.qtxPath + "STS/Sts00000001.TXT"));
}

TEST_F(TcpTransferTest, MissingOutgoingFileStopsBeforeTheProgram) {
  InstallPackage();
  fs::remove(OutgoingFile());
  EXPECT_EQ(Transfer().code, "9999");
  EXPECT_FALSE(FindStatusFile(folders_.qtxPath).has_value());  // the package never ran
}

TEST_F(TcpTransferTest, LineBreakInAKeyInValueIsRefused) {
  InstallPackage();
  request_.transferKind = "2\r\n99";
  EXPECT_EQ(Transfer().code, "9999");
  EXPECT_FALSE(fs::exists(site_.File("QTX/100BTCP/Zkeyin.dat")));
  EXPECT_FALSE(FindStatusFile(folders_.qtxPath).has_value());
}

TEST_F(TcpTransferTest, ReceivingKindCopiesIntoTheInFolder) {
  InstallPackage();
  request_.transferKind = "1";
  WriteFileBytes(SendPath(), "RECEIVED");
  ASSERT_EQ(Transfer().code, "0000");
  EXPECT_EQ(ReadFileBytes(folders_.inFolder + "00000123_RCV_C01_________.CII"), "RECEIVED");
}

TEST(DeleteIfPresentTest, PatternsAndOutcomes) {
  test::TempDir tmp;
  WriteFileBytes(tmp.File("Sts1.TXT"), "a");
  WriteFileBytes(tmp.File("sts2.txt"), "b");
  WriteFileBytes(tmp.File("Other.TXT"), "c");
  EXPECT_EQ(DeleteIfPresent(tmp.File("Sts*.TXT")), 0);
  EXPECT_FALSE(fs::exists(tmp.File("Sts1.TXT")));
  EXPECT_FALSE(fs::exists(tmp.File("sts2.txt")));
  EXPECT_TRUE(fs::exists(tmp.File("Other.TXT")));
  EXPECT_EQ(DeleteIfPresent(tmp.File("Sts*.TXT")), 1);
  EXPECT_EQ(DeleteIfPresent(tmp.File("nofolder/Sts*.TXT")), 1);
}

}  // namespace
}  // namespace edi::transport
