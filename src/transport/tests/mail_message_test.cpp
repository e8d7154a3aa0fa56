// The MIME form of a mail, read back by an ordinary parser.
#include "transport/MailMessage.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace edi::transport
