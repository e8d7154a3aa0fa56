// The archive copies of a run's files and the record of their sizes and SHA-256.
#include "run/Archive.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/TempDir.h"

namespace edi::run {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

class ArchiveTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"in", "out", "old"}) fs::create_directories(tmp_.File(f));
    folders_.InFolder = tmp_.File("in") + "/";
    folders_.OutFolder = tmp_.File("out") + "/";
    folders_.OldFileFolder = tmp_.File("old") + "/";
  }
  std::string RecordPath() const { return tmp_.File("old/00000124.sha256"); }

  test::TempDir tmp_;
  app::PathSettings folders_;
};

TEST_F(ArchiveTest, EachCopyIsRecordedWithItsSizeAndDigest) {
  const std::string cii = std::string("\x82\xa0 CII\r\n\0\xff", 10);
  WriteFileBytes(tmp_.File("out/00000124_SND_C01_________.CII"), cii);
  WriteFileBytes(tmp_.File("out/00000124_SND_C01_________0100.LOC"), "local");
  WriteFileBytes(tmp_.File("out/00000125_SND_C01_________.CII"), "next run");
  WriteFileBytes(tmp_.File("in/00000124_RCV_C01_________.CII"), "received");
  WriteFileBytes(tmp_.File("in/00000124_SND_C01_________0100.LOC"), "the in folder's copy wins");

  EXPECT_TRUE(ArchiveRunFiles(folders_, 124, 1).empty());
  EXPECT_TRUE(ArchiveRunFiles(folders_, 124, 0).empty());

  // One line per file, sorted by name.
  EXPECT_EQ(ReadFileBytes(RecordPath()), platform::Sha256Hex("received") + "\t8\t00000124_RCV_C01_________.CII\n" +
                                             platform::Sha256Hex(cii) + "\t10\t00000124_SND_C01_________.CII\n" +
                                             platform::Sha256Hex("the in folder's copy wins") +
                                             "\t25\t00000124_SND_C01_________0100.LOC\n");
  std::optional<ArchiveRecord> record = ReadArchiveRecord(folders_.OldFileFolder, 124);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->size(), 3u);
  EXPECT_EQ(record->at("00000124_SND_C01_________.CII"), (platform::FileDigest{10, platform::Sha256Hex(cii)}));
  EXPECT_EQ(record->at("00000124_SND_C01_________0100.LOC").sha256, platform::Sha256Hex("the in folder's copy wins"));
  EXPECT_EQ(record->at("00000124_RCV_C01_________.CII").size, 8u);
  EXPECT_EQ(ReadFileBytes(tmp_.File("old/00000124_SND_C01_________.CII")), cii);
  EXPECT_FALSE(fs::exists(tmp_.File("old/00000125_SND_C01_________.CII")));
  EXPECT_FALSE(ReadArchiveRecord(folders_.OldFileFolder, 125));  // nothing archived: no record
}

// A file that could not be copied has no line in the record (its old line goes too), and a file
// of the run that bears the record's name is never copied over it.
TEST_F(ArchiveTest, WhatCouldNotBeCopiedIsNotRecorded) {
  WriteFileBytes(tmp_.File("out/00000124_SND_C01_________.CII"), "first");
  WriteFileBytes(tmp_.File("out/00000124_SND_C01_________.XML"), "xml");
  ASSERT_TRUE(ArchiveRunFiles(folders_, 124, 1).empty());
  fs::remove(tmp_.File("old/00000124_SND_C01_________.XML"));
  fs::create_directory(tmp_.File("old/00000124_SND_C01_________.XML"));  // the copy cannot go there
  WriteFileBytes(tmp_.File("out/00000124.sha256"), "not a record");

  std::vector<std::string> failures = ArchiveRunFiles(folders_, 124, 1);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].rfind(folders_.OutFolder + "00000124.sha256: not copied", 0), 0u) << failures[0];
  EXPECT_EQ(failures[1].rfind(folders_.OutFolder + "00000124_SND_C01_________.XML: ", 0), 0u) << failures[1];
  std::optional<ArchiveRecord> record = ReadArchiveRecord(folders_.OldFileFolder, 124);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->size(), 1u);
  EXPECT_EQ(record->count("00000124_SND_C01_________.CII"), 1u);
}

TEST_F(ArchiveTest, ARecordThatIsNoneIsRefused) {
  const std::string sha(64, 'a');
  for (const std::string& text : {std::string("not a record\n"), sha + "\t12\n", sha + "\t\tname\n",
                                  sha + "\t-1\tname\n", std::string(63, 'a') + "\t1\tname\n",
                                  std::string(64, 'A') + "\t1\tname\n", sha + "\t1\tname\n" + sha + "\t2\tname\n"}) {
    SCOPED_TRACE(text);
    WriteFileBytes(RecordPath(), text);
    EXPECT_THROW(ReadArchiveRecord(folders_.OldFileFolder, 124), ArchiveRecordError);
  }
  fs::remove(RecordPath());
  fs::create_directory(RecordPath());
  EXPECT_THROW(ReadArchiveRecord(folders_.OldFileFolder, 124), ArchiveRecordError);
}

}  // namespace
}  // namespace edi::run
