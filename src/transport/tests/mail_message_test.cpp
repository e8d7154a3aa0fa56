// The MIME form of a mail, read back by an ordinary parser.
#include "transport/MailMessage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "testsupport/TempDir.h"
#include "transport/tests/SmtpSink.h"

namespace edi::transport {
namespace {

TEST(MailMessageTest, Base64Lines) {
  EXPECT_EQ(Base64Lines(""), "");
  EXPECT_EQ(Base64Lines("f"), "Zg==\r\n");
  EXPECT_EQ(Base64Lines("fo"), "Zm8=\r\n");
  EXPECT_EQ(Base64Lines("foo"), "Zm9v\r\n");
  EXPECT_EQ(Base64Lines(std::string("\0\xff", 2)), "AP8=\r\n");
  std::string line57(57, 'a'), line58(58, 'a');
  EXPECT_EQ(Base64Lines(line57).size(), 78u);
  EXPECT_EQ(Base64Lines(line58), Base64Lines(line57) + "YQ==\r\n");
}

TEST(MailMessageTest, HeaderWordsStayShortAndWhole) {
  EXPECT_EQ(EncodeHeaderText("plain text"), "plain text");
  EXPECT_EQ(EncodeHeaderText("EDIデータ"), "=?UTF-8?B?RURJ44OH44O844K/?=");
  // A long subject is folded into several words, none cutting a character.
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "あ";
  std::string encoded = EncodeHeaderText(longText);
  std::size_t start = 0;
  int words = 0;
  while (start < encoded.size()) {
    std::size_t end = encoded.find("\r\n ", start);
    std::string word = encoded.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_LE(word.size(), 75u);
    EXPECT_EQ(word.rfind("=?UTF-8?B?", 0), 0u);
    ++words;
    start = end == std::string::npos ? encoded.size() : end + 3;
  }
  EXPECT_EQ(words, 3);  // 120 bytes in pieces of at most 45, cut between characters
}

std::string Hex(const std::string& text) {
  std::string out;
  char b[3];
  for (unsigned char c : text) std::snprintf(b, sizeof b, "%02x", c), out += b;
  return out;
}

// Attachment names of every kind, read back by Python's mail parser: each attachment has exactly
// its name in one name and one filename parameter, whatever the name holds.
TEST(MailMessageTest, FileNameParametersReadBackExactly) {
  test::TempDir dir;
  const std::string names[] = {
      "00000123_SND_C01_________.CII",
      "00000123_SND_A\"; x=\"1\\______.CII",
      "a'b%c*d(e)<f>@g,h:i[j]?k=l.CII",
      "with space\r\nand line break.CII",
      "00000123_SND_東京第一倉庫ＡＢＣセンター.CII",
  };
  MailMessage message{"a@example.test", "b@example.test", "EDIデータ", "body", "id@example.test", {}, {}};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const std::string path = dir.File("file" + std::to_string(i));
    test::WriteFileBytes(path, "content " + std::to_string(i));
    message.attachments.push_back({names[i], path});
  }
  const std::string text = FormatMimeMessage(message, std::tm{}, "=_b");
  // A plain name is written as it always was.
  EXPECT_NE(text.find("Content-Type: application/octet-stream; name=\"00000123_SND_C01_________.CII\"\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Content-Disposition: attachment; filename=\"00000123_SND_C01_________.CII\"\r\n"),
            std::string::npos);
  // No header line is longer than 78 characters.
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    EXPECT_LE(end - at, 78u) << text.substr(at, end - at);
  }

  test::WriteFileBytes(dir.File("message.eml"), text);
  ASSERT_TRUE(test::ParseMail(dir.File("message.eml"), dir.File("parsed")));
  std::string expected;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    expected += std::to_string(i) + " content-type name " + Hex(names[i]) + "\n";
    expected += std::to_string(i) + " content-disposition filename " + Hex(names[i]) + "\n";
  }
  EXPECT_EQ(test::ReadFileBytes(dir.File("parsed/params.txt")), expected);
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(test::ReadFileBytes(dir.File("parsed/attachments/" + names[i])), "content " + std::to_string(i)) << i;
  }
}

}  // namespace
}  // namespace edi::transport
