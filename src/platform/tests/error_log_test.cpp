// ERR.LOG lines: Shift-JIS, the conversion result, and repetitions within a file counted.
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
    log.Write(0, "--K408385 start--00000001", 0);
    for (int i = 0; i < 1000; ++i) {
      log.Write(8, "", 1);
      log.Write(9, "", 1);
    }
    log.Write(9999, "ファイル複写エラー a", 1);
    EXPECT_EQ(log.ConversionResult(), "");
    log.Write(7, "", 0);
    log.Write(8, "", 0);  // sets no result: 0007 came first
    EXPECT_EQ(log.ConversionResult(), "0007");
    log.Write(0, "--K408385 start--00000002", 0);  // the next file: its lines are written again
    log.Write(8, "", 1);
    log.Write(0, "--K408385 start--00000002", 0);  // start lines are never counted
    log.Write(8, "", 1);
    log.Write(8, "", 1);
  }  // the end of the log writes what is still counted
  EXPECT_EQ(test::ReadFileBytes(dir.File("ERR.LOG")),
            "0000--K408385 start--00000001\r\n0008\r\n0009\r\n" + ToSjis("9999ファイル複写エラー a").bytes +
                "\r\n0007\r\n0008--repeated 1000 more times\r\n0009--repeated 999 more times\r\n"
                "0000--K408385 start--00000002\r\n0008\r\n"
                "0000--K408385 start--00000002\r\n0008\r\n0008--repeated 1 more time\r\n");
}

}  // namespace
}  // namespace edi::platform
