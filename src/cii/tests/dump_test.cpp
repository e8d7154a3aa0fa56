// The dump of a CII file for a person, and where it says a broken file fails.
#include <gtest/gtest.h>

#include <sstream>

#include "cii/CiiDump.h"
#include "cii/Encoder.h"
#include "cii/tests/CiiBytes.h"
#include "cii/tests/LayoutBuilder.h"
#include "platform/ErrorLog.h"
#include "testsupport/TempDir.h"

namespace edi::cii {
namespace {

using test::Bytes;

TEST(CiiDump, ShowsMessagesElementsAndGroups) {
  std::string file =
      test::HeaderBlock(test::Header("BPID0001", "0100")) +
      test::Message(1, Bytes({0x05, 0x03, 'A', 'B', 'C', 0xFA, 0x07, 0x01, '1', 0xFB, 0x07, 0x02, 0x00, 0x01, 0xFC})) +
      test::TrailerBlock(1);
  cii::CiiInput input(file);
  std::ostringstream out;
  DumpResult r = DumpCii(input, out);
  EXPECT_TRUE(r.ok) << r.reason;
  std::string text = out.str();
  for (const char* line :
       {"header at byte 0\n", "  BPID: \"BPID0001\"\n", "  情報区分: \"0100\"\n", "message 00001 at byte 251\n",
        "  tag 5 length 3: \"ABC\"\n", "  group (normal mode)\n", "    repetition 1\n", "    tag 7 length 1: \"1\"\n",
        "    repetition 2\n", "    tag 7 length 2: 0x0001\n", "  end of group\n", "  end of message\n",
        "trailer at byte 502: 00001 message(s)\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

TEST(CiiDump, ReportsWhereABrokenFileFails) {
  std::string header = test::HeaderBlock(test::Header("BPID0001", "0100"));
  std::string message = test::Message(1, Bytes({0x05, 0x03, 'A', 'B', 'C'}));
  struct Case {
    std::string file;
    std::uint64_t offset;
  } cases[] = {
      {header.substr(0, 100), 100},
      {header + message.substr(0, 12), 263},                // inside the message body
      {header + "ZZ", 251},                                 // a block start of no kind
      {header + test::Message(1, Bytes({0xFC})), 251 + 9},  // a group end outside a group
      {test::HeaderBlock(test::Header("BPID0001", "0100", 'Q')), 148},
  };
  for (const Case& c : cases) {
    cii::CiiInput input(c.file);
    std::ostringstream out;
    DumpResult r = DumpCii(input, out);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.offset, c.offset) << r.reason;
  }
}

DumpResult DumpOf(const std::string& file, std::string* text = nullptr) {
  cii::CiiInput input(file);
  std::ostringstream out;
  DumpResult r = DumpCii(input, out);
  if (text) *text = out.str();
  return r;
}

// Where a file departs from the public rules, though the readers take it: a warning at the byte
// concerned, the dump itself as it was, and the file still read to its end.
TEST(CiiDump, WarnsWhereTheFileDepartsFromThePublicRules) {
  const std::string header = test::HeaderBlock(test::Header("BPID0001", "0100"));
  const std::string message = test::Message(1, Bytes({0x05, 0x03, 'A', 'B', 'C'}));
  const std::string trailer = test::TrailerBlock(1);
  auto withFlags = [](const std::string& flags) {
    return test::HeaderBlock(test::Header("BPID0001", "0100", ' ', flags));
  };
  std::string badTrailer = trailer;
  badTrailer[100] = '\x01';
  struct Case {
    const char* name;
    std::string file;
    std::uint64_t offset;
    std::string warning;
  } cases[] = {
      {"header bytes 105-106 of zero bytes", withFlags(std::string(2, '\0')) + message + trailer, 105,
       "the header at byte 0: フォーマットコード (bytes 105-106) holds 0x0000, which is no text"},
      {"a control byte in a reserved field",
       [&] {
         std::string h = header;
         h[200] = '\x1B';
         return h + message + trailer;
       }(),
       181, "the header at byte 0: reserved (bytes 181-250) holds 0x"},
      {"a trailer that counts another number", header + message + test::Message(2, Bytes({0x05, 0x01, 'D'})) + trailer,
       755, "the trailer at byte 753 counts 00001 messages, its group holds 2"},
      {"a trailer count that is no number",
       header + message +
           [] {
             std::string t = test::TrailerBlock(1);
             t.replace(2, 5, "1 2 3");
             return t;
           }(),
       504, "the trailer at byte 502: its message count \"1 2 3\" is not five digits"},
      {"a trailer with bytes that are no text", header + message + badTrailer, 509,
       "the trailer at byte 502: bytes 7-250 hold bytes that are no text"},
      {"message numbers out of sequence", header + test::Message(10000, Bytes({0x05, 0x01, 'A'})) + trailer, 253,
       "message 10000 at byte 251: message 1 of its group, numbered 00001 by the rules"},
      {"an element of tag 0", header + test::Message(1, Bytes({0x00, 0x01, 'A'})) + trailer, 260,
       "message 00001 at byte 251: an element of tag 0, which names no item"},
      {"a three-byte tag", header + test::Message(1, Bytes({0xF0, 0xF2, 0x00, 0x05, 0x01, 'A'})) + trailer, 261,
       "message 00001 at byte 251: an element of the three-byte tag 131077 (0xF20005)"},
      {"an empty repetition at a group's end",
       header + test::Message(1, Bytes({0xFA, 0x05, 0x01, 'A', 0xFB, 0xFB, 0xFC})) + trailer, 265,
       "message 00001 at byte 251: a group ends with a separator before its end (0xFB 0xFC)"},
      {"storage mode S off the 251-byte records",
       test::HeaderBlock(test::Header("BPID0001", "0100", 'S', "10")) +
           test::Message(1, Bytes({0x05, 0x01, 'A'}), 'S') + trailer,
       0,
       "the message group at byte 0 (storage mode \"S\"): its messages take 13 bytes, not a whole number of 251-byte "
       "records, so its trailer at byte 264"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    DumpResult r = DumpOf(c.file, &text);
    EXPECT_TRUE(r.ok) << r.reason;
    ASSERT_EQ(r.warnings.size(), 1u) << (r.warnings.empty() ? "" : r.warnings[0].text);
    EXPECT_EQ(r.warnings[0].offset, c.offset) << r.warnings[0].text;
    EXPECT_EQ(r.warnings[0].text.substr(0, c.warning.size()), c.warning);
    EXPECT_EQ(text.find("warnings"), std::string::npos);  // they follow the dump, on request
    std::ostringstream shown;
    WriteDumpWarnings(r, shown);
    EXPECT_NE(shown.str().find("\n  byte " + std::to_string(c.offset) + ": " + c.warning), std::string::npos)
        << shown.str();
  }

  // A sound file has none, and its dump ends as before.
  std::string text;
  DumpResult sound = DumpOf(header + message + trailer, &text);
  EXPECT_TRUE(sound.warnings.empty());
  std::ostringstream none;
  WriteDumpWarnings(sound, none);
  EXPECT_EQ(none.str(), "");

  // A broken file keeps the warnings found before the point where it broke.
  DumpResult broken = DumpOf(withFlags(std::string(2, '\0')) + message);
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.warnings.size(), 1u);
}

TEST(CiiDump, WarningsOfOneKindBeyondTwentyAreCounted) {
  std::string file = test::HeaderBlock(test::Header("BPID0001", "0100"));
  for (int i = 1; i <= 25; ++i) file += test::Message(1, Bytes({0x05, 0x01, 'A'}));  // all "00001"
  file += test::TrailerBlock(25);
  DumpResult r = DumpOf(file);
  EXPECT_EQ(r.warnings.size(), 20u);
  ASSERT_EQ(r.moreWarnings.size(), 1u);
  EXPECT_EQ(r.moreWarnings[0].second, 4u);  // messages 2 to 25 are out of sequence
  std::ostringstream shown;
  WriteDumpWarnings(r, shown);
  EXPECT_NE(shown.str().find("\n  and 4 more messages numbered out of sequence\n"), std::string::npos) << shown.str();
}

// What the encoder writes is warned of only for the forms partners already receive: the end form
// of a group at the end of a layout (0xFB 0xFC) and the blocks of storage mode "S". Its headers
// are text, a blank storage mode first in the file included.
TEST(CiiDump, TheEncodersOutputIsWarnedOfOnlyForTheFormsPartnersReceive) {
  edi::test::TempDir dir;
  test::MemoryDefinitions source;
  FormatDefinition format = test::Definition(
      {test::Row(1, 0, "X", 4, 1), test::Row(2, 0, "M", 0, 0, 2), test::Row(3, 1, "X", 1, 2)},
      {test::Local(1, 1, 0, "X", 1, 4), test::Local(2, 0, 0, "M", 0, 0, 2), test::Local(3, 3, 1, "X", 5, 1)});
  for (const auto& [kind, mode] : {std::pair<std::string, std::string>{"0100", "M"}, {"0200", " "}, {"0300", "S"}}) {
    source.groups[kind] = test::GroupInfoFor(kind, mode);
    source.formats[kind] = format;
  }
  const std::string m = source.Key("0100"), blank = source.Key("0200"), s = source.Key("0300");
  platform::ErrorLog log(dir.File("ERR.LOG"));
  CiiEncoder encoder(source, log, test::FixedTime);
  std::istringstream in(blank + "BBBBy\r\n" + m + "AAAAx\r\n" + s + "SSSSz\r\n" + blank + "CCCC\r\n");
  std::ostringstream out;
  ASSERT_EQ(encoder.EncodeStream(in, out), kResultOk);
  DumpResult r = DumpOf(out.str());
  EXPECT_TRUE(r.ok) << r.reason;
  std::size_t endForms = 0, offRecords = 0;
  for (const DumpWarning& w : r.warnings) {
    if (w.text.find("(0xFB 0xFC)") != std::string::npos) {
      ++endForms;
    } else if (w.text.find("(storage mode \"S\")") != std::string::npos) {
      ++offRecords;
    } else {
      ADD_FAILURE() << w.text;
    }
  }
  EXPECT_EQ(endForms, 4u);  // one per message
  EXPECT_EQ(offRecords, 1u);
}

}  // namespace
}  // namespace edi::cii
