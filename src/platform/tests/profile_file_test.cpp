// The profile-file reader: names, values, quotes, comments, buffer cuts.
#include "platform/ProfileFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "platform/Cp932.h"
#include "testsupport/TempDir.h"

namespace edi::platform {
namespace {

std::string Sjis(const std::string& utf8) { return ToSjis(utf8).bytes; }

// A file in Shift-JIS with CR LF line ends, as the settings file is stored.
const std::string kFile = Sjis(
    "; 設定ファイル\r\n"
    "[動作環境]\r\n"
    "USERID = edi_user \r\n"
    "PASSWD=\"  secret  \"\r\n"
    "QUOTED='single'\r\n"
    "HALF=\"open\r\n"
    "EMPTY=\r\n"
    "USERID=second\r\n"
    ";DBSTRING=commented\r\n"
    "\r\n"
    "[COLOR]\n"  // an LF line end among CR LF ones
    "通常=255\n"
    "  エラー  =  16711680  \r\n"
    "[path]\r\n"
    "qtx100_path=/q/\r\n"
    "[動作環境]\r\n"
    "DBSTRING=only-in-the-second-section\r\n"
    "[ゾーン]\r\n"  // ゾ is 83 5D: its second byte is "]"
    "キー=ゾ\r\n");

struct ValueCase {
  const char* section;
  const char* key;
  const char* expected;
};

TEST(ProfileFile, ReadsValuesAsThePlatformDoes) {
  auto file = ProfileFile::FromBytes(kFile);
  const ValueCase cases[] = {
      {"動作環境", "USERID", "edi_user"},    // blanks around key and value go, first wins
      {"動作環境", "userid", "edi_user"},    // ASCII letters without case
      {"動作環境", "PASSWD", "  secret  "},  // matching double quotes go, inner blanks stay
      {"動作環境", "QUOTED", "single"},      // so do matching single quotes
      {"動作環境", "HALF", "\"open"},        // a lone quote stays
      {"動作環境", "EMPTY", ""},
      {"動作環境", "DBSTRING", ""},  // commented out; the later section is not read
      {"COLOR", "通常", "255"},
      {"color", "エラー", "16711680"},
      {"PATH", "QTX100_PATH", "/q/"},
      {"ゾーン", "キー", "ゾ"},
      {"動作環境", "MISSING", ""},
      {"MISSING", "USERID", ""},
      {"", "USERID", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file.ReadString(Sjis(c.section), Sjis(c.key), 256), Sjis(c.expected))
        << "[" << c.section << "] " << c.key;
  }
}

TEST(ProfileFile, FoldsOnlySingleByteLetters) {
  // ア (83 41) and ヂ (83 61) differ only in what would be the case of their second byte.
  EXPECT_FALSE(ProfileNamesEqual(Sjis("ア"), Sjis("ヂ")));
  EXPECT_TRUE(ProfileNamesEqual(Sjis("aア"), Sjis("Aア")));
  auto file = ProfileFile::FromBytes(Sjis("[ア]\r\nk=1\r\n"));
  EXPECT_EQ(file.ReadString(Sjis("ア"), "K", 64), "1");
  EXPECT_EQ(file.ReadString(Sjis("ヂ"), "K", 64), "");
}

TEST(ProfileFile, MissingOrUnreadableFileGivesEmptyValues) {
  test::TempDir dir;
  EXPECT_EQ(ProfileFile::Load(dir.File("none.ini")).ReadString("A", "B", 64), "");
  EXPECT_TRUE(ProfileFile::Load(dir.File("none.ini")).ReadSection("A", 64).empty());
  EXPECT_EQ(ProfileFile::Load(dir.path().string()).ReadString("A", "B", 64), "");  // a folder

  // A pipe is not opened: opening it would wait for a writer. Should it wait all the same, a
  // writer is opened after a while so that the test ends and fails.
  ASSERT_EQ(mkfifo(dir.File("pipe.ini").c_str(), 0644), 0);
  auto load =
      std::async(std::launch::async, [&] { return ProfileFile::Load(dir.File("pipe.ini")).ReadString("A", "B", 64); });
  if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "reading a pipe waits for a writer";
    int writer = open(dir.File("pipe.ini").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  EXPECT_EQ(load.get(), "");

  test::WriteFileBytes(dir.File("EDI.ini"), kFile);
  EXPECT_EQ(ProfileFile::Load(dir.File("EDI.ini")).ReadString(Sjis("動作環境"), "USERID", 64), "edi_user");
}

TEST(ProfileFile, CutsAtBufferSizeAndAtNul) {
  std::string longValue(300, 'x');
  std::string fits(255, 'y');
  auto file = ProfileFile::FromBytes("[S]\r\nLONG=" + longValue + "\r\nFITS=" + fits + "\r\nNUL=abc" +
                                     std::string(1, '\0') + "def\r\n");
  EXPECT_EQ(file.ReadString("S", "LONG", 256), std::string(255, 'x'));
  EXPECT_EQ(file.ReadString("S", "FITS", 256), fits);
  EXPECT_EQ(file.ReadString("S", "LONG", 1), "");
  EXPECT_EQ(file.ReadString("S", "LONG", 0), "");
  EXPECT_EQ(file.ReadString("S", "NUL", 256), "abc");
  // The cut counts bytes, and may leave the first byte of a double-byte character.
  auto kanji = ProfileFile::FromBytes(Sjis("[S]\r\nK=a通常\r\n"));
  EXPECT_EQ(kanji.ReadString("S", "K", 3), Sjis("a通").substr(0, 2));
}

TEST(ProfileFile, ReadsSectionEntriesCutAtTheBuffer) {
  std::string text = "[JKBN_K_S]\r\n; comment\r\n";
  std::string all;
  for (int i = 0; i < 30; ++i) {
    std::string code = "CODE" + std::to_string(100 + i);  // 7 bytes, 8 with its NUL
    text += code + "\r\n\r\n";
    all += code + std::string(1, '\0');
  }
  text += "[NEXT]\r\nA = 1\r\nB\r\n";
  auto file = ProfileFile::FromBytes(text);

  // 30 entries take 240 bytes; a buffer of 225 keeps 223 of them: 27 entries with their NULs
  // and the 7 bytes of the 28th.
  auto entries = file.ReadSection("jkbn_k_s", 225);
  ASSERT_EQ(entries.size(), 28u);
  EXPECT_EQ(entries.front(), "CODE100");
  EXPECT_EQ(entries.back(), "CODE127");
  EXPECT_EQ(file.ReadSection("JKBN_K_S", 224).back(), "CODE12");  // cut inside an entry

  EXPECT_EQ(file.ReadSection("JKBN_K_S", 241).size(), 30u);  // 240 bytes and the closing NUL
  EXPECT_EQ(file.ReadSection("JKBN_K_S", 240).back(), "CODE12");
  EXPECT_EQ(file.ReadSection("NEXT", 64), (std::vector<std::string>{"A=1", "B"}));
  EXPECT_TRUE(file.ReadSection("NONE", 225).empty());
  EXPECT_TRUE(file.ReadSection("NEXT", 1).empty());
}

}  // namespace
}  // namespace edi::platform
