// Folder listings by name prefix, output files beside their final name, the run lock.
#include "platform/Folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/RunLock.h"
#include "testsupport/TempDir.h"

namespace edi::platform {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST(FolderTest, ListsTheRegularFilesThatBeginWithThePrefix) {
  test::TempDir dir;
  // One name holds the prefix after an X and one is a character shorter than it, so neither a
  // search inside the name nor a comparison cut to the shorter text would pass.
  for (const char* name :
       {"00000123_SND_C01_________.CII", "00000123.TXT", "00000124_SND_C01_________.CII", "X00000123.CII", "0000012"}) {
    test::WriteFileBytes(dir.File(name), "x");
  }
  fs::create_directory(dir.File("00000123_folder"));
  fs::create_symlink(dir.File("00000124_SND_C01_________.CII"), dir.File("00000123_link"));
  fs::create_symlink(dir.File("missing"), dir.File("00000123_dangling"));
  EXPECT_EQ(FilesBeginningWith(dir.path().string(), "00000123"),
            (Names{"00000123.TXT", "00000123_SND_C01_________.CII", "00000123_link"}));
  // A prefix that no name has gives an empty list, while a folder that is not there throws.
  EXPECT_EQ(FilesBeginningWith(dir.path().string(), "00000125"), Names{});
  EXPECT_THROW(FilesBeginningWith(dir.File("missing"), "0"), std::system_error);
}

TEST(FolderTest, FilesBesideTheirFinalNameHaveTheModeOfNewOutputFiles) {
  test::TempDir dir;
  // The umask belongs to the whole process, so it is put back before the first check. With 027 the
  // expected mode is 0666 & ~027 = 0640.
  const mode_t old = umask(027);
  const std::string path = CreateFileBeside(dir.File("00000123_SND_C01_________.CII"));
  const unsigned mode = OutputFileMode();
  umask(old);
  EXPECT_EQ(mode, 0640u);
  EXPECT_EQ(fs::path(path).parent_path(), dir.path());
  // rfind from position 0 tests the beginning only, as the end of the name varies.
  EXPECT_EQ(fs::path(path).filename().string().rfind(".00000123_SND_C01_________.CII.tmp-", 0), 0u) << path;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_THROW(CreateFileBeside(dir.File("missing/x.CII")), std::system_error);
}

TEST(RunLockTest, ASecondLockIsRefusedUntilTheFirstIsGone) {
  test::TempDir dir;
  const std::string path = dir.File("edi-run.lock");
  {
    RunLock first(path);
    ASSERT_TRUE(first.Held()) << first.Refusal();
    // The same process asks again, so the lock has to hold between two objects too; a classic
    // fcntl record lock would be granted to its own process a second time.
    RunLock second(path);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Holder(), getpid());
    EXPECT_NE(second.Refusal().find(path), std::string::npos) << second.Refusal();
  }
  // The first lock ended with the block above, and this temporary one is gone by the end of the
  // statement.
  EXPECT_TRUE(RunLock(path).Held());
  RunLock nowhere(dir.File("missing/edi-run.lock"));
  EXPECT_FALSE(nowhere.Held());
  EXPECT_NE(nowhere.Refusal().find("cannot be opened"), std::string::npos) << nowhere.Refusal();
}

TEST(RunLockTest, AKilledHolderLeavesNoLockBehind) {
  test::TempDir dir;
  const std::string path = dir.File("edi-run.lock");
  // The pipe tells the parent that the child has tried for the lock, so the test needs no sleep.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    RunLock lock(path);
    char c = lock.Held() ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    // Holds the lock until the kill. The _exit after it keeps the child from running on into the
    // parent's checks should another signal end the pause.
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  RunLock whileHeld(path);
  EXPECT_FALSE(whileHeld.Held());
  EXPECT_EQ(whileHeld.Holder(), child);
  // SIGKILL cannot be caught, so the child's RunLock destructor never runs and only the system can
  // free the lock.
  kill(child, SIGKILL);
  int status = 0;
  // Waiting until the child has ended keeps the next attempt from racing with the release of its
  // descriptors.
  waitpid(child, &status, 0);
  EXPECT_TRUE(RunLock(path).Held());
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace edi::platform
