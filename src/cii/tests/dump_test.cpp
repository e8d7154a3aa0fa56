// The dump of a CII file for a person, and where it says a broken file fails.
#include <gtest/gtest.h>

#include <cstdio>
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
using test::Group;
using test::Item;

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

// The items of a file one at a time: a reader begun at a position another reader gave reads the
// same items from there on as the first one did, so that a long file can be shown as far as it is
// looked at and single messages read again.
TEST(DumpReader, ReadsItemByItemAndReadsOnFromAGivenPosition) {
  const std::string body = Bytes({0x05, 0x03, 'A', 'B', 'C', 0xFA, 0x07, 0x01, '1', 0xFB, 0x07, 0x01, '2', 0xFC});
  const std::string file = test::HeaderBlock(test::Header("BPID0001", "0100")) + test::Message(1, body) +
                           test::Message(2, body) + test::TrailerBlock(2) +
                           test::HeaderBlock(test::Header("BPID0002", "0200", ' ', "00")) +
                           test::Message(1, body, ' ') + test::TrailerBlock(1);
  const std::string path = ::testing::TempDir() + "/dump_reader.CII";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  auto input = CiiInput::OpenFile(path);
  DumpReader reader(*input);
  std::vector<DumpItem> items;
  std::vector<DumpPosition> before;
  for (;;) {
    before.push_back(reader.Position());
    std::optional<DumpItem> item = reader.Next();
    if (!item) break;
    items.push_back(std::move(*item));
  }
  ASSERT_FALSE(reader.Failure()) << reader.Failure()->reason << " at " << reader.Failure()->offset;
  using K = DumpItem::Kind;
  std::vector<K> kinds;
  for (const DumpItem& i : items) kinds.push_back(i.kind);
  EXPECT_EQ(kinds, (std::vector<K>{K::Header, K::Message, K::Message, K::Trailer, K::Header, K::Message, K::Trailer}));
  EXPECT_EQ(items[2].number, "00002");
  EXPECT_EQ(items[3].messageCount, "00002");
  using E = DumpEntry::Kind;
  std::vector<std::pair<E, int>> entries;
  for (const DumpEntry& e : items[1].entries) entries.emplace_back(e.kind, e.depth);
  EXPECT_EQ(
      entries,
      (std::vector<std::pair<E, int>>{
          {E::Element, 0}, {E::Group, 0}, {E::Element, 1}, {E::Repetition, 1}, {E::Element, 1}, {E::GroupEnd, 1}}));
  EXPECT_EQ(items[1].entries[0].shown, "\"ABC\"");
  EXPECT_EQ(items[1].entries[3].number, 2);
  EXPECT_TRUE(items[1].entries[0].name.empty());  // no definitions

  // From every position on, another reader sees the same items (the second group's storage
  // mode and format code, whose fill after a message is dropped, included).
  for (std::size_t k = 1; k < items.size(); ++k) {
    SCOPED_TRACE(k);
    auto again = CiiInput::OpenFile(path);
    ASSERT_TRUE(again->SeekTo(before[k].offset));
    DumpReader resumed(*again, before[k]);
    for (std::size_t j = k; j < items.size(); ++j) {
      std::optional<DumpItem> item = resumed.Next();
      ASSERT_TRUE(item);
      EXPECT_EQ(item->kind, items[j].kind);
      EXPECT_EQ(item->offset, items[j].offset);
      EXPECT_EQ(item->entries.size(), items[j].entries.size());
    }
    EXPECT_FALSE(resumed.Next());
    EXPECT_FALSE(resumed.Failure());
  }
  std::remove(path.c_str());
}

// With definitions the elements and groups get their names and values from the group's EDI
// layout; what the layout does not know keeps the dump's own form, and a value that gives no text
// by its attribute breaks nothing.
TEST(DumpReader, NamesAndValuesComeFromTheLayoutOfTheGroup) {
  cii::RecordLayout layout = test::Numbered({Item(0, 5, "X"), Group(0, "0"), Item(1, 7, "K")});
  layout[0].itemName = "受注番号";
  layout[1].itemName = "明細";
  layout[2].itemName = "品名";
  // tag 5 "ABC"; a group with one repetition holding tag 7 as Shift-JIS "あ"; tag 9 unknown.
  const std::string body = Bytes({0x05, 0x03, 'A', 'B', 'C', 0xFA, 0x07, 0x02, 0x82, 0xA0, 0xFC, 0x09, 0x01, 'Z'});
  const std::string file =
      test::HeaderBlock(test::Header("BPID0001", "0100")) + test::Message(1, body) + test::TrailerBlock(1);
  std::vector<std::pair<std::string, std::string>> asked;
  DumpReader::LayoutLookup lookup = [&](const std::string& infoKind, const std::string& bpid) {
    asked.emplace_back(infoKind, bpid);
    return &layout;
  };
  cii::CiiInput input(file);
  DumpReader reader(input, lookup);
  ASSERT_EQ(reader.Next()->kind, DumpItem::Kind::Header);
  std::optional<DumpItem> message = reader.Next();
  ASSERT_TRUE(message);
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"0100", "BPID0001"}}));
  ASSERT_EQ(message->entries.size(), 5u);
  EXPECT_EQ(message->entries[0].name, "受注番号");
  EXPECT_EQ(message->entries[0].value, "ABC");
  EXPECT_EQ(message->entries[1].name, "明細");
  EXPECT_EQ(message->entries[2].name, "品名");
  EXPECT_EQ(message->entries[2].value, "あ");
  EXPECT_EQ(message->entries[4].tag, 9);
  EXPECT_TRUE(message->entries[4].name.empty());
  EXPECT_FALSE(message->entries[4].value);
  EXPECT_EQ(message->entries[4].shown, "\"Z\"");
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
