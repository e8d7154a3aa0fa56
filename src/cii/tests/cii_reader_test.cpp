// The CII reader: block kinds, message heads, the body dispatch, the layout searches and the
// conversion of element values.
#include <gtest/gtest.h>

#include "cii/BlockReader.h"
#include "cii/CiiReader.h"
#include "cii/tests/CiiBytes.h"
#include "testsupport/TempDir.h"

namespace edi::cii {
namespace {

using test::Bytes;
using test::Group;
using test::Item;

// Reads the first message of a one-message file and returns the writer calls.
struct BodyRun {
  std::vector<std::string> events;
  // Stays empty when the body was read without a fault.
  std::optional<ResultCode> fault;
  std::string log;
};

// Takes the reader through the steps a message needs, in order: header start, header body, storage
// mode, message start, message head, body. The checks on the way are EXPECT, so a failing step is
// reported and the run still returns what it has.
BodyRun ReadFirstMessage(const cii::RecordLayout& layout, const std::string& file, bool probePositions = false) {
  // Declared before the log, so it is destroyed after it.
  edi::test::TempDir dir;
  platform::ErrorLog log(dir.File("ERR.LOG"));
  cii::CiiInput input(file);
  CiiReader reader(input, &log);
  test::RecordingWriter writer;
  if (probePositions) {
    // The probe refers to the local reader, which is alive for as long as the writer is called. It
    // prints the layout position reached at each level, outermost first.
    writer.probe = [&] {
      std::string s = "[";
      for (std::size_t i = 0; i < reader.SearchPositions().size(); ++i) {
        s += (i ? "," : "") + std::to_string(reader.SearchPositions()[i]);
      }
      return s + "]";
    };
  }
  EXPECT_EQ(reader.ReadBlockStart(), BlockStart::Header);
  EXPECT_TRUE(reader.ReadHeaderBody());
  // The mode in the header decides the block size, so it has to be set before message bytes are
  // read in blocks.
  EXPECT_TRUE(reader.Blocks().SetStorageMode(reader.Header().StorageMode()));
  EXPECT_EQ(reader.ReadBlockStart(), BlockStart::MessageStart);
  std::string number;
  int headLength = 0;
  EXPECT_EQ(reader.ReadMessageHead(number, headLength), MessageHead::Read);
  reader.ReadMessageBody(headLength, layout, writer);
  // The log is read while it is still open and before the conversion would end, so counts written
  // at that end are not in it.
  return {writer.events, reader.Fault(), edi::test::ReadFileBytes(dir.File("ERR.LOG"))};
}

std::string OneMessageFile(const std::string& body, char storageMode = 'M', const std::string& formatCode = "11") {
  return test::HeaderBlock(test::Header("BPID0001", "0100", storageMode, formatCode)) +
         test::Message(1, body, storageMode) + test::TrailerBlock(1);
}

const cii::RecordLayout kExampleLayout = test::Numbered({Item(0, 5, "X"), Group(0, "0"), Item(1, 7, "9")});

// Position 1 is item 5, 2 is the group and 3 is item 7 inside it. The list grows to two entries
// once the search goes on inside the group, and the second tag 7 is found at row 3 again after the
// separator. EndMessage still shows [2,3]: the inner entry is not taken off when the group closes.
TEST(CiiReader, ExampleBodyGivesEventsInOrderWithSearchPositions) {
  std::string body = Bytes({0x05, 0x03, 'A', 'B', 'C', 0xFA, 0x07, 0x01, '1', 0xFB, 0x07, 0x01, '2', 0xFC});
  BodyRun run = ReadFirstMessage(kExampleLayout, OneMessageFile(body), true);
  std::vector<std::string> expected = {
      "WriteElement(0,5,ABC) [1]", "BeginGroup(0,normal,-,0) [2]",
      "WriteElement(1,7,1) [2,3]", "NextRepetition(1,normal,0) [2,3]",
      "WriteElement(1,7,2) [2,3]", "EndGroup(1) [2,3]",
      "EndMessage [2,3]",
  };
  EXPECT_EQ(run.events, expected);
  EXPECT_EQ(run.fault, std::nullopt);
}

struct DispatchCase {
  const char* name;
  cii::RecordLayout layout;
  // The message body without its end marker, which test::Message adds.
  std::string body;
  // The exact sink calls, in order; a call too many fails the case as much as one that is absent.
  std::vector<std::string> events;
};

// A case is printed by its name.
void PrintTo(const DispatchCase& c, std::ostream* out) { *out << c.name; }

// The cases differ just in layout, body bytes and expected calls, so one test body serves them.
class CiiReaderDispatch : public testing::TestWithParam<DispatchCase> {};

TEST_P(CiiReaderDispatch, GivesTheseCalls) {
  const DispatchCase& c = GetParam();
  // Runs without the position probe, so the texts hold the calls alone.
  EXPECT_EQ(ReadFirstMessage(c.layout, OneMessageFile(c.body)).events, c.events);
}

// Three groups of level 0 with the numbers 3, 5 and 12, each holding item 7. None of the bodies
// asks for the first one, so a search that ignored the number would report 3 and fail.
const cii::RecordLayout kTwoGroups =
    test::Numbered({Group(0, "3"), Item(1, 7, "X"), Group(0, "5"), Item(1, 7, "X"), Group(0, "12"), Item(1, 7, "X")});

// A body starts in normal mode with one-byte tags, and 0xF0 switches to extended mode, where item
// 7 is written 00 07. Groups open with 0xFA or 0xFD, repeat with 0xFB and close with 0xFC.
// BeginGroup reports the depth outside the group, while NextRepetition and EndGroup report the
// depth inside it. The last argument turns the case name into the test's name, so names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Bodies, CiiReaderDispatch,
    testing::Values(
        // In extended mode the byte after 0xFA is the group number: the raw value 5, or the
        // digit's character code as the encoder writes it.
        DispatchCase{"ExtendedGroupByValue",
                     kTwoGroups,
                     Bytes({0xF0, 0xFA, 0x05, 0x00, 0x07, 0x01, 'a', 0xFC}),
                     {"BeginGroup(0,extended,5,5)", "WriteElement(1,7,a)", "EndGroup(1)", "EndMessage"}},
        DispatchCase{"ExtendedGroupByDigit",
                     kTwoGroups,
                     Bytes({0xF0, 0xFA, '5', 0x00, 0x07, 0x01, 'a', 0xFC}),
                     {"BeginGroup(0,extended,5,5)", "WriteElement(1,7,a)", "EndGroup(1)", "EndMessage"}},
        DispatchCase{"NumberedGroupStart",
                     kTwoGroups,
                     Bytes({0xF0, 0xFD, 0x00, 0x0C, 0x00, 0x07, 0x01, 'a', 0xFB, 0xFC}),
                     {"BeginGroup(0,extended,12,12)", "WriteElement(1,7,a)", "NextRepetition(1,extended,12)",
                      "EndGroup(1)", "EndMessage"}},
        // Normal mode: the byte after 0xFA is an element tag.
        DispatchCase{"NormalGroupThenTag",
                     test::Numbered({Group(0, "0"), Item(1, 5, "X")}),
                     Bytes({0xFA, 0x05, 0x01, 'z', 0xFC}),
                     {"BeginGroup(0,normal,-,0)", "WriteElement(1,5,z)", "EndGroup(1)", "EndMessage"}},
        // 0xF0 again in extended mode and 0xF1-0xF7 in normal mode are single bytes to skip.
        DispatchCase{"SkippedSwitchBytes",
                     test::Numbered({Item(0, 5, "X"), Item(0, 0x0105, "X")}),
                     Bytes({0xF3, 0x05, 0x01, 'n', 0xF0, 0xF0, 0x01, 0x05, 0x01, 'e'}),
                     {"WriteElement(0,5,n)", "WriteElement(0,261,e)", "EndMessage"}},
        // 0xF9 skips the byte after it in extended mode only.
        DispatchCase{"F9Normal",
                     test::Numbered({Item(0, 5, "X")}),
                     Bytes({0xF9, 0x05, 0x01, 'n'}),
                     {"WriteElement(0,5,n)", "EndMessage"}},
        DispatchCase{"F9Extended",
                     test::Numbered({Item(0, 5, "X")}),
                     Bytes({0xF0, 0xF9, 0x77, 0x00, 0x05, 0x01, 'e'}),
                     {"WriteElement(0,5,e)", "EndMessage"}},
        // A three-byte tag.
        DispatchCase{"ThreeByteTag",
                     test::Numbered({Item(0, 0x12345, "X")}),
                     Bytes({0xF0, 0xF1, 0x23, 0x45, 0x01, 'x'}),
                     {"WriteElement(0,74565,x)", "EndMessage"}},
        // The tag search only moves forward: tag 5 after tag 6 is dropped.
        DispatchCase{"ForwardOnlySearch",
                     test::Numbered({Item(0, 5, "X"), Item(0, 6, "X")}),
                     Bytes({0x06, 0x01, 'b', 0x05, 0x01, 'a'}),
                     {"WriteElement(0,6,b)", "EndMessage"}},
        // Inside a group the search stops at the first row of a smaller level.
        DispatchCase{"SearchStopsAtOuterLevel",
                     test::Numbered({Group(0, "0"), Item(1, 7, "X"), Item(0, 8, "X"), Item(1, 8, "X")}),
                     Bytes({0xFA, 0x08, 0x01, 'q', 0xFC, 0x08, 0x01, 'r'}),
                     {"BeginGroup(0,normal,-,0)", "EndGroup(1)", "WriteElement(0,8,r)", "EndMessage"}},
        // A separator directly followed by the group end is one empty trailing repetition.
        DispatchCase{"EmptyTrailingRepetition",
                     kExampleLayout,
                     Bytes({0xFA, 0x07, 0x01, '1', 0xFB, 0xFC}),
                     {"BeginGroup(0,normal,-,0)", "WriteElement(1,7,1)", "NextRepetition(1,normal,0)", "EndGroup(1)",
                      "EndMessage"}},
        // Nested groups in both modes.
        DispatchCase{
            "NestedNormal",
            test::Numbered({Group(0, "0"), Item(1, 7, "X"), Group(1, "0"), Item(2, 9, "X")}),
            Bytes({0xFA, 0x07, 0x01, 'a', 0xFA, 0x09, 0x01, 'b', 0xFB, 0x09, 0x01, 'c', 0xFC, 0xFC}),
            {"BeginGroup(0,normal,-,0)", "WriteElement(1,7,a)", "BeginGroup(1,normal,-,0)", "WriteElement(2,9,b)",
             "NextRepetition(2,normal,0)", "WriteElement(2,9,c)", "EndGroup(2)", "EndGroup(1)", "EndMessage"}},
        DispatchCase{
            "NestedExtended",
            test::Numbered({Group(0, "2"), Item(1, 7, "X"), Group(1, "4"), Item(2, 9, "X")}),
            Bytes({0xF0, 0xFA, '2', 0x00, 0x07, 0x01, 'a',  0xFA, '4', 0x00,
                   0x09, 0x01, 'b', 0xFC, 0xFB, 0x00, 0x07, 0x01, 'c', 0xFC}),
            {"BeginGroup(0,extended,2,2)", "WriteElement(1,7,a)", "BeginGroup(1,extended,4,4)", "WriteElement(2,9,b)",
             "EndGroup(2)", "NextRepetition(1,extended,2)", "WriteElement(1,7,c)", "EndGroup(1)", "EndMessage"}}),
    [](const testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

// A fault is kept in the reader and does not leave ReadMessageBody as an exception, which is why
// the helper returns normally and the fault can be compared afterwards.
TEST(CiiReader, BrokenNestingAndEmptyElementsAreFaultsNotCrashes) {
  // A group end with no open group.
  EXPECT_EQ(ReadFirstMessage(kExampleLayout, OneMessageFile(Bytes({0x05, 0x01, 'a', 0xFC}))).fault, kXmlBadNesting);
  // A separator with no open group.
  EXPECT_EQ(ReadFirstMessage(kExampleLayout, OneMessageFile(Bytes({0xFB}))).fault, kXmlBadNesting);
  // Groups nested deeper than the reader follows.
  EXPECT_EQ(ReadFirstMessage(kExampleLayout, OneMessageFile(std::string(200, '\xFA'))).fault, kXmlBadNesting);
  // An element of length 0 is dropped and logged; an invalid length byte logs 0009 as well (the
  // second 0014 is counted, and written as a count when the file's conversion ends).
  BodyRun empty = ReadFirstMessage(kExampleLayout, OneMessageFile(Bytes({0x05, 0x00, 0x05, 0xF5})));
  EXPECT_EQ(empty.events, std::vector<std::string>{"EndMessage"});
  // 05 00 is the element without content and gives 0014. In 05 F5 the length byte is above 0xEF
  // and is not 0xF2, so it gives 0009 and counts as length 0.
  EXPECT_EQ(empty.log, "0014\r\n0009\r\n");
  // A layout whose multi-detail number is no number, in extended mode.
  cii::RecordLayout bad = test::Numbered({Group(0, "A"), Item(1, 7, "X")});
  // The 1 in the body has to be compared with the group's number in the layout, and A cannot be
  // turned into a value.
  EXPECT_EQ(ReadFirstMessage(bad, OneMessageFile(Bytes({0xF0, 0xFA, '1', 0xFC}))).fault, kXmlBadMultiDetailNo);
}

TEST(CiiReader, FormatCode11DropsTheFillOfTheLastBlock) {
  // A message of 245 bytes (one block with fill) and one of 600 bytes (three blocks), each
  // followed by a further message whose start must be found at the next block boundary.
  cii::RecordLayout layout = test::Numbered({Item(0, 5, "X")});
  // The value takes 4 more bytes for tag and length, and the message 9 more. 230 gives 243 bytes,
  // which leaves 7 bytes of fill in one block of 250; 590 gives 603 bytes, which is two full
  // blocks, 103 bytes in the third and 147 bytes of fill.
  for (std::size_t size : {230u, 590u}) {
    std::string value(size, 'v');
    // Both sizes use the three-byte length, although 230 would fit in one byte; 590 is 02 4E. The
    // high byte of 230 is zero, which Bytes keeps.
    std::string body = "\x05\xF2" + Bytes({static_cast<int>(size >> 8), static_cast<int>(size & 0xFF)}) + value;
    std::string file = test::HeaderBlock(test::Header("BPID0001", "0100")) + test::Message(1, body) +
                       test::Message(2, Bytes({0x05, 0x01, 'w'})) + test::TrailerBlock(2);
    edi::test::TempDir dir;
    platform::ErrorLog log(dir.File("ERR.LOG"));
    cii::CiiInput input(file);
    CiiReader reader(input, &log);
    test::RecordingWriter writer;
    ASSERT_EQ(reader.ReadBlockStart(), BlockStart::Header);
    ASSERT_TRUE(reader.ReadHeaderBody());
    ASSERT_TRUE(reader.Blocks().SetStorageMode('M'));
    for (int m = 0; m < 2; ++m) {
      // On the second pass this finds a message start only if the fill after the first message has
      // been skipped; otherwise it would read blanks.
      ASSERT_EQ(reader.ReadBlockStart(), BlockStart::MessageStart) << size;
      std::string number;
      int head = 0;
      ASSERT_EQ(reader.ReadMessageHead(number, head), MessageHead::Read);
      reader.ReadMessageBody(head, layout, writer);
    }
    EXPECT_EQ(reader.ReadBlockStart(), BlockStart::Trailer);
    EXPECT_EQ(writer.events.back(), "EndMessage");
    // Each message gives one element and one EndMessage, so index 2 is the element of the second
    // message.
    EXPECT_EQ(writer.events[2], "WriteElement(0,5,w)");
    // Skipping the fill is part of normal reading and leaves no entry in the log.
    EXPECT_EQ(edi::test::ReadFileBytes(dir.File("ERR.LOG")), "");
  }
}

// The lengths 9 and 17 are what the encoder adds to a body in the short and the long form. The
// other two heads break off inside the message number and inside the seven length digits, and both
// must give EndOfInput, not a partly read head.
TEST(CiiReader, MessageHeadForms) {
  struct Case {
    std::string head;  // after the block start
    MessageHead result;
    int length;
  } cases[] = {
      {"00012" + Bytes({0x80, 0x00}), MessageHead::Read, 9},  // short form 32768
      {"00012" + Bytes({0x80, 0x80, 0xF7}) + "0032777", MessageHead::Read, 17},
      {"0001", MessageHead::EndOfInput, 0},
      {"00012" + Bytes({0x80, 0x80, 0xF7}) + "003", MessageHead::EndOfInput, 0},
  };
  for (const Case& c : cases) {
    // Nothing follows the head, so a read beyond it would meet the end of the input.
    std::string file = test::HeaderBlock(test::Header("BPID0001", "0100")) + "9D" + c.head;
    cii::CiiInput input(file);
    // A reader can do without a log: null is passed where the test does not look at one.
    CiiReader reader(input, nullptr);
    reader.ReadBlockStart();
    reader.ReadHeaderBody();
    // No storage mode has been set; the block start and the head are read without one.
    reader.ReadBlockStart();
    std::string number;
    int length = 0;
    EXPECT_EQ(reader.ReadMessageHead(number, length), c.result);
    // The number and the length are compared only for a head that was read in full.
    if (c.result == MessageHead::Read) {
      EXPECT_EQ(number, "00012");
      EXPECT_EQ(length, c.length);
    }
  }
}

// The first two bytes decide the kind. After 0, C is a header, E a trailer and another letter such
// as X is ignored. After a block digit such as 1 or 9, D starts a message, while 5Q and AD are not
// recognised. A single byte is too short to decide and counts as the end of the input, just as no
// byte does.
TEST(CiiReader, BlockStarts) {
  struct Case {
    std::string bytes;
    BlockStart kind;
  } cases[] = {{"0C", BlockStart::Header},       {"0E", BlockStart::Trailer},      {"0X", BlockStart::Ignored},
               {"9D", BlockStart::MessageStart}, {"1D", BlockStart::MessageStart}, {"5Q", BlockStart::Unrecognised},
               {"AD", BlockStart::Unrecognised}, {"0", BlockStart::EndOfInput},    {"", BlockStart::EndOfInput}};
  for (const Case& c : cases) {
    // No header and no storage mode come before this, so the call works as the very first one on
    // an input.
    cii::CiiInput input(c.bytes);
    CiiReader reader(input, nullptr);
    EXPECT_EQ(reader.ReadBlockStart(), c.kind) << c.bytes;
  }
}

// Dates of six digits get their century from the year: 99 becomes 1999 and 50 becomes 2050. The
// shorter 0101 gets 2000 in front, and eight digits pass unchanged. An attribute the reader does
// not know, here Q, gives an empty text and no exception.
TEST(CiiReader, ElementValuesByAttribute) {
  // The input can be empty because the conversion takes its bytes from the argument and reads
  // nothing.
  cii::CiiInput input("");
  CiiReader reader(input, nullptr);
  struct Case {
    const char* attribute;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"Y", "991231", "19991231"},
      {"Y", "501231", "20501231"},
      {"Y", "0101", "20000101"},
      {"Y", "20010101", "20010101"},
      {"9", "1250", "1250"},
      {"X", "AB C", "AB C"},
      {"B", Bytes({0x00, 0xFF}), "00FF"},  // two digits per byte, so the text reads back
      {"B", Bytes({0x05, 0x3C}), "053C"},
      {"X", "\x82\xA0\x82\xA2", "あい"},
      {"K", "\x87\x40\x81\x60", "①～"},  // code page 932 characters
      {"Q", "abc", ""},
  };
  for (const Case& c : cases) {
    cii::RecordFormatRow row = Item(0, 1, c.attribute);
    // The row supplies the attribute that selects the conversion; the bytes come separately as a
    // view.
    EXPECT_EQ(reader.ConvertElementValue(cii::SjisView(c.bytes), row), c.text) << c.attribute << " " << c.bytes;
  }
}

// Records which values come as Shift-JIS bytes; their text is the default conversion's.
class BytesRecordingWriter : public test::RecordingWriter {
 public:
  std::vector<std::string> asBytes;
  void WriteSjisElement(int depth, std::int32_t tag, cii::SjisView text) override {
    // Stored as a string of its own, so the record stays valid after the call whatever becomes of
    // the reader's buffer.
    asBytes.emplace_back(text.bytes);
    // Passing the call on to the base class turns the bytes into text and ends in WriteElement, so
    // the element appears in events too. Without it the comparison of events below would find
    // EndMessage alone.
    MessageSink::WriteSjisElement(depth, tag, text);
  }
};

// Values whose conversion keeps their bytes go on as bytes; the text a sink gets is the same
// either way, and bytes that give no text are the same fault as ever.
TEST(CiiReader, ValuesHandedOnAsShiftJisBytes) {
  struct Case {
    const char* name;
    const char* attribute;
    std::string bytes;
    // Goes into the header and tells the reader how double-byte values are coded; the K cases with
    // S and U need a conversion and so cannot keep their bytes.
    char code16;
    // False for values that are converted and also for those that give no text.
    bool asBytes;
  } cases[] = {
      {"ASCII X", "X", "AB C&<", 'M', true},
      {"numeric", "9", "0012", 'M', true},
      {"N", "N", "-1.5", 'M', true},
      {"Shift-JIS X", "X", "\x82\xA0\xB1\xED\x40", 'M', true},
      {"K pairs", "K", "\x87\x40\x81\x60", 'M', true},
      {"K of an odd count", "K",
       "\x87\x40"
       "A",
       'M', false},
      {"K from JIS", "K", "\x24\x22", 'S', false},
      {"K from UTF-16", "K", "A\0", 'U', false},
      {"date", "Y", "991231", 'M', false},
      {"binary", "B", "\x01\x02", 'M', false},
      {"no pair", "X", "AB\x85\x40", 'M', false},
      {"a lead byte at the end", "X", "AB\x82", 'M', false},
      {"a byte that is no character", "X", "\x80", 'M', false},
  };
  for (const Case& c : cases) {
    cii::RecordLayout layout = test::Numbered({Item(0, 5, c.attribute)});
    // The header differs between the cases in Code16 alone; storage mode and format code stay the
    // same.
    std::string file = test::HeaderBlock(test::Header("BPID0001", "0100", 'M', "11", c.code16)) +
                       test::Message(1, Bytes({0x05, static_cast<int>(c.bytes.size())}) + c.bytes) +
                       test::TrailerBlock(1);
    cii::CiiInput input(file);
    CiiReader reader(input, nullptr);
    ASSERT_EQ(reader.ReadBlockStart(), BlockStart::Header);
    ASSERT_TRUE(reader.ReadHeaderBody());
    ASSERT_TRUE(reader.Blocks().SetStorageMode('M'));
    ASSERT_EQ(reader.ReadBlockStart(), BlockStart::MessageStart);
    std::string number;
    int headLength = 0;
    ASSERT_EQ(reader.ReadMessageHead(number, headLength), MessageHead::Read);
    BytesRecordingWriter writer;
    reader.ReadMessageBody(headLength, layout, writer);
    // One entry with the unchanged bytes, or an empty list when the value went on as text or ended
    // in a fault.
    EXPECT_EQ(writer.asBytes, c.asBytes ? std::vector<std::string>{c.bytes} : std::vector<std::string>{}) << c.name;
    std::string text;
    std::string error;
    try {
      // The same reader is asked, so the header it has read holds for both conversions.
      text = reader.ConvertElementValue(cii::SjisView(c.bytes), layout[0]);
    } catch (const std::exception& e) {
      // The message of the exception is kept because the fault text has to end with it.
      error = e.what();
    }
    if (error.empty()) {
      EXPECT_EQ(reader.Fault(), std::nullopt) << c.name;
      // The text a sink gets must equal the direct conversion, whether the value was handed on as
      // bytes or as text.
      EXPECT_EQ(writer.events, (std::vector<std::string>{"WriteElement(0,5," + text + ")", "EndMessage"})) << c.name;
    } else {
      EXPECT_EQ(reader.Fault(), kXmlNotXmlContent) << c.name;
      // The item number appears with five digits after JP, so item 5 is JP00005.
      EXPECT_EQ(reader.FaultText(), "the value of JP00005 gives no text: " + error) << c.name;
    }
  }
}

// ---- Block reader -----------------------------------------------------------------------------

TEST(BlockReader, ReadsAcrossBlockBoundariesAndDetectsTheEnd) {
  // Three bytes that end one block, the indicator 1 of the next, and then its 250 data bytes: 5
  // letters and 245 dots.
  std::string data = "abc" + std::string("1") + "defgh" + std::string(245, '.');
  cii::CiiInput input(data);
  cii::BlockReader blocks(input, nullptr);
  ASSERT_TRUE(blocks.SetStorageMode('M'));
  // Puts the reader into the middle of a block, as if 247 bytes of it had been read already.
  blocks.remainingInBlock = 3;
  std::uint8_t out[5];
  blocks.ReadBlockBytes(out, 5);
  // The read takes abc, passes over the indicator and goes on with de, so the 1 must not appear in
  // the result.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "abcde");
  // 250 data bytes in the new block, less the two just read.
  EXPECT_EQ(blocks.remainingInBlock, 248);
  EXPECT_EQ(blocks.ReadBlockByte(), 'f');
  std::uint8_t rest[300];
  // 247 bytes are left in the block and the input ends with it, so the request cannot be met and
  // throws.
  EXPECT_THROW(blocks.ReadBlockBytes(rest, 300), cii::CiiEndOfInput);
  // The end is lasting: a read of a single byte after the failed one throws as well.
  EXPECT_THROW(blocks.ReadBlockByte(), cii::CiiEndOfInput);
}

TEST(BlockReader, RejectsUnknownStorageModes) {
  cii::CiiInput input("9abc");
  cii::BlockReader blocks(input, nullptr);
  EXPECT_FALSE(blocks.SetStorageMode('X'));
  EXPECT_FALSE(blocks.SetStorageMode('\0'));
  // There are bytes to read, but no mode was accepted and so no block size is known. The error is
  // a different one from the end of the input.
  EXPECT_THROW(blocks.ReadBlockByte(), cii::CiiReadError);
  // A refused mode does not spoil the reader; an accepted one can still be set afterwards.
  EXPECT_TRUE(blocks.SetStorageMode('S'));
  EXPECT_EQ(blocks.BlockDataSize(), 32000);
  EXPECT_TRUE(blocks.SetStorageMode(' '));
  // Blank works like M, with 250 data bytes to a block, against 32000 in mode S.
  EXPECT_EQ(blocks.BlockDataSize(), 250);
}

TEST(BlockReader, ElementLengths) {
  edi::test::TempDir dir;
  platform::ErrorLog log(dir.File("ERR.LOG"));
  // Puts a first entry into the log, so the comparison at the end shows that the reader adds to it
  // and writes exactly one entry of its own.
  log.Write(kCiiBadMultiDetailNo, "");
  std::string data = Bytes({0xEF, 0xF2, 0x01, 0x00, 0xF0, 0xF2, 0xFF, 0xFF});
  cii::CiiInput input(data);
  cii::BlockReader blocks(input, &log);
  blocks.SetStorageMode('M');
  // More than the 8 bytes of data, so no block indicator is expected among them.
  blocks.remainingInBlock = 100;
  std::int64_t counter = 10;
  EXPECT_EQ(blocks.ReadElementLength(&counter), 239);
  EXPECT_EQ(blocks.ReadElementLength(&counter), 256);
  // 0xF0 is no valid length byte: it gives length 0 and the entry 0009, uses up one byte, and
  // leaves the next length readable.
  EXPECT_EQ(blocks.ReadElementLength(&counter), 0);
  EXPECT_EQ(blocks.ReadElementLength(&counter), 65535);
  // The counter goes down by the bytes each length takes: 10 - 1 - 3 - 1 - 3 = 2.
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(edi::test::ReadFileBytes(dir.File("ERR.LOG")), "0005\r\n0009\r\n");
}

TEST(BlockReader, RawBytesReportTheEnd) {
  cii::CiiInput input("abc");
  cii::BlockReader blocks(input, nullptr);
  std::uint8_t out[8];
  std::int32_t count = 2;
  // The result is true when the input ended too early, and count becomes the number of bytes still
  // wanted. Two of the three bytes are read here, so nothing is lacking.
  EXPECT_FALSE(blocks.ReadRawBytes(out, count));
  EXPECT_EQ(count, 0);
  count = 5;
  EXPECT_TRUE(blocks.ReadRawBytes(out, count));
  // Five were asked for and one was left, which leaves four.
  EXPECT_EQ(count, 4);
}

TEST(BlockReader, LayoutSearches) {
  // Rows: 1 item 5 L0, 2 group L0, 3 item 7 L1, 4 group L1, 5 item 9 L2, 6 item 8 L1, 7 item 7 L0.
  cii::RecordLayout layout = test::Numbered({Item(0, 5, "X"), Group(0, "3"), Item(1, 7, "X"), Group(1, "4"),
                                             Item(2, 9, "X"), Item(1, 8, "X"), Item(0, 7, "X")});
  struct Case {
    // The search starts with the row after from, and position is moved only when a row is found.
    // From 2 at level 1, item 9 is not found, because its row is at level 2 and is passed over.
    std::int32_t from, itemNo, level;
    bool found;
    std::int32_t position;
  } items[] = {
      {0, 5, 0, true, 1},  {0, 7, 0, true, 7},   // rows of greater levels are passed over
      {3, 8, 1, true, 6},  {5, 7, 1, false, 5},  // from 5 at level 1: row 7 (level 0) ends it
      {2, 9, 1, false, 2}, {1, 99, 0, false, 1},
  };
  for (const Case& c : items) {
    std::int32_t position = c.from;
    EXPECT_EQ(cii::FindItemByTag(layout, position, c.itemNo, c.level), c.found) << c.from << "," << c.itemNo;
    // Also compared for searches that fail, where the position must be the one passed in.
    EXPECT_EQ(position, c.position);
  }
  std::int32_t position = 0;
  // Normal mode does not compare the number: the 0 given here still finds the group numbered 3.
  EXPECT_TRUE(cii::FindGroup(layout, position, 0, false, 0));
  EXPECT_EQ(position, 2);
  position = 3;
  // Extended mode compares it: the group in row 4 has the number 4.
  EXPECT_TRUE(cii::FindGroup(layout, position, 1, true, 4));
  EXPECT_EQ(position, 4);
  position = 3;
  // Number 3 belongs to a group at level 0, before the start. Row 4 has the right level but
  // another number, so nothing is found and the position stays.
  EXPECT_FALSE(cii::FindGroup(layout, position, 1, true, 3));
  EXPECT_EQ(position, 3);
}

}  // namespace
}  // namespace edi::cii
