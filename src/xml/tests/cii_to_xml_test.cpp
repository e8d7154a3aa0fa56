// The run over a CII file: one document per message group, the error-log codes, and files
// that end early or break the format.
#include <gtest/gtest.h>

#include <filesystem>

#include "cii/tests/CiiBytes.h"
#include "testsupport/TempDir.h"
#include "xml/CiiToXml.h"

namespace edi::xml {
namespace {

using cii::test::Bytes;

// Item 5 is text at the top level, and item 7 is numeric inside a group, so a message body can
// exercise plain elements and nesting alike.
const cii::RecordLayout kLayout =
    cii::test::Numbered({cii::test::Item(0, 5, "X"), cii::test::Group(0, "0"), cii::test::Item(1, 7, "9")});

// Builds one whole group: header block, message 1 with the given body, message 2 holding only item
// 5 "x", and a trailer that counts 2. In the default body 05 02 'h' 'i' is item 5 with two bytes,
// FA opens the layout's group, 07 01 '1' is item 7 within it and FC closes it.
std::string Group(const std::string& infoKind, char storageMode = 'M', const std::string& formatCode = "11",
                  const std::string& body = Bytes({0x05, 0x02, 'h', 'i', 0xFA, 0x07, 0x01, '1', 0xFC})) {
  return cii::test::HeaderBlock(cii::test::Header("BPID0001", infoKind, storageMode, formatCode)) +
         cii::test::Message(1, body, storageMode) + cii::test::Message(2, Bytes({0x05, 0x01, 'x'}), storageMode) +
         cii::test::TrailerBlock(2);
}

std::vector<std::string> Files(const edi::test::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    // The error log lies in the same folder as the documents and is compared by itself.
    if (e.path().filename() != "ERR.LOG") names.push_back(e.path().filename().string());
  }
  // A directory iterator gives no fixed order, so the names are sorted before they are compared
  // with the expected lists.
  std::sort(names.begin(), names.end());
  return names;
}

struct Outcome {
  std::vector<std::string> files;
  std::string log;
  std::string first;  // the first group's document
};

// Runs the conversion in a folder of its own and reads everything into the Outcome before that
// folder goes out of scope. The log is read while its ErrorLog still exists, so the "repeated"
// lines expected below must already be written by then.
Outcome Convert(const std::string& cii, cii::test::Definitions& defs) {
  edi::test::TempDir dir;
  platform::ErrorLog log(dir.File("ERR.LOG"));
  cii::CiiInput input(cii);
  CiiToXmlResult result = ConvertCiiToXml(defs, log, input, dir.File("out.XML"));
  Outcome o{Files(dir), edi::test::ReadFileBytes(dir.File("ERR.LOG")), edi::test::ReadFileBytes(dir.File("out.XML"))};
  // The result lists out.XML as a document of its own: one good group counts as 2, out.XML and
  // out0001.XML.
  EXPECT_EQ(result.documents.size(), o.files.size());
  return o;
}

// Only kind 0200 takes the given charset. Kind 0100 keeps "M", so a bad charset can fail one group
// while the other stays good.
cii::test::Definitions Defs(const std::string& charset0200 = "M") {
  cii::test::Definitions defs;
  defs.Add("0100", "BPID0001", "M", kLayout);
  defs.Add("0200", "BPID0001", charset0200, kLayout);
  return defs;
}

TEST(CiiToXml, EveryGroupGetsItsNumberedDocumentAndTheFirstAlsoTheOutput) {
  cii::test::Definitions defs = Defs("U");
  Outcome o = Convert(Group("0100") + Group("0200"), defs);
  EXPECT_EQ(o.files, (std::vector<std::string>{"out.XML", "out0001.XML", "out0002.XML"}));
  EXPECT_EQ(o.log, "");
  EXPECT_NE(o.first.find("<CII-BPID00010100-V10>"), std::string::npos);
  EXPECT_NE(o.first.find("<JPTRM SEQ=\"2\">\r\n<JP00005>x</JP00005>\r\n</JPTRM>"), std::string::npos);
  // The number goes before the extension, padded to four digits. In the second path the only dot
  // belongs to the folder b.c, which must not be taken for an extension.
  EXPECT_EQ(NumberedDocumentPath("/a/b.c/00000123_SND_C01_________.XML", 12),
            "/a/b.c/00000123_SND_C01_________0012.XML");
  EXPECT_EQ(NumberedDocumentPath("/a/b.c/OUT", 1), "/a/b.c/OUT0001");
}

TEST(CiiToXml, TheDefinitionsOfAKindAreReadOnceForTheGroupsOfAFile) {
  // Groups of two kinds in turn: their documents as when each group is alone, with one reading
  // of each kind's definitions.
  struct Counting : cii::test::Definitions {
    int formats = 0, layouts = 0;
    // Counts the call and then answers as the base class does, so the counters change nothing in
    // the documents.
    std::optional<cii::FormatInfo> Format(const std::string& infoKind, const std::string& bpid) override {
      ++formats;
      return Definitions::Format(infoKind, bpid);
    }
    std::optional<cii::RecordLayout> Layout(char kind, const std::string& infoKind, const std::string& bpid) override {
      ++layouts;
      return Definitions::Layout(kind, infoKind, bpid);
    }
  } counting;
  counting.Add("0100", "BPID0001", "M", kLayout);
  counting.Add("0200", "BPID0001", "U", kLayout);
  // The kinds alternate, so remembering only the last kind would read the definitions five times
  // instead of two.
  Outcome o = Convert(Group("0100") + Group("0200") + Group("0100") + Group("0200") + Group("0100"), counting);
  EXPECT_EQ(o.log, "");
  // Five numbered documents and out.XML.
  EXPECT_EQ(o.files.size(), 6u);
  EXPECT_EQ(counting.formats, 2);
  EXPECT_EQ(counting.layouts, 2);
  cii::test::Definitions defs = Defs("U");
  EXPECT_EQ(o.first, Convert(Group("0100"), defs).first);
}

// 1000 block starts in a row that name no block kind end the reading (0020: the file is no CII);
// 999 of them do not.
TEST(CiiToXml, AThousandUnknownBlockStartsInARowAreNoCii) {
  // A block start takes two bytes, so 2 * 999 bytes of 'Z' make 999 unknown starts. The log has
  // the first 0008 at once and the other 998 as one summary line.
  cii::test::Definitions defs = Defs();
  Outcome below = Convert(std::string(2 * 999, 'Z') + Group("0100"), defs);
  EXPECT_EQ(below.files, (std::vector<std::string>{"out.XML", "out0001.XML"}));
  EXPECT_EQ(below.log, "0008\r\n0008--repeated 998 more times\r\n");
  // The 1000th start adds 0020 ahead of the summary, and the good group behind it is not
  // converted.
  Outcome at = Convert(std::string(2 * 1000, 'Z') + Group("0100"), defs);
  EXPECT_TRUE(at.files.empty());
  EXPECT_EQ(at.log, "0008\r\n0020\r\n0008--repeated 999 more times\r\n");
}

TEST(CiiToXml, FaultsAndEarlyEnds) {
  std::string good = Group("0100");
  std::string header = cii::test::HeaderBlock(cii::test::Header("BPID0001", "0100"));
  // A missing trailer is silent but still leaves no document. A group that fails keeps its number:
  // the good group after it becomes out0002.XML, and out.XML is not made, since only group 1
  // supplies it. A message before any header stops the good group too, whereas one after a trailer
  // leaves the finished documents in place.
  struct Case {
    const char* name;
    std::string cii;
    std::string log;
    std::vector<std::string> files;
  } cases[] = {
      {"NoTrailer", header + cii::test::Message(1, Bytes({0x05, 0x01, 'a'})), "", {}},
      {"NoFormatRow", Group("0300"), "0001\r\n", {}},
      {"HeaderCut", header.substr(0, 100), "0007\r\n", {}},
      {"MessageHeadCut", header + "9D000", "0007\r\n", {}},
      {"TrailerCut", good.substr(0, good.size() - 10), "0007\r\n", {}},
      {"IgnoredBlockStart", "0X" + good, "", {"out.XML", "out0001.XML"}},
      {"UnknownBlockStart", "5Q" + good, "0008\r\n", {"out.XML", "out0001.XML"}},
      {"UnknownStorageMode", Group("0100", 'X'), "0010\r\n", {}},
      {"UnknownCharsetThenGoodGroup", Group("0200") + Group("0100"), "0011\r\n", {"out0002.XML"}},
      {"MessageBeforeHeader", cii::test::Message(1, "x") + good, "0015\r\n", {}},
      {"MessageAfterTrailer",
       good + cii::test::Message(3, Bytes({0x05, 0x01, 'y'})),
       "0015\r\n",
       {"out.XML", "out0001.XML"}},
      {"BrokenNestingThenGoodGroup", Group("0100", 'M', "11", Bytes({0xFC})) + good, "0013\r\n", {"out0002.XML"}},
      // Blocks of storage mode space are filled with spaces whatever the format code says.
      {"StorageModeSpaceFill", Group("0100", ' ', "  "), "", {"out.XML", "out0001.XML"}},
  };
  for (const Case& c : cases) {
    cii::test::Definitions defs = Defs("Z");
    Outcome o = Convert(c.cii, defs);
    EXPECT_EQ(o.log, c.log) << c.name;
    EXPECT_EQ(o.files, c.files) << c.name;
  }
  // The format row exists but its layout does not, which gives 0003; kind 0300 above has no row at
  // all and gives 0001. Entry 0 is kind 0100, the first one added.
  cii::test::Definitions noLayout = Defs();
  noLayout.entries[0].withLayout = false;
  Outcome o = Convert(good, noLayout);
  EXPECT_EQ(o.log, "0003\r\n");
  EXPECT_TRUE(o.files.empty());
}

}  // namespace
}  // namespace edi::xml
