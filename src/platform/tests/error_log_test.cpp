// ERR.LOG lines: Shift-JIS, and repetitions within a file counted.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Cp932.h"
#include "platform/ErrorLog.h"
#include "testsupport/TempDir.h"

namespace edi::platform {
namespace {

TEST(ErrorLog, EachLineOncePerFileWithItsRepetitionsCounted) {
  test::TempDir dir;
  {
    ErrorLog log(dir.File("ERR.LOG"));
    log.Write(kXmlStart, "--K408385 start--00000001");
    for (int i = 0; i < 1000; ++i) {
      log.Write(kXmlUnknownBlock, "");
      log.Write(kXmlInvalidLength, "");
    }
    log.Write(kResultFailure, "ファイル複写エラー a");
    log.Write(kXmlInputEnds, "");
    log.Write(kXmlUnknownBlock, "");
    log.Write(kXmlStart, "--K408385 start--00000002");  // the next file: its lines are written again
    log.Write(kXmlUnknownBlock, "");
    log.Write(kXmlStart, "--K408385 start--00000002");  // start lines are never counted
    log.Write(kXmlUnknownBlock, "");
    log.Write(kXmlUnknownBlock, "");
  }  // the end of the log writes what is still counted
  EXPECT_EQ(test::ReadFileBytes(dir.File("ERR.LOG")),
            "0000--K408385 start--00000001\r\n0008\r\n0009\r\n" + ToSjis("9999ファイル複写エラー a").bytes +
                "\r\n0007\r\n0008--repeated 1000 more times\r\n0009--repeated 999 more times\r\n"
                "0000--K408385 start--00000002\r\n0008\r\n"
                "0000--K408385 start--00000002\r\n0008\r\n0008--repeated 1 more time\r\n");
}

// A text holding line breaks (a file name with CR LF in it) stays on its line: it can never
// write a line of its own, such as a forged start line.
TEST(ErrorLog, LineBreaksInATextNeverBeginALine) {
  test::TempDir dir;
  {
    ErrorLog log(dir.File("ERR.LOG"));
    log.Write(kCiiFailure, "ファイル複写エラー /out/00000012_x\r\n0000--K408395 start--00000099\n.LOC");
  }
  EXPECT_EQ(test::ReadFileBytes(dir.File("ERR.LOG")),
            ToSjis("9999ファイル複写エラー /out/00000012_x  0000--K408395 start--00000099 .LOC").bytes + "\r\n");
}

// ERR.LOG is never written through a link, nor as anything but a regular file: the file a link
// names stays as it was, and logging goes on without the log.
TEST(ErrorLog, ALinkUnderTheLogsNameIsNotWrittenThrough) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("victim"), "another file");
  std::filesystem::create_symlink(dir.File("victim"), dir.File("ERR.LOG"));
  {
    ErrorLog log(dir.File("ERR.LOG"));
    log.Write(kCiiFailure, "a line");
  }
  EXPECT_EQ(test::ReadFileBytes(dir.File("victim")), "another file");
}

}  // namespace
}  // namespace edi::platform
