// The archive copies of a run's files and the record of their sizes and SHA-256.
#include "run/Archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "testsupport/Site.h"

namespace edi::run {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

class ArchiveTest : public testing::Test {
 protected:
  void SetUp() override { folders_ = site_.Paths(); }
  std::string RecordPath() const { return site_.File("old/00000124.sha256"); }

  test::Site site_;
  app::PathSettings folders_;
};

TEST_F(ArchiveTest, EachCopyIsRecordedWithItsSizeAndDigest) {
  const std::string cii = std::string("\x82\xa0 CII\r\n\0\xff", 10);
  WriteFileBytes(site_.File("out/00000124_SND_C01_________.CII"), cii);
  WriteFileBytes(site_.File("out/00000124_SND_C01_________0100.LOC"), "local");
  WriteFileBytes(site_.File("out/00000125_SND_C01_________.CII"), "next run");
  WriteFileBytes(site_.File("in/00000124_RCV_C01_________.CII"), "received");
  WriteFileBytes(site_.File("in/00000124_SND_C01_________0100.LOC"), "the in folder's copy wins");

  EXPECT_TRUE(ArchiveRunFiles(folders_, 124, 1).empty());
  EXPECT_TRUE(ArchiveRunFiles(folders_, 124, 0).empty());

  // One line per file, sorted by name.
  EXPECT_EQ(ReadFileBytes(RecordPath()), platform::Sha256Hex("received") + "\t8\t00000124_RCV_C01_________.CII\n" +
                                             platform::Sha256Hex(cii) + "\t10\t00000124_SND_C01_________.CII\n" +
                                             platform::Sha256Hex("the in folder's copy wins") +
                                             "\t25\t00000124_SND_C01_________0100.LOC\n");
  std::optional<ArchiveRecord> record = ReadArchiveRecord(folders_.oldFileFolder, 124);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->size(), 3u);
  EXPECT_EQ(record->at("00000124_SND_C01_________.CII"), (platform::FileDigest{10, platform::Sha256Hex(cii)}));
  EXPECT_EQ(record->at("00000124_SND_C01_________0100.LOC").sha256, platform::Sha256Hex("the in folder's copy wins"));
  EXPECT_EQ(record->at("00000124_RCV_C01_________.CII").size, 8u);
  EXPECT_EQ(ReadFileBytes(site_.File("old/00000124_SND_C01_________.CII")), cii);
  EXPECT_FALSE(fs::exists(site_.File("old/00000125_SND_C01_________.CII")));
  EXPECT_FALSE(ReadArchiveRecord(folders_.oldFileFolder, 125));  // nothing archived: no record
}

// A file that could not be copied has no line in the record (its old line goes too), and a file
// of the run that bears the record's name is never copied over it.
TEST_F(ArchiveTest, WhatCouldNotBeCopiedIsNotRecorded) {
  WriteFileBytes(site_.File("out/00000124_SND_C01_________.CII"), "first");
  WriteFileBytes(site_.File("out/00000124_SND_C01_________.XML"), "xml");
  ASSERT_TRUE(ArchiveRunFiles(folders_, 124, 1).empty());
  fs::remove(site_.File("old/00000124_SND_C01_________.XML"));
  fs::create_directory(site_.File("old/00000124_SND_C01_________.XML"));  // the copy cannot go there
  WriteFileBytes(site_.File("out/00000124.sha256"), "not a record");

  std::vector<std::string> failures = ArchiveRunFiles(folders_, 124, 1);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].rfind(folders_.outFolder + "00000124.sha256: not copied", 0), 0u) << failures[0];
  EXPECT_EQ(failures[1].rfind(folders_.outFolder + "00000124_SND_C01_________.XML: ", 0), 0u) << failures[1];
  std::optional<ArchiveRecord> record = ReadArchiveRecord(folders_.oldFileFolder, 124);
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
    EXPECT_THROW(ReadArchiveRecord(folders_.oldFileFolder, 124), ArchiveRecordError);
  }
  fs::remove(RecordPath());
  fs::create_directory(RecordPath());
  EXPECT_THROW(ReadArchiveRecord(folders_.oldFileFolder, 124), ArchiveRecordError);
}

// A link under a run's name in the out folder (say to a private file of somebody else's), a FIFO
// or a folder is never copied: the archive takes regular files only and tells what it skipped.
TEST_F(ArchiveTest, WhatIsNoRegularFileUnderARunsNameIsSkippedAndTold) {
  WriteFileBytes(site_.File("private"), "somebody's secret");
  fs::permissions(site_.File("private"), fs::perms::owner_read | fs::perms::owner_write);
  WriteFileBytes(site_.File("out/00000124_SND_C01_________.CII"), "cii");
  fs::create_symlink(site_.File("private"), site_.File("out/00000124_SND_C01_________9999.LOC"));
  ASSERT_EQ(mkfifo(site_.File("out/00000124_SND_C01_________8888.LOC").c_str(), 0644), 0);
  fs::create_directory(site_.File("out/00000124_folder"));

  std::vector<std::string> notes;
  EXPECT_TRUE(ArchiveRunFiles(folders_, 124, 1, [&](const std::string& text) { notes.push_back(text); }).empty());
  EXPECT_EQ(notes, (std::vector<std::string>{
                       folders_.outFolder + "00000124_SND_C01_________8888.LOC is a FIFO, not a regular file: skipped",
                       folders_.outFolder +
                           "00000124_SND_C01_________9999.LOC is a symbolic link, not a regular file: skipped",
                       folders_.outFolder + "00000124_folder is a folder, not a regular file: skipped",
                   }));
  std::vector<std::string> archived;
  for (const fs::directory_entry& e : fs::directory_iterator(site_.File("old"))) {
    archived.push_back(e.path().filename().string());
  }
  std::sort(archived.begin(), archived.end());
  EXPECT_EQ(archived, (std::vector<std::string>{"00000124.sha256", "00000124_SND_C01_________.CII"}));
  EXPECT_EQ(ReadArchiveRecord(folders_.oldFileFolder, 124)->size(), 1u);
}

// A link in the archive under the name of a run's file (or of its record) is replaced by the
// copy itself: the file it names, outside the archive, stays as it was.
TEST_F(ArchiveTest, ALinkInTheArchiveIsReplacedAndNeverWrittenThrough) {
  WriteFileBytes(site_.File("victim.db"), "a database");
  WriteFileBytes(site_.File("out/00000124_SND_C01_________.CII"), "cii of run 124");
  fs::create_symlink(site_.File("victim.db"), site_.File("old/00000124_SND_C01_________.CII"));
  fs::create_symlink(site_.File("victim.db"), RecordPath());

  EXPECT_TRUE(ArchiveRunFiles(folders_, 124, 1).empty());
  EXPECT_EQ(ReadFileBytes(site_.File("victim.db")), "a database");
  EXPECT_EQ(fs::symlink_status(site_.File("old/00000124_SND_C01_________.CII")).type(), fs::file_type::regular);
  EXPECT_EQ(ReadFileBytes(site_.File("old/00000124_SND_C01_________.CII")), "cii of run 124");
  EXPECT_EQ(fs::symlink_status(RecordPath()).type(), fs::file_type::regular);
  EXPECT_EQ(ReadArchiveRecord(folders_.oldFileFolder, 124)->at("00000124_SND_C01_________.CII").size, 14u);
}

// An archive folder that is the work folder (the same folder, a path through "..", a link to it)
// would copy each file onto itself: every copy is refused, each file keeps its bytes, and none is
// recorded, so that a resend never finds an emptied file with the digest of nothing.
TEST_F(ArchiveTest, AnArchiveFolderThatIsTheWorkFolderCopiesNothingOntoItself) {
  fs::create_directory_symlink(site_.File("out"), site_.File("out-link"));
  fs::create_directory(site_.File("sub"));
  for (const std::string& old : {folders_.outFolder, site_.File("sub/../out/"), site_.File("out-link/")}) {
    SCOPED_TRACE(old);
    fs::remove(site_.File("out/00000124.sha256"));
    WriteFileBytes(site_.File("out/00000124_SND_C01_________.CII"), "the run's CII");
    WriteFileBytes(site_.File("out/00000124_SND_C01_________0100.LOC"), "the run's local file");
    app::PathSettings folders = folders_;
    folders.oldFileFolder = old;
    const std::vector<std::string> failures = ArchiveRunFiles(folders, 124, 1);
    ASSERT_EQ(failures.size(), 2u);
    for (const std::string& f : failures) EXPECT_NE(f.find("is not copied onto itself"), std::string::npos) << f;
    EXPECT_EQ(ReadFileBytes(site_.File("out/00000124_SND_C01_________.CII")), "the run's CII");
    EXPECT_EQ(ReadFileBytes(site_.File("out/00000124_SND_C01_________0100.LOC")), "the run's local file");
    std::optional<ArchiveRecord> record = ReadArchiveRecord(old, 124);
    EXPECT_TRUE(!record || record->empty());
  }
}

}  // namespace
}  // namespace edi::run
