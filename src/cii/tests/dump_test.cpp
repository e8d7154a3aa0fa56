// The dump of a CII file for a person, and where it says a broken file fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "cii/CiiDump.h"
#include "cii/tests/CiiBytes.h"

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
  layout[0].ItemName = "受注番号";
  layout[1].ItemName = "明細";
  layout[2].ItemName = "品名";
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

}  // namespace
}  // namespace edi::cii
