// The CII syntax byte for byte: tags, lengths, messages in blocks, header and trailer.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <sstream>
#include <string>

#include "cii/CiiFormat.h"
#include "cii/SjisText.h"

namespace edi::cii {
namespace {

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// A normal tag is one byte up to 239. An extended tag is two bytes, high byte first, up to 0xEFFF;
// 0xF000 to 0xFFFF are refused, as their first byte would look like the start of a three-byte tag
// or another control byte. From 0x10000 the top bits go into 0xF0 and two bytes follow: 0x3ABCD
// becomes F3 AB CD, and 0x7FFFF is the last value that fits.
TEST(CiiFormatTest, Tags) {
  struct Case {
    std::int32_t itemNo;
    bool extended;
    std::string bytes;  // empty: error 6
  } cases[] = {
      {5, false, Bytes({0x05})},
      {239, false, Bytes({0xEF})},
      {240, false, ""},
      {-1, false, ""},
      {240, true, Bytes({0x00, 0xF0})},
      {0xEFFF, true, Bytes({0xEF, 0xFF})},
      {0xF000, true, ""},
      {0xFFFF, true, ""},
      {0x10000, true, Bytes({0xF1, 0x00, 0x00})},
      {0x3ABCD, true, Bytes({0xF3, 0xAB, 0xCD})},
      {0x7FFFF, true, Bytes({0xF7, 0xFF, 0xFF})},
      {0x80000, true, ""},
      {-1, true, ""},
  };
  for (const Case& c : cases) {
    std::string body;
    EXPECT_EQ(AppendTag(body, c.itemNo, c.extended), !c.bytes.empty()) << c.itemNo;
    // A refused tag must also leave the body as it was, here empty.
    EXPECT_EQ(body, c.bytes) << c.itemNo;
  }
}

// Lengths up to 239 take one byte; from 240 on, 0xF2 comes first and two bytes follow, high byte
// first, so 256 is F2 01 00.
TEST(CiiFormatTest, LengthsAndElements) {
  struct Case {
    std::size_t length;
    std::string bytes;
  } cases[] = {
      {0, Bytes({0x00})},
      {239, Bytes({0xEF})},
      {240, Bytes({0xF2, 0x00, 0xF0})},
      {256, Bytes({0xF2, 0x01, 0x00})},
      {65535, Bytes({0xF2, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) {
    std::string body;
    AppendLength(body, c.length);
    EXPECT_EQ(body, c.bytes) << c.length;
  }
  std::string body;
  EXPECT_THROW(AppendLength(body, 65536), FormatError);
  // The body is used again below, so the comparison at the end also proves that a throwing call
  // leaves nothing behind, not even the tag of the element.
  EXPECT_THROW(AppendElement(body, 1, false, std::string(65536, 'x')), FormatError);
  EXPECT_TRUE(AppendElement(body, 7, false, std::string(240, 'x')));
  EXPECT_EQ(body, Bytes({0x07, 0xF2, 0x00, 0xF0}) + std::string(240, 'x'));
}

// Normal mode writes 0xFA alone, whatever the number. Extended mode adds a single digit as its
// character code, and writes larger numbers after 0xFD in two bytes: 300 is 0x012C. A leading
// zero, a sign, a fraction or a value beyond 65535 is refused.
TEST(CiiFormatTest, GroupStarts) {
  struct Case {
    std::string number;
    bool extended;
    std::string bytes;  // empty: error 5
  } cases[] = {
      {"3", false, Bytes({0xFA})},
      {"12345", false, Bytes({0xFA})},
      {"0", true, Bytes({0xFA, 0x30})},
      {"5", true, Bytes({0xFA, 0x35})},
      {"10", true, Bytes({0xFD, 0x00, 0x0A})},
      {"300", true, Bytes({0xFD, 0x01, 0x2C})},
      {"65535", true, Bytes({0xFD, 0xFF, 0xFF})},
      {"65536", true, ""},
      {"05", true, ""},
      {"1.5", true, ""},
      {"-3", true, ""},
  };
  for (const Case& c : cases) {
    std::string body;
    EXPECT_EQ(AppendGroupStart(body, c.number, c.extended), !c.bytes.empty()) << c.number;
    EXPECT_EQ(body, c.bytes) << c.number;
  }
  EXPECT_EQ(MultiDetailValue("12"), 12);
  EXPECT_THROW(MultiDetailValue(""), FormatError);
  EXPECT_THROW(MultiDetailValue("A1"), FormatError);
}

// The message bytes without block indicators and padding, and the indicators seen.
struct Blocks {
  std::string indicators;
  // Sizes count the indicator, so a full block of mode M is 251.
  std::vector<std::size_t> sizes;
};

Blocks CutInto(const std::string& file, std::size_t blockSize, char storageMode) {
  Blocks b;
  std::size_t pos = 0;
  while (pos < file.size()) {
    b.indicators += file[pos];
    // The last block may be shorter than the rest, as it is in mode S.
    std::size_t size = std::min(blockSize, file.size() - pos);
    b.sizes.push_back(size);
    pos += size;
  }
  return b;
}

// The length in the head covers the record type through the end marker. The short form adds 9
// bytes to the body: 1 for the type, 5 for the number, 2 for the length and 1 for the end marker.
TEST(CiiFormatTest, MessageHeadShortAndLongForm) {
  std::string out;
  ASSERT_TRUE(AppendMessage(out, 1, std::string(32759, 'a'), 'S'));
  EXPECT_EQ(out.substr(0, 9), "1D00001" + Bytes({0x80, 0x00}));  // 32768 bytes: two blocks
  // A full first block of 32001 bytes, then one indicator and the remaining 768 bytes without
  // fill.
  EXPECT_EQ(out.size(), 32001u + 1 + (32768 - 32000));
  EXPECT_EQ(static_cast<unsigned char>(out.back()), kMessageEnd);

  out.clear();
  ASSERT_TRUE(AppendMessage(out, 1, std::string(32760, 'a'), 'S'));
  // One body byte more no longer fits the short form. The long form adds 17 bytes, and 32760 + 17
  // = 32777 is written as seven decimal digits.
  EXPECT_EQ(out.substr(0, 17), "1D00001" + Bytes({0x80, 0x80, 0xF7}) + "0032777");

  out.clear();
  ASSERT_TRUE(AppendMessage(out, 100000, "", 'M'));
  // The number is cut to its first five digits. An empty body still gives a message of 9 bytes,
  // and the blank after the end marker is the fill of the block.
  EXPECT_EQ(out.substr(0, 11), "9D10000" + Bytes({0x00, 0x09, 0xFE, 0x20}));
  EXPECT_THROW(AppendMessage(out, 1, std::string(kMaxBody + 1, 'a'), 'S'), FormatError);
}

// Message numbers and counts: the first five characters of "%05d".
TEST(CiiFormatTest, FiveDigits) {
  // The negative values cover the sign taking one of the five places (-1 gives -0001, -12345 gives
  // -1234), and INT32_MIN has no positive counterpart in 32 bits.
  for (std::int32_t n : {0, 1, 42, 99999, 100000, 123456, 2147483647, -1, -5, -1234, -12345, -123456, INT32_MIN}) {
    char full[32];
    std::snprintf(full, sizeof full, "%05d", static_cast<int>(n));
    EXPECT_EQ(FiveDigits(n), std::string(full).substr(0, 5)) << n;
  }
}

// A block of mode M carries 250 data bytes after its indicator. The last block is marked 9 and the
// ones before it count 1 to 8 and start again at 1, which the message of 2251 bytes shows with its
// ten blocks.
TEST(CiiFormatTest, BlockCutting) {
  struct Case {
    std::size_t messageBytes;  // record type through end marker
    char storageMode;
    std::string indicators;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {250, 'M', "9", {251}},
      {251, 'M', "19", {251, 251}},
      {250, ' ', "9", {251}},
      {500, 'M', "19", {251, 251}},
      {9 * 250 + 1, 'M',
       "123456781"
       "9",
       std::vector<std::size_t>(10, 251)},
      {40000, 'S', "19", {32001, 8001}},
      {100, 'S', "9", {101}},
      {32000, 'S', "9", {32001}},
  };
  for (const Case& c : cases) {
    // Short form up to a body of 32759: message = body + 9; long form: body + 17.
    std::size_t body = c.messageBytes - 9 <= kMaxShortFormBody ? c.messageBytes - 9 : c.messageBytes - 17;
    std::string out;
    ASSERT_TRUE(AppendMessage(out, 1, std::string(body, 'x'), c.storageMode));
    std::size_t blockSize = c.storageMode == 'S' ? kLargeBlockSize : kBlockSize;
    Blocks b = CutInto(out, blockSize, c.storageMode);
    EXPECT_EQ(b.indicators, c.indicators) << c.messageBytes;
    EXPECT_EQ(b.sizes, c.sizes) << c.messageBytes;
    // Data bytes read back in order, without indicators, are the message.
    std::string data;
    // Skips the indicator at the start of each block; substr clips by itself at the end of a short
    // last block.
    for (std::size_t pos = 0; pos < out.size(); pos += blockSize) data += out.substr(pos + 1, blockSize - 1);
    EXPECT_EQ(data.substr(0, 2), "D0");
    EXPECT_EQ(static_cast<unsigned char>(data[c.messageBytes - 1]), kMessageEnd) << c.messageBytes;
    if (c.storageMode != 'S') {
      // Modes M and blank fill the last block with blanks, while mode S ends the file data at the
      // end marker.
      EXPECT_EQ(data.substr(c.messageBytes), std::string(data.size() - c.messageBytes, ' '));
    } else {
      EXPECT_EQ(data.size(), c.messageBytes);
    }
  }
  std::string out;
  EXPECT_FALSE(AppendMessage(out, 1, "abc", 'X'));
  EXPECT_TRUE(out.empty());
  std::ostringstream stream;
  EXPECT_TRUE(WriteMessage(stream, 2, "abc", 'M'));
  EXPECT_EQ(stream.str().size(), kBlockSize);
}

MessageGroupInfo SampleInfo(const std::string& storageMode) {
  MessageGroupInfo i;
  i.bpid = "BP012345";
  i.operationMode = "T";
  i.senderVan = "VAN1";
  i.senderCenter = "SCENTER";
  i.sender = "SENDER00001";
  i.receiverVan = "RVAN";
  i.receiverCenter = "RCENTER";
  // Three characters that become six bytes of Shift-JIS, so the field's padding has to be counted
  // in bytes.
  i.receiver = "受信者";
  i.infoKind = "0100";
  i.exchangeRef = "REF0000001";
  i.syntaxVersion = "CII300";
  i.storageMode = storageMode;
  i.code8 = "S";
  i.code16 = "U";
  i.shortForm = "0";
  i.senderVanAgency = "AV1";
  i.senderCenterAgency = "AC1";
  i.senderAgency = "AS1";
  i.receiverVanAgency = "AV2";
  i.receiverCenterAgency = "AC2";
  i.receiverAgency = "AR2";
  return i;
}

std::tm SampleTime() {
  std::tm t{};
  // Comes out as 240305140709 in the header, with a two-digit year and the month counted from 1.
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  return t;
}

TEST(CiiFormatTest, HeaderBlockByteByByte) {
  MessageGroupHeader h;
  h.Fill(SampleInfo("M"), SampleTime());
  std::string expected = "0CT";
  // Five fields of 12 bytes each; the receiver, converted to Shift-JIS, makes the sixth.
  expected += "VAN1        SCENTER     SENDER00001 RVAN        RCENTER     ";
  expected += ToSjis("受信者").bytes + "      ";
  expected +=
      "BP01"
      "23"
      "45";
  expected += std::string(12, ' ') + "0100" + std::string(6, ' ');
  expected +=
      "11"
      "REF0000001"
      "240305140709" +
      std::string(12, ' ');
  expected +=
      "CII300"
      "E"
      "M"
      "S"
      "U"
      " " +
      std::string(10, ' ');
  expected +=
      "0"
      "AV1"
      "AC1"
      "AS1"
      "AV2"
      "AC2"
      "AR2" +
      std::string(70, ' ');
  // Checks the expected text itself, so that a miscounted blank is reported here and not as a
  // difference in the header.
  ASSERT_EQ(expected.size(), kBlockSize);
  EXPECT_EQ(std::string(h.bytes.begin(), h.bytes.end()), expected);
  EXPECT_EQ(h.StorageMode(), 'M');
  EXPECT_EQ(h.Code8(), 'S');
  EXPECT_EQ(h.Field(header::Bpid), "BP012345");
}

// Offsets 105 and 106 come from the row's own 格納モード, whatever the header held before: blanks
// where the row gives no value of its own, never bytes of an earlier header or zero bytes.
TEST(CiiFormatTest, StorageFlagsComeFromTheRowAlone) {
  struct Case {
    const char* storage;
    const char* flags;
    char mode;
  } cases[] = {{"M", "11", 'M'},  {"S", "10", 'S'},   {" ", "  ", ' '}, {"", "  ", ' '},
               {"M ", "11", 'M'}, {"S  ", "10", 'S'}, {"X", "  ", 'X'}};
  for (const Case& c : cases) {
    MessageGroupHeader fresh;  // zero bytes
    fresh.Fill(SampleInfo(c.storage), SampleTime());
    EXPECT_EQ(fresh.Field({header::StorageFlag1.offset, 2}), c.flags) << "'" << c.storage << "'";
    EXPECT_EQ(fresh.StorageMode(), c.mode) << "'" << c.storage << "'";
    // After headers of every other mode, and over bytes that are no text: the same block.
    for (const char* before : {"M", "S", " "}) {
      MessageGroupHeader reused;
      // These bytes would show through wherever Fill left a position unwritten.
      reused.bytes.fill('\xFF');
      reused.Fill(SampleInfo(before), SampleTime());
      reused.Fill(SampleInfo(c.storage), SampleTime());
      EXPECT_TRUE(reused.bytes == fresh.bytes) << "'" << c.storage << "' after '" << before << "'";
    }
  }
  EXPECT_EQ(StorageModeOf("M"), 'M');
  EXPECT_EQ(StorageModeOf("S "), 'S');
  EXPECT_EQ(StorageModeOf(""), ' ');
  EXPECT_EQ(StorageModeOf("   "), ' ');
  // Trailing blanks are accepted above, but a leading blank, lower case or a second letter gives
  // no mode at all.
  for (const char* unknown : {"X", "m", "s", "MS", " M", "1", "\x81\x40"}) {
    EXPECT_EQ(StorageModeOf(unknown), std::nullopt) << unknown;
  }
}

TEST(CiiFormatTest, HeaderValuesThatFailTheConversion) {
  auto fails = [](auto change) {
    // Each change starts from a sample that fills without error, so the one altered value is what
    // makes Fill throw.
    MessageGroupInfo info = SampleInfo("M");
    change(info);
    MessageGroupHeader h;
    EXPECT_THROW(h.Fill(info, SampleTime()), FormatError);
  };
  fails([](MessageGroupInfo& i) { i.operationMode = ""; });
  // One character, but two bytes of Shift-JIS for a field of one byte.
  fails([](MessageGroupInfo& i) { i.operationMode = "本"; });
  // An absent value fails as well; it is not written as blanks.
  fails([](MessageGroupInfo& i) { i.operationMode.reset(); });
  fails([](MessageGroupInfo& i) { i.receiverAgency.reset(); });
  fails([](MessageGroupInfo& i) { i.sender = "ABCDEFGHIJKあ"; });  // second byte beyond 12
  fails([](MessageGroupInfo& i) { i.code16 = "あ"; });
}

TEST(CiiFormatTest, TrailerBlock) {
  std::ostringstream out;
  WriteTrailerBlock(out, 2);
  // 7 bytes of text and 244 blanks make one block of 251. The count follows the same
  // five-character rule as message numbers.
  EXPECT_EQ(out.str(), "0E00002" + std::string(244, ' '));
  EXPECT_EQ(std::string(MessageGroupTrailer(123456).bytes.data(), 7), "0E12345");
}

}  // namespace
}  // namespace edi::cii
