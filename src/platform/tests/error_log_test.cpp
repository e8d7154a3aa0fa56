// ERR.LOG lines: Shift-JIS, and repetitions within a file counted.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace edi::platform
