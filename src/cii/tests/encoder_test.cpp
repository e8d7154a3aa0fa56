// The encoder: groups, messages, items, groups of items, errors and large inputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <streambuf>
#include <string>
#include <tuple>
#include <utility>

#include "LayoutBuilder.h"
#include "cii/Encoder.h"
#include "cii/LineReader.h"
#include "cii/WorkerPool.h"
#include "platform/Cp932.h"
#include "testsupport/TempDir.h"

namespace edi::cii {
namespace {

using test::Definition;
using test::Local;
using test::Row;

std::string B(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}
// An element with a one-byte tag and a short value.
std::string El(int tag, const std::string& value) { return B({tag, static_cast<int>(value.size())}) + value; }

const std::string FA = B({0xFA}), FB = B({0xFB}), FC = B({0xFC}), F0 = B({0xF0});

class EncoderTest : public testing::Test {
 protected:
  std::string Body(const FormatDefinition& d, const std::string& data, ResultCode* code = nullptr) {
    MessageGroupHeader h;
    h.Fill(test::GroupInfoFor("0100", "M"), test::FixedTime());
    encoder_.UseDefinitions(d, h);
    std::string body;
    ResultCode c = encoder_.EncodeBody(SjisView(std::string_view(data)), body);
    if (code) *code = c;
    return body;
  }

  test::MemoryDefinitions source_;
  edi::test::TempDir dir_;
  platform::ErrorLog log_{dir_.File("ERR.LOG")};
  CiiEncoder encoder_{source_, log_, test::FixedTime};
};

// A group of three repetitions of one two-byte item (tag 10), then what follows it.
FormatDefinition GroupOfThree(const std::string& after) {
  RecordLayout e = {Row(1, 0, "M", 0, 0, 3), Row(2, 1, "X", 2, 10)};
  RecordLayout l = {Local(1, 0, 0, "M", 0, 0, 3), Local(2, 2, 1, "X", 1, 2)};
  if (after == "item") {
    e.push_back(Row(3, 0, "X", 1, 20));
    l.push_back(Local(3, 3, 0, "X", 7, 1));
  } else if (after == "group") {
    e.push_back(Row(3, 0, "M", 0, 0, 1));
    e.push_back(Row(4, 1, "X", 1, 20));
    l.push_back(Local(3, 0, 0, "M", 0, 0, 1));
    l.push_back(Local(4, 4, 1, "X", 7, 1));
  }
  return Definition(e, l);
}

TEST_F(EncoderTest, EachEndFormOfAGroup) {
  struct Case {
    std::string after, data, expected;
  } cases[] = {
      {"item", "A1  A3Z", FA + El(10, "A1") + FB + FB + El(10, "A3") + FC + El(20, "Z")},
      {"item", "A1    Z", FA + El(10, "A1") + FC + El(20, "Z")},
      {"item", "    A3Z", FA + FB + FB + El(10, "A3") + FC + El(20, "Z")},
      {"item", "      Z", FA + FC + El(20, "Z")},
      // (the second group ends with the layout)
      {"group", "A1  A3Z", FA + El(10, "A1") + FB + FB + El(10, "A3") + FC + FA + El(20, "Z") + FB + FC},
      {"group", "A1    Z", FA + El(10, "A1") + FB + FC + FA + El(20, "Z") + FB + FC},
      {"group", "      Z", FA + FC + FA + El(20, "Z") + FB + FC},
      {"end", "A1  A3", FA + El(10, "A1") + FB + FB + El(10, "A3") + FB + FC},
      {"end", "A1", FA + El(10, "A1") + FB + FB + FB + FC},
      {"end", "", FA + FB + FB + FB + FC},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Body(GroupOfThree(c.after), c.data), c.expected) << c.after << " '" << c.data << "'";
  }
}

TEST_F(EncoderTest, NestedGroups) {
  // G (2 repetitions): item a, group H (2 repetitions) of item b; then item c.
  RecordLayout e = {Row(1, 0, "M", 0, 0, 2), Row(2, 1, "X", 1, 1), Row(3, 1, "M", 0, 0, 2), Row(4, 2, "X", 1, 2),
                    Row(5, 0, "X", 1, 3)};
  RecordLayout l = {Local(1, 0, 0, "M", 0, 0, 2), Local(2, 2, 1, "X", 1, 1), Local(3, 0, 1, "M", 0, 0, 2),
                    Local(4, 4, 2, "X", 2, 1), Local(5, 5, 0, "X", 7, 1)};
  FormatDefinition d = Definition(e, l);
  ASSERT_EQ(d.localLayout[0].length, 3);  // one repetition of G: a and two of b
  struct Case {
    std::string data, expected;
  } cases[] = {
      // Repetition 2 of G holds nothing but the empty nested group: still separated.
      {"abB   c", FA + El(1, "a") + FA + El(2, "b") + FB + El(2, "B") + FC + FB + FA + FC + FC + El(3, "c")},
      {"a  d Ec", FA + El(1, "a") + FA + FC + FB + El(1, "d") + FA + FB + El(2, "E") + FC + FC + El(3, "c")},
      {"      c", FA + FA + FC + FB + FA + FC + FC + El(3, "c")},
  };
  for (const Case& c : cases) EXPECT_EQ(Body(d, c.data), c.expected) << c.data;

  // The layout ends inside G, whose first member is the nested group: it opens again in every
  // repetition of G.
  RecordLayout e2 = {Row(1, 0, "M", 0, 0, 2), Row(2, 1, "M", 0, 0, 1), Row(3, 2, "X", 1, 2)};
  RecordLayout l2 = {Local(1, 0, 0, "M", 0, 0, 2), Local(2, 0, 1, "M", 0, 0, 1), Local(3, 3, 2, "X", 1, 1)};
  EXPECT_EQ(Body(Definition(e2, l2), "xy"), FA + FA + El(2, "x") + FB + FC + FB + FA + El(2, "y") + FB + FC + FB + FC);
}

TEST_F(EncoderTest, ExtendedMode) {
  auto items = [](std::int32_t second, const std::string& multi = "") {
    RecordLayout e, l;
    e.push_back(Row(1, 0, "X", 1, 5));
    l.push_back(Local(1, 1, 0, "X", 1, 1));
    if (!multi.empty()) {
      e.push_back(Row(2, 0, "M", 0, 0, 1, multi));
      l.push_back(Local(2, 0, 0, "M", 0, 0, 1));
    } else {
      e.push_back(Row(2, 0, "X", 1, second));
      l.push_back(Local(2, 2, 0, "X", 2, 1));
    }
    e.push_back(Row(3, multi.empty() ? 0 : 1, "X", 1, 6));
    l.push_back(Local(3, 3, multi.empty() ? 0 : 1, "X", 3, 1));
    return Definition(e, l);
  };
  struct Case {
    const char* name;
    FormatDefinition d;
    std::string data, expected;
  } cases[] = {
      {"item 240 with a value", items(240), "xzy",
       El(5, "x") + F0 + B({0x00, 0xF0, 1}) + "z" + B({0x00, 0x06, 1}) + "y"},
      {"item 240 without a value", items(240), "x y", El(5, "x") + F0 + B({0x00, 0x06, 1}) + "y"},
      {"3-byte tag", items(0x10000), "xzy",
       El(5, "x") + F0 + B({0xF1, 0x00, 0x00, 1}) + "z" + B({0x00, 0x06, 1}) + "y"},
      {"multi-detail 0", items(0, "0"), "x y", El(5, "x") + FA + El(6, "y") + FB + FC},
      {"multi-detail 5", items(0, "5"), "x y", El(5, "x") + F0 + FA + B({0x35, 0x00, 0x06, 1}) + "y" + FB + FC},
      {"multi-detail 300", items(0, "300"), "x y",
       El(5, "x") + F0 + B({0xFD, 0x01, 0x2C, 0x00, 0x06, 1}) + "y" + FB + FC},
  };
  for (const Case& c : cases) {
    ResultCode code = kResultFailure;
    EXPECT_EQ(Body(c.d, c.data, &code), c.expected) << c.name;
    EXPECT_EQ(code, kResultOk) << c.name;
  }
  struct Bad {
    const char* name;
    FormatDefinition d;
    ResultCode code;
  } bad[] = {
      {"item number beyond 3 bytes", items(0x80000), kCiiBadItemNo},
      {"item number in the gap", items(0xF000), kCiiBadItemNo},
      {"multi-detail 05", items(0, "05"), kCiiBadMultiDetailNo},
      {"multi-detail 70000", items(0, "70000"), kCiiBadMultiDetailNo},
  };
  for (const Bad& b : bad) {
    ResultCode code;
    Body(b.d, "xzy", &code);
    EXPECT_EQ(code, b.code) << b.name;
  }
  EXPECT_THROW(Body(items(0, "A1"), "xzy"), FormatError);
}

TEST_F(EncoderTest, LengthFormsAndMissingLocalRows) {
  RecordLayout e = {Row(1, 0, "B", 240, 7), Row(2, 0, "X", 3, 8), Row(3, 0, "X", 3, 9)};
  RecordLayout l = {Local(1, 1, 0, "B", 1, 240), Local(2, 3, 0, "X", 241, 3)};  // nothing feeds item 2
  std::string data = std::string(240, 'q') + "abc";
  EXPECT_EQ(Body(Definition(e, l), data), B({7, 0xF2, 0x00, 0xF0}) + std::string(240, 'q') + El(9, "abc"));
  RecordLayout big = {Row(1, 0, "B", 70000, 7)};
  RecordLayout lbig = {Local(1, 1, 0, "B", 1, 70000)};
  EXPECT_THROW(Body(Definition(big, lbig), ""), FormatError);
}

// A layout that repeats its groups beyond any message's size fails the message instead of walking
// on for hours: the repetitions are counted, whether they write or not.
TEST_F(EncoderTest, RepetitionsBeyondAnyMessageFailTheMessage) {
  constexpr std::int32_t kHuge = 2147483647;
  struct Case {
    const char* name;
    RecordLayout e, l;
  } cases[] = {
      {"one group",
       {Row(1, 0, "M", 0, 0, kHuge), Row(2, 1, "X", 1, 10)},
       {Local(1, 0, 0, "M", 0, 0, kHuge), Local(2, 2, 1, "X", 1, 1)}},
      {"nested",
       {Row(1, 0, "M", 0, 0, 60000), Row(2, 1, "M", 0, 0, 60000), Row(3, 2, "X", 1, 10)},
       {Local(1, 0, 0, "M", 0, 0, 60000), Local(2, 0, 1, "M", 0, 0, 60000), Local(3, 3, 2, "X", 1, 1)}},
      {"no member",
       {Row(1, 0, "M", 0, 0, kHuge), Row(2, 0, "X", 1, 10)},
       {Local(1, 0, 0, "M", 0, 0, kHuge), Local(2, 2, 0, "X", 1, 1)}},
      // Empty repetitions owe separators that are never written, as an item follows the group.
      {"empty repetitions",
       {Row(1, 0, "M", 0, 0, kHuge), Row(2, 1, "X", 1, 10), Row(3, 0, "X", 1, 20)},
       {Local(1, 0, 0, "M", 0, 0, kHuge), Local(2, 2, 1, "X", 1, 1), Local(3, 3, 0, "X", 1, 1)}},
      {"nested, empty",
       {Row(1, 0, "M", 0, 0, 60000), Row(2, 1, "M", 0, 0, 60000), Row(3, 2, "X", 1, 10), Row(4, 0, "X", 1, 20)},
       {Local(1, 0, 0, "M", 0, 0, 60000), Local(2, 0, 1, "M", 0, 0, 60000), Local(3, 3, 2, "X", 1, 1),
        Local(4, 4, 0, "X", 1, 1)}},
  };
  for (const Case& c : cases) EXPECT_THROW(Body(Definition(c.e, c.l), "a"), FormatError) << c.name;
}

// ---- The file loop -------------------------------------------------------------------------------

class EncoderFileTest : public EncoderTest {
 protected:
  void SetUp() override {
    RecordLayout e = {Row(1, 0, "X", 4, 1), Row(2, 0, "N", 5, 2)};
    RecordLayout l = {Local(1, 1, 0, "X", 1, 4), Local(2, 2, 0, "N", 5, 5)};
    for (const char* kind : {"0100", "0200"}) {
      source_.groups[kind] = test::GroupInfoFor(kind, "M");
      source_.formats[kind] = Definition(e, l);
    }
  }

  std::string Encode(const std::string& text, bool* ok = nullptr) {
    std::istringstream in(text);
    std::ostringstream out;
    code_ = encoder_.EncodeStream(in, out);
    if (ok) *ok = code_ == kResultOk;
    return out.str();
  }

  // The code the last conversion stopped with; empty when it converted everything.
  std::string Code() const { return code_ == kResultOk ? std::string() : code_.Text(); }
  ResultCode code_;

  std::string Header(const std::string& kind) {
    MessageGroupHeader h;
    h.Fill(test::GroupInfoFor(kind, "M"), test::FixedTime());
    return std::string(h.bytes.begin(), h.bytes.end());
  }
  static std::string Message(std::int32_t number, const std::string& body) {
    std::string out;
    AppendMessage(out, number, body, 'M');
    return out;
  }
  static std::string Trailer(std::int32_t count) {
    MessageGroupTrailer t(count);
    return std::string(t.bytes.begin(), t.bytes.end());
  }
};

TEST_F(EncoderFileTest, GroupsByKey) {
  std::string a = source_.Key("0100"), b = source_.Key("0200");
  EXPECT_EQ(Encode(""), "");
  EXPECT_EQ(Encode("\r\n   \r\n\x81\x40 \r\n"), "");  // blanks, the ideographic blank

  bool ok = false;
  std::string two = Encode(a + "AAAA00012\r\n" + a + "BBBB00000\r\n", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(two, Header("0100") + Message(1, El(1, "AAAA") + El(2, "12")) + Message(2, El(1, "BBBB")) + Trailer(2));

  // Keys A, B, A: three groups; blank lines and lines ending in CR only do not split a group; the
  // last line needs no line end.
  std::string aba = Encode(a + "AAAA\r\n\r\n" + b + "BBBB\r" + "  \r\n" + a + "CCCC");
  EXPECT_EQ(aba, Header("0100") + Message(1, El(1, "AAAA")) + Trailer(1) + Header("0200") + Message(1, El(1, "BBBB")) +
                     Trailer(1) + Header("0100") + Message(1, El(1, "CCCC")) + Trailer(1));
  // Definitions are read once per key within a conversion: A and B here, A again in the one
  // before.
  EXPECT_EQ(source_.groupLookups, 3);
  EXPECT_EQ(encoder_.LastGroup().bpid, "BPTEST01");
  EXPECT_EQ(encoder_.LastGroup().infoKind, "0100");
  EXPECT_EQ(encoder_.LastGroup().storageMode, "M");
}

TEST_F(EncoderFileTest, LinesEndAtCrCrLfOrLf) {
  std::string a = source_.Key("0100");
  const std::string three =
      Header("0100") + Message(1, El(1, "AAAA")) + Message(2, El(1, "BBBB")) + Message(3, El(1, "CCCC")) + Trailer(3);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"CR LF", a + "AAAA\r\n" + a + "BBBB\r\n" + a + "CCCC\r\n"},
      {"CR", a + "AAAA\r" + a + "BBBB\r" + a + "CCCC\r"},
      {"LF", a + "AAAA\n" + a + "BBBB\n" + a + "CCCC\n"},
      {"mixed, no end after the last", a + "AAAA\n" + a + "BBBB\r\n" + a + "CCCC"},
      // LF CR is two line ends around an empty line, which is skipped.
      {"LF CR and blank lines", a + "AAAA\n\r" + a + "BBBB\n\n  \n" + a + "CCCC\r\n\n"},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(Encode(c.text, &ok), three) << c.name;
    EXPECT_TRUE(ok) << c.name;
  }

  // A local file written with LF line ends only (as it comes from the fixture folder).
  const char* data = std::getenv("EDI_TEST_DATA");
  std::string local = std::string(data ? data : "tests/data") + "/cii/lf-only.LOC";
  ASSERT_FALSE(edi::test::ReadFileBytes(local).empty()) << local;
  std::string output = dir_.File("lf.CII");
  code_ = encoder_.EncodeFile(local, output);
  EXPECT_EQ(Code(), "");
  EXPECT_EQ(edi::test::ReadFileBytes(output), Header("0100") + Message(1, El(1, "AAAA") + El(2, "1")) +
                                                  Message(2, El(1, "BBBB") + El(2, "2")) +
                                                  Message(3, El(1, "CCCC") + El(2, "3")) + Trailer(3));
}

TEST_F(EncoderFileTest, LookupFailuresStopWithTheirCode) {
  std::string a = source_.Key("0100");
  struct Case {
    std::function<void(test::MemoryDefinitions&)> change;
    std::string code;
  } cases[] = {
      {[](auto& s) { s.groups.clear(); }, "0001"},
      {[](auto& s) { s.withoutFormat = true; }, "0002"},
      {[](auto& s) { s.withoutEdi = true; }, "0003"},
      {[](auto& s) { s.withoutLocal = true; }, "0004"},
  };
  for (const Case& c : cases) {
    test::MemoryDefinitions source = source_;
    c.change(source);
    const std::string logPath = dir_.File("lookup" + c.code + ".log");
    platform::ErrorLog log(logPath);
    CiiEncoder encoder(source, log, test::FixedTime);
    std::istringstream in(a + "AAAA\r\n");
    std::ostringstream out;
    const ResultCode code = encoder.EncodeStream(in, out);
    EXPECT_EQ(out.str(), "") << c.code;
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(edi::test::ReadFileBytes(logPath), c.code + "\r\n");
  }
  // A key that is too short for its fields finds no group.
  bool ok = true;
  EXPECT_EQ(Encode("SHORT\r\n", &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(Code(), "0001");
}

// A group whose multi-detail number cannot be encoded in extended mode (code 5).
FormatDefinition BadMultiDetail() {
  return Definition({Row(1, 0, "M", 0, 0, 1, "70000"), Row(2, 1, "X", 4, 1)},
                    {Local(1, 0, 0, "M", 0, 0, 1), Local(2, 2, 1, "X", 1, 4)});
}

TEST_F(EncoderFileTest, AnErrorInsideAGroupKeepsWhatWasWritten) {
  std::string a = source_.Key("0100"), b = source_.Key("0200");
  source_.formats["0200"] = BadMultiDetail();
  bool ok = true;
  std::string out = Encode(a + "AAAA\r\n" + b + "BBBB\r\n" + b + "CCCC\r\n", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Code(), "0005");
  EXPECT_EQ(out, Header("0100") + Message(1, El(1, "AAAA")) + Trailer(1) + Header("0200"));
}

// Definitions that would give a file a partner's translator rejects or misreads stop the
// conversion before anything of their group is written (the groups before it stay), with a code
// of their own and a reason that names the row and the value.
TEST_F(EncoderFileTest, DefinitionFaultsStopBeforeTheirGroup) {
  std::string a = source_.Key("0100"), b = source_.Key("0200");
  const std::string row1916 =
      "FL1916メッセージグループ情報マスタ row of 相手先コード \"PARTNER01\", 自社コード \"OWN001\", 情報区分 "
      "\"0200\": ";
  const std::string row1903 =
      "FL1903レコードフォーマット情報マスタ row of フォーマット種別 \"E\", 情報区分コード \"0200\", BPID \"BPTEST01\", "
      "項目通番 2 (数量): ";
  auto storage = [](std::string mode) {
    return [mode](test::MemoryDefinitions& s) { s.groups["0200"].storageMode = mode; };
  };
  auto itemNo = [](std::int32_t n) {
    return [n](test::MemoryDefinitions& s) {
      s.formats["0200"].ediLayout[1].itemNo = n;
      s.formats["0200"].ediLayout[1].itemName = "数量";
    };
  };
  const std::string range = " is outside 1-61439, the item numbers a two-byte tag holds";
  struct Case {
    const char* name;
    std::function<void(test::MemoryDefinitions&)> change;
    std::string code, reason;
  } cases[] = {
      {"格納モード X", storage("X"), "0102", row1916 + "格納モード \"X\" is not \"M\", \"S\" or a blank"},
      {"格納モード m", storage("m"), "0102", row1916 + "格納モード \"m\" is not \"M\", \"S\" or a blank"},
      {"格納モード MS", storage("MS"), "0102", row1916 + "格納モード \"MS\" is not \"M\", \"S\" or a blank"},
      {"項目№ 0", itemNo(0), "0103", row1903 + "項目№ 0" + range},
      {"項目№ 61440", itemNo(61440), "0103", row1903 + "項目№ 61440" + range},
      {"a three-byte tag", itemNo(0x10000), "0103", row1903 + "項目№ 65536" + range},
      {"項目№ 0x80000", itemNo(0x80000), "0103", row1903 + "項目№ 524288" + range},
      {"項目№ -1", itemNo(-1), "0103", row1903 + "項目№ -1" + range},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryDefinitions source = source_;
    c.change(source);
    const std::string logPath = dir_.File(std::string("fault-") + c.code + ".log");
    std::filesystem::remove(logPath);
    platform::ErrorLog log(logPath);
    CiiEncoder encoder(source, log, test::FixedTime);
    std::istringstream in(a + "AAAA\r\n" + b + "BBBB\r\n" + a + "CCCC\r\n");
    std::ostringstream out;
    EXPECT_EQ(encoder.EncodeStream(in, out), c.code);
    EXPECT_EQ(out.str(), Header("0100") + Message(1, El(1, "AAAA")) + Trailer(1));
    EXPECT_EQ(edi::FromSjis(edi::test::ReadFileBytes(logPath)), c.code + c.reason + "\r\n");
    EXPECT_EQ(encoder.LastGroup().infoKind, "0200");
  }
}

// Every 項目№ that a two-byte tag holds is written; an item no local-layout row feeds is never
// written, whatever its number, and a group row's number is no tag.
TEST_F(EncoderFileTest, ItemNumbersOfTwoByteTagsAreWritten) {
  std::string a = source_.Key("0100");
  RecordLayout e = {Row(1, 0, "X", 4, 1), Row(2, 0, "X", 1, 0xEFFF), Row(3, 0, "X", 1, 0), Row(4, 0, "X", 1, 0x80000)};
  RecordLayout l = {Local(1, 1, 0, "X", 1, 4), Local(2, 2, 0, "X", 5, 1)};
  source_.formats["0100"] = Definition(e, l);
  bool ok = false;
  EXPECT_EQ(Encode(a + "AAAAZ\r\n", &ok),
            Header("0100") + Message(1, El(1, "AAAA") + F0 + B({0xEF, 0xFF, 1}) + "Z") + Trailer(1));
  EXPECT_TRUE(ok);
}

// A group holds at most 99999 messages: its trailer counts them in five digits, and its messages
// are numbered in five. The 100000th record of a group fails the conversion with a code of its
// own; what came before it stays, as after any error inside a group.
TEST_F(EncoderFileTest, AGroupOfMoreThan99999MessagesFails) {
  const std::string a = source_.Key("0100"), b = source_.Key("0200");
  auto records = [](const std::string& key, int n) {
    std::string text;
    text.reserve(static_cast<std::size_t>(n) * (key.size() + 5));
    for (int i = 0; i < n; ++i) text += key + "AAAA\n";
    return text;
  };
  constexpr std::size_t kGroup = 251u * (1 + 99999);  // header and messages
  bool ok = false;
  std::string full = Encode(records(a, 99999) + records(b, 1), &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(full.size(), kGroup + 251 + 251 + 251 * 2);
  EXPECT_EQ(full.substr(kGroup - 251, 251), Message(99999, El(1, "AAAA")));
  EXPECT_EQ(full.substr(kGroup, 251), Trailer(99999));
  EXPECT_EQ(full.substr(kGroup + 251, 251), Header("0200"));

  std::string over = Encode(records(a, 100000) + records(b, 1), &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Code(), "0101");
  EXPECT_TRUE(over == full.substr(0, kGroup)) << over.size() << " bytes";
  EXPECT_NE(
      edi::FromSjis(edi::test::ReadFileBytes(dir_.File("ERR.LOG")))
          .find("0101the message group of 情報区分 \"0100\", 自社コード \"OWN001\", 相手先コード \"PARTNER01\" would "
                "pass 99999 messages, the most its trailer can count: its records from the 100000th on are not "
                "converted\r\n"),
      std::string::npos);
}

TEST_F(EncoderFileTest, EncodeFileAppendsAndReportsFileErrors) {
  std::string a = source_.Key("0100");
  std::string local = dir_.File("in.LOC"), output = dir_.File("out.CII");
  edi::test::WriteFileBytes(local, a + "AAAA\r\n");
  edi::test::WriteFileBytes(output, "previous");
  encoder_.EncodeFile(local, output);
  EXPECT_EQ(edi::test::ReadFileBytes(output), "previous" + Header("0100") + Message(1, El(1, "AAAA")) + Trailer(1));
  EXPECT_THROW(encoder_.EncodeFile(dir_.File("missing.LOC"), output), std::runtime_error);
  EXPECT_THROW(encoder_.EncodeFile(local, dir_.File("no/such/folder.CII")), std::runtime_error);
}

TEST_F(EncoderFileTest, LongLinesAcrossTheReadBuffer) {
  // A record longer than the read chunk and one CR LF split across chunks.
  std::string a = source_.Key("0100");
  RecordLayout e = {Row(1, 0, "X", 4, 1)};
  RecordLayout l = {Local(1, 1, 0, "X", 5000000, 4)};
  source_.formats["0100"] = Definition(e, l);
  std::string data(4999999, ' ');
  std::string text = a + data + "TAIL\r\n" + a + data + "MORE";
  EXPECT_EQ(Encode(text), Header("0100") + Message(1, El(1, "TAIL")) + Message(2, El(1, "MORE")) + Trailer(2));
}

// ---- Pieces and workers ---------------------------------------------------------------------------

class EncoderPiecesTest : public EncoderFileTest {
 protected:
  void SetUp() override {
    EncoderFileTest::SetUp();
    // 0200 is stored in mode "S" (storage flags "10"), 0300 in mode " " (storage flags blank),
    // 0500 has a group whose multi-detail number cannot be encoded, 0600 an unknown 格納モード.
    source_.groups["0200"] = test::GroupInfoFor("0200", "S");
    source_.groups["0300"] = test::GroupInfoFor("0300", " ");
    source_.formats["0300"] = source_.formats["0100"];
    source_.groups["0500"] = test::GroupInfoFor("0500", "M");
    source_.formats["0500"] = BadMultiDetail();
    source_.groups["0600"] = test::GroupInfoFor("0600", "X");
    source_.formats["0600"] = source_.formats["0100"];
  }

  // Encodes with `workers` workers and pieces of `pieceBytes`: the output, and whether it ended
  // without a logged error ("throws: ..." when it threw).
  std::pair<std::string, std::string> EncodeWith(const std::string& text, unsigned workers, std::size_t pieceBytes,
                                                 GroupSummary* last = nullptr, std::size_t flushBytes = 2 << 20) {
    platform::ErrorLog log(dir_.File("pieces.log"));
    CiiEncoder encoder(source_, log, test::FixedTime, EncoderOptions{workers, pieceBytes, flushBytes});
    std::istringstream in(text);
    std::ostringstream out;
    std::string result;
    try {
      const ResultCode code = encoder.EncodeStream(in, out);
      result = code == kResultOk ? "ok" : "code " + code.Text();
    } catch (const std::exception& e) {
      result = std::string("throws: ") + e.what();
    }
    if (last) *last = encoder.LastGroup();
    return {out.str(), result};
  }

  // Records of keys A (0100), B (0100 with another tag) and C (0200) in changing runs, blank lines,
  // every line end, one record longer than a piece; then `tail`.
  std::string Mixed(const std::string& tail = "") {
    std::string a = source_.Key("0100"), b = source_.Key("0100", "HDR02"), c = source_.Key("0200");
    const std::string* keys[] = {&a, &b, &c};
    const char* ends[] = {"\r\n", "\r", "\n"};
    std::string text;
    for (int i = 0; i < 300; ++i) {
      text +=
          *keys[(i / 7 + i / 11) % 3] + "R" + std::to_string(1000 + i).substr(1) + std::to_string(i % 97) + ends[i % 3];
      if (i % 13 == 0) text += "  \r\n";
      if (i == 150) text += a + std::string(300, 'L') + "\r\n";
    }
    return text + tail;
  }
};

TEST_F(EncoderPiecesTest, PiecesEncodedAtOnceComeOutInFileOrder) {
  const std::string text = Mixed();
  auto [reference, result] = EncodeWith(text, 1, 1 << 20);
  ASSERT_EQ(result, "ok");
  ASSERT_GT(reference.size(), 300 * 251u);
  // Pieces whose output is written out while they are encoded (after every message, or every few)
  // come out in file order too.
  struct Case {
    unsigned workers;
    std::size_t piece, flush;
  } cases[] = {{1, 64, 2 << 20}, {4, 64, 2 << 20}, {3, 1, 2 << 20}, {8, 1000, 2 << 20},
               {1, 1000, 1},     {4, 5000, 1},     {8, 3000, 700},  {2, 64, 300}};
  for (const Case& c : cases) {
    auto [out, r] = EncodeWith(text, c.workers, c.piece, nullptr, c.flush);
    EXPECT_EQ(r, "ok") << c.workers << " workers, pieces of " << c.piece << ", written out beyond " << c.flush;
    EXPECT_TRUE(out == reference) << c.workers << " workers, pieces of " << c.piece << ", written out beyond "
                                  << c.flush;
  }
}

TEST_F(EncoderPiecesTest, AStopPartWayKeepsWhatCameBeforeItAndTheStateOfItsGroup) {
  std::string a = source_.Key("0100"), c = source_.Key("0200"), bad = source_.Key("0500");
  // The reading side runs on past the stop into groups of other storage modes.
  std::string after;
  for (int i = 0; i < 200; ++i) after += (i % 2 ? a : source_.Key("0100", "HDR09")) + "MORE\r\n";
  struct Case {
    const char* name;
    std::string tail;
    std::string result;
    const char* lastKind;
  } cases[] = {
      {"no definitions", source_.Key("0999") + "NONE\r\n" + after, "code 0001", "0999"},
      {"multi-detail number", c + "CCCC\r\n" + bad + "BAD1\r\n" + after, "code 0005", "0500"},
      {"storage mode", c + "CCCC\r\n" + source_.Key("0600") + "BAD2\r\n" + after, "code 0102", "0600"},
      {"not code page 932", c + "CCCC\r\n" + c + "\x82 \r\n" + after, "throws: ", "0200"},
  };
  source_.formats["0200"].ediLayout[0].attribute = "K";
  source_.formats["0200"].ediLayout[0].length = 4;
  for (const Case& c : cases) {
    const std::string text = Mixed(c.tail);
    auto [reference, expected] = EncodeWith(text, 1, 1 << 20);
    EXPECT_EQ(expected.substr(0, c.result.size()), c.result) << c.name;
    for (auto [workers, piece, flush] :
         {std::tuple<unsigned, std::size_t, std::size_t>{4, 64, 2 << 20}, {3, 7, 2 << 20}, {4, 4000, 1}}) {
      GroupSummary last;
      auto [out, result] = EncodeWith(text, workers, piece, &last, flush);
      EXPECT_EQ(result, expected) << c.name;
      EXPECT_TRUE(out == reference) << c.name << ": " << out.size() << " bytes, " << reference.size() << " expected";
      EXPECT_EQ(last.infoKind, c.lastKind) << c.name;
      // Nothing of a conversion reaches the next one: a group of storage mode " " next has blank
      // storage flags, whatever the group where this one stopped had.
      auto [next, ok] = EncodeWith(source_.Key("0300") + "NEXT\r\n", workers, piece);
      ASSERT_EQ(ok, "ok");
      EXPECT_EQ(next.substr(header::StorageFlag1.offset, 2), "  ") << c.name;
    }
  }
}

TEST_F(EncoderPiecesTest, ALineLongerThanAnyRecordStopsTheConversionBeforeIt) {
  // Lines of up to LineReader::kMaxLineBytes are records like any other; a longer one (a file
  // without line ends, say) is not read: the conversion stops with 0104 before it, as it does
  // before a message that cannot be encoded (no trailer), and nothing after it is read.
  const std::string a = source_.Key("0100");
  const std::size_t most = LineReader::kMaxLineBytes;
  const std::string before = a + "AAAA\r\n" + a + "BBBB\r\n";
  const std::string longest = a + "CCCC" + std::string(most - a.size() - 4, ' ');
  const std::string first = Header("0100") + Message(1, El(1, "AAAA")) + Message(2, El(1, "BBBB"));
  struct Case {
    const char* name;
    std::string text;
    std::string output, result;
  } cases[] = {
      {"longest line, then more", before + longest + "\r\n" + a + "DDDD",
       first + Message(3, El(1, "CCCC")) + Message(4, El(1, "DDDD")) + Trailer(4), "ok"},
      {"one byte longer, then more", before + longest + " \r\n" + a + "DDDD\r\n", first, "code 0104"},
      {"one byte longer at the end", before + longest + " ", first, "code 0104"},
      {"nothing but one long line", std::string(most + 1000, 'x'), "", "code 0104"},
  };
  for (const Case& c : cases) {
    for (auto [workers, piece] : {std::pair<unsigned, std::size_t>{1, 512 << 10}, {4, 100000}, {3, 1 << 20}}) {
      auto [out, result] = EncodeWith(c.text, workers, piece);
      EXPECT_EQ(result, c.result) << c.name << ", " << workers << " workers, pieces of " << piece;
      EXPECT_TRUE(out == c.output) << c.name << ", " << workers << " workers, pieces of " << piece << ": " << out.size()
                                   << " bytes, " << c.output.size() << " expected";
    }
  }
}

// A stream that takes `room` bytes, then fails.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::size_t room) : room_(room) {}

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    if (static_cast<std::size_t>(n) > room_) return 0;
    room_ -= static_cast<std::size_t>(n);
    return n;
  }
  int_type overflow(int_type) override { return traits_type::eof(); }

 private:
  std::size_t room_;
};

TEST_F(EncoderPiecesTest, AnOutputThatFailsEndsTheConversion) {
  const std::string text = Mixed();
  for (unsigned workers : {1u, 4u}) {
    FailingBuffer buffer(5000);
    std::ostream out(&buffer);
    std::istringstream in(text);
    platform::ErrorLog log(dir_.File("failing.log"));
    CiiEncoder encoder(source_, log, test::FixedTime, EncoderOptions{workers, 64});
    EXPECT_THROW(encoder.EncodeStream(in, out), std::runtime_error) << workers;
  }
}

TEST(KeptDefinitionsTest, EachQuestionIsAskedOfTheSourceOnceAndAFailureAgain) {
  // Found and not found are both kept; a source that throws (a database error) is asked again.
  struct Counting : test::MemoryDefinitions {
    int formatAsks = 0, layoutAsks = 0;
    bool fail = false;
    std::optional<FormatInfo> Format(const std::string& infoKind, const std::string& bpid) override {
      ++formatAsks;
      if (fail) throw std::runtime_error("the database is gone");
      return MemoryDefinitions::Format(infoKind, bpid);
    }
    std::optional<RecordLayout> Layout(char kind, const std::string& infoKind, const std::string& bpid) override {
      ++layoutAsks;
      return MemoryDefinitions::Layout(kind, infoKind, bpid);
    }
  } source;
  source.groups["0100"] = test::GroupInfoFor("0100", "M");
  source.formats["0100"] = test::Definition({Row(1, 0, "X", 4, 1)}, {Local(1, 1, 0, "X", 1, 4)});
  KeptDefinitionSource kept(source);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(kept.GroupInfo(source.partnerCode, source.ownCode, "0100"));
    EXPECT_FALSE(kept.GroupInfo(source.partnerCode, source.ownCode, "0999"));
    EXPECT_TRUE(kept.Format("0100", "BPTEST01"));
    EXPECT_FALSE(kept.Format("0999", "BPTEST01"));
    EXPECT_TRUE(kept.Layout('E', "0100", "BPTEST01"));
    EXPECT_TRUE(kept.Layout('L', "0100", "BPTEST01"));
  }
  EXPECT_EQ(source.groupLookups, 2);
  EXPECT_EQ(source.formatAsks, 2);
  EXPECT_EQ(source.layoutAsks, 2);
  source.fail = true;
  EXPECT_THROW(kept.Format("0200", "BPTEST01"), std::runtime_error);
  EXPECT_THROW(kept.Format("0200", "BPTEST01"), std::runtime_error);
  EXPECT_EQ(source.formatAsks, 4);
  EXPECT_TRUE(kept.Format("0100", "BPTEST01"));  // kept from before
}

TEST(WorkerCountTest, CoresLoweredByTheSettingAndEdiThreads) {
  const unsigned cores = AvailableCores();
  ASSERT_GE(cores, 1u);
  const char* saved = std::getenv("EDI_THREADS");
  std::string keep = saved ? saved : "";
  struct Case {
    const char* env;
    unsigned cap;
    unsigned expected;
  } cases[] = {
      {nullptr, 0, cores}, {nullptr, 1, 1},  {"1", 0, 1},      {"1", 8, 1},    {"0", 0, cores},
      {"x2", 0, cores},    {"2x", 0, cores}, {"-1", 0, cores}, {"", 0, cores}, {"100000", 0, cores},
  };
  for (const Case& c : cases) {
    if (c.env) {
      setenv("EDI_THREADS", c.env, 1);
    } else {
      unsetenv("EDI_THREADS");
    }
    EXPECT_EQ(WorkerCount(c.cap), c.expected) << (c.env ? c.env : "(unset)") << " cap " << c.cap;
  }
  if (saved) {
    setenv("EDI_THREADS", keep.c_str(), 1);
  } else {
    unsetenv("EDI_THREADS");
  }
}

}  // namespace
}  // namespace edi::cii
