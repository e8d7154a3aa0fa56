// XML back into CII: round trips through the encoder, header grouping, "B" values, and documents
// that are refused (DOCTYPE, entities, not well-formed) or cannot be converted.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "cii/Encoder.h"
#include "cii/tests/CiiBytes.h"
#include "cii/tests/LayoutBuilder.h"
#include "platform/Cp932.h"
#include "testsupport/TempDir.h"
#include "xml/CiiToXml.h"
#include "xml/XmlToCii.h"

namespace edi::xml {
namespace {

using cii::test::Local;
using cii::test::Row;

// A layout with every attribute, a group of three repetitions and, by variant, extended tags and
// numbered groups.
struct Variant {
  const char* name;
  std::string storageMode;
  std::string multiDetail;  // of the group
  std::int32_t highItem;    // an item number; 240 and above need extended tags
  std::string code16;
  std::string xmlCharset;
};

cii::FormatDefinition DefinitionFor(const Variant& v) {
  cii::RecordLayout edi = {
      Row(1, 0, "X", 10, 1), Row(2, 0, "9", 5, 2),  Row(3, 0, "M", 0, 0, 3, v.multiDetail), Row(4, 1, "X", 4, 10),
      Row(5, 1, "K", 6, 11), Row(6, 0, "Y", 8, 20), Row(7, 0, "B", 3, v.highItem),          Row(8, 0, "X", 300, 22),
  };
  cii::RecordLayout local = {
      Local(1, 1, 0, "X", 1, 10), Local(2, 2, 0, "9", 11, 5),   Local(3, 0, 0, "M", 0, 0, 3),
      Local(4, 4, 1, "X", 16, 4), Local(5, 5, 1, "K", 20, 6),   Local(6, 6, 0, "Y", 46, 6),
      Local(7, 7, 0, "B", 52, 3), Local(8, 8, 0, "X", 55, 300),
  };
  cii::FormatDefinition d = cii::test::Definition(edi, local);
  d.format.xmlCharset = v.xmlCharset;
  return d;
}

// Record n of a generated local file: repetitions filled or left blank by n, Japanese text,
// a long value every third record.
std::string LocalData(int n) {
  auto pad = [](std::string s, std::size_t w) {
    s.resize(w, ' ');
    return s;
  };
  std::string data = pad("ITEM" + std::to_string(n), 10) + pad(std::to_string(n * 7 % 100000), 5);
  const char* kana[] = {"漢字", "ｶﾞ1", "①～"};
  for (int r = 0; r < 3; ++r) {
    bool filled = ((n >> r) & 1) != 0;
    data += filled ? pad("R" + std::to_string(r), 4) + pad(ToSjis(kana[r]).bytes, 6) : std::string(10, ' ');
  }
  data += (n % 2) ? "991231" : "010203";
  data += std::string("\x01\x7F\xFF", 3);
  data += n % 3 == 0 ? std::string(300, 'L') : pad("short", 300);
  return data;
}

std::string LocalFile(const cii::test::MemoryDefinitions& defs, int records, int groups) {
  std::string file;
  for (int g = 0; g < groups; ++g) {
    for (int n = 0; n < records; ++n) file += defs.Key(g % 2 ? "0200" : "0100") + LocalData(n + g) + "\r\n";
  }
  return file;
}

// A layout is printed by its name.
void PrintTo(const Variant& v, std::ostream* out) { *out << v.name; }

class RoundTrip : public testing::TestWithParam<Variant> {};

TEST_P(RoundTrip, LocalToCiiToXmlToCiiGivesTheSameBytes) {
  const Variant& v = GetParam();
  cii::test::MemoryDefinitions defs;
  for (const char* kind : {"0100", "0200"}) {
    defs.groups[kind] = cii::test::GroupInfoFor(kind, v.storageMode, v.code16);
    defs.formats[kind] = DefinitionFor(v);
  }
  edi::test::TempDir dir;
  platform::ErrorLog log(dir.File("ERR.LOG"));
  cii::CiiEncoder encoder(defs, log, cii::test::FixedTime);
  std::istringstream local(LocalFile(defs, 9, 3));
  std::ostringstream ciiOut;
  ASSERT_EQ(encoder.EncodeStream(local, ciiOut), kResultOk);
  const std::string cii = ciiOut.str();
  edi::test::WriteFileBytes(dir.File("in.CII"), cii);

  CiiToXmlResult xml = ConvertCiiToXml(defs, log, dir.File("in.CII"), dir.File("out.XML"));
  ASSERT_EQ(xml.groups, 3);
  ASSERT_EQ(xml.documents.size(), 4u) << edi::test::ReadFileBytes(dir.File("ERR.LOG"));
  for (int g = 1; g <= 3; ++g) {
    xml::XmlToCiiResult back =
        xml::XmlToCii(defs, log, NumberedDocumentPath(dir.File("out.XML"), g), dir.File("back.CII"));
    ASSERT_EQ(back.code, std::nullopt) << back.text;
  }
  // Header bytes 105-106 included: blanks in storage mode space, as the encoder writes them.
  EXPECT_EQ(edi::test::ReadFileBytes(dir.File("back.CII")), cii);
  EXPECT_EQ(edi::test::ReadFileBytes(dir.File("ERR.LOG")), "");
}

INSTANTIATE_TEST_SUITE_P(Layouts, RoundTrip,
                         testing::Values(Variant{"NormalModeShiftJis", "M", "0", 21, "M", "M"},
                                         Variant{"DigitGroupUtf16", "M", "5", 21, "M", "U"},
                                         Variant{"NumberedGroupIso2022", "M", "12", 21, "M", "S"},
                                         Variant{"ExtendedTagsLargeBlocks", "S", "0", 61439, "M", "M"},
                                         Variant{"ExtendedTagsSpaceMode", " ", "3", 4660, "M", "M"},
                                         Variant{"JisDoubleByte", "M", "0", 300, "S", "M"},
                                         Variant{"Utf16DoubleByte", "M", "0", 21, "U", "U"}),
                         [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// ---- Documents by hand ----------------------------------------------------------------------

const char* const kHead = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n";

std::string HeaderXml(const std::string& infoKind) {
  return "<JPMGH><JPC03>1</JPC03><JPC10>BPID</JPC10><JPC11>00</JPC11><JPC12>01</JPC12><JPC14>" + infoKind +
         "</JPC14><JPC17>11</JPC17><JPC23>M</JPC23><JPC25>M</JPC25></JPMGH>";
}

struct Converted {
  xml::XmlToCiiResult result;
  std::string cii;
  std::string log;
};

cii::test::Definitions AnyKey() {
  cii::test::Definitions defs;
  defs.Add("", "", "M", cii::test::Numbered({cii::test::Item(0, 5, "B"), cii::test::Item(0, 6, "X")}));
  return defs;
}

Converted ToCii(const std::string& xml, const std::string& before = "", cii::test::Definitions defs = AnyKey()) {
  edi::test::TempDir dir;
  platform::ErrorLog log(dir.File("ERR.LOG"));
  edi::test::WriteFileBytes(dir.File("doc.XML"), xml);
  edi::test::WriteFileBytes(dir.File("out.CII"), before);
  Converted c;
  c.result = xml::XmlToCii(defs, log, dir.File("doc.XML"), dir.File("out.CII"));
  c.cii = edi::test::ReadFileBytes(dir.File("out.CII"));
  c.log = edi::test::ReadFileBytes(dir.File("ERR.LOG"));
  return c;
}

std::size_t Count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST(XmlToCii, HeadersGroupMessages) {
  std::string msg = "<JPTRM SEQ=\"1\"><JP00005>41420D</JP00005><JP00006> ab </JP00006></JPTRM>";
  // Identical headers: one group whose trailer counts all messages.
  Converted same = ToCii(std::string(kHead) + "<CII-BPID00010100-V10>" + HeaderXml("0100") + msg + msg +
                         HeaderXml("0100") + msg + "</CII-BPID00010100-V10>");
  ASSERT_EQ(same.result.code, std::nullopt) << same.result.text;
  EXPECT_EQ(same.result.groups, 1);
  EXPECT_EQ(same.cii.size(), 251u * 5);
  EXPECT_EQ(same.cii.substr(same.cii.size() - 251, 7), "0E00003");
  // "B" 41420D is the three bytes 41 42 0D; "X" is trimmed.
  EXPECT_EQ(same.cii.substr(251, 20),
            "9D00001" + cii::test::Bytes({0x00, 18, 0x05, 0x03, 0x41, 0x42, 0x0D, 0x06, 0x02, 'a', 'b', 0xFE, ' '}));
  // A different 情報区分 closes the group and opens another, counting from 1 again.
  Converted two = ToCii(std::string(kHead) + "<R>" + HeaderXml("0100") + msg + msg + HeaderXml("0200") + msg + "</R>");
  ASSERT_EQ(two.result.code, std::nullopt);
  EXPECT_EQ(two.result.groups, 2);
  EXPECT_EQ(Count(two.cii, "0E00002"), 1u);
  EXPECT_EQ(Count(two.cii, "0E00001"), 1u);
  EXPECT_EQ(two.cii.substr(4 * 251 + 95, 4), "0200");
}

TEST(XmlToCii, RefusedAndBrokenDocumentsWriteNothing) {
  const std::string before = "EXISTING";
  struct Case {
    const char* name;
    std::string xml;
    std::optional<ResultCode> code;
  } cases[] = {
      {"ExternalEntity",
       std::string(kHead) + "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>" + HeaderXml("0100") +
           "<JPTRM><JP00006>&e;</JP00006></JPTRM></r>",
       kXmlUnreadable},
      {"BillionLaughs",
       std::string(kHead) +
           "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
           "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
           "<r>" +
           HeaderXml("0100") + "<JPTRM><JP00006>&d;&d;&d;&d;</JP00006></JPTRM></r>",
       kXmlUnreadable},
      {"ExternalDtd", std::string(kHead) + "<!DOCTYPE r SYSTEM \"http://localhost:1/x.dtd\"><r/>", kXmlUnreadable},
      {"UndeclaredEntity", std::string(kHead) + "<r>" + HeaderXml("0100") + "<JPTRM><JP00006>&x;</JP00006></JPTRM></r>",
       kXmlUnreadable},
      {"NotWellFormedAfterAGroup",
       std::string(kHead) + "<r>" + HeaderXml("0100") + "<JPTRM><JP00006>a</JP00006></JPTRM><JPTRM>", kXmlUnreadable},
      {"Empty", "", kXmlUnreadable},
      {"OddHex", std::string(kHead) + "<r>" + HeaderXml("0100") + "<JPTRM><JP00005>414</JP00005></JPTRM></r>",
       kXmlNotConvertible},
      {"NotHex", std::string(kHead) + "<r>" + HeaderXml("0100") + "<JPTRM><JP00005>4G</JP00005></JPTRM></r>",
       kXmlNotConvertible},
      {"GroupNotInLayout", std::string(kHead) + "<r>" + HeaderXml("0100") + "<JPTRM><JPM7><JPM7R/></JPM7></JPTRM></r>",
       kXmlNotConvertible},
  };
  for (const Case& c : cases) {
    Converted r = ToCii(c.xml, before);
    EXPECT_EQ(r.result.code, c.code) << c.name << ": " << r.result.text;
    EXPECT_EQ(r.cii, before) << c.name;
    EXPECT_EQ(r.log, c.code->Text() + "\r\n") << c.name;
  }
}

// A group whose messages could not be written, or whose items no layout knows, is refused: the
// CII file keeps its bytes.
TEST(XmlToCii, GroupsWithoutStorageModeOrDefinitionsAreRefused) {
  const std::string msg = "<JPTRM SEQ=\"1\"><JP00006>ab</JP00006></JPTRM>";
  cii::test::Definitions noLayout = AnyKey();
  noLayout.entries[0].withLayout = false;
  cii::test::Definitions other;
  other.Add("0200", "", "M", AnyKey().entries[0].layout);
  struct Case {
    const char* name;
    std::string header;
    cii::test::Definitions defs;
    std::optional<ResultCode> code;
  } cases[] = {
      {"NoStorageMode", std::regex_replace(HeaderXml("0100"), std::regex("<JPC23>M</JPC23>"), ""), AnyKey(),
       kXmlBadStorageMode},
      {"UnknownStorageMode", std::regex_replace(HeaderXml("0100"), std::regex("<JPC23>M</JPC23>"), "<JPC23>X</JPC23>"),
       AnyKey(), kXmlBadStorageMode},
      {"NoFormat", HeaderXml("0100"), other, kXmlNoFormat},
      {"NoLayout", HeaderXml("0100"), noLayout, kXmlNoLayout},
      {"SecondGroupWithoutFormat", HeaderXml("0200") + msg + HeaderXml("0100"), other, kXmlNoFormat},
  };
  for (const Case& c : cases) {
    Converted r = ToCii(std::string(kHead) + "<r>" + c.header + msg + "</r>", "EXISTING", c.defs);
    EXPECT_EQ(r.result.code, c.code) << c.name << ": " << r.result.text;
    EXPECT_EQ(r.cii, "EXISTING") << c.name;
  }
}

TEST(XmlToCii, ReadsTheWholeCodePage932Repertoire) {
  std::string xml =
      ToSjis(std::string(kHead) + "<r>" + HeaderXml("0100") + "<JPTRM><JP00006>①～ｱ髙</JP00006></JPTRM></r>").bytes;
  Converted r = ToCii(xml);
  ASSERT_EQ(r.result.code, std::nullopt) << r.result.text;
  EXPECT_NE(r.cii.find(ToSjis("①～ｱ髙").bytes), std::string::npos);
}

// The body of the first message of a CII file of one group in storage mode "M" (short form).
std::string FirstBody(const std::string& cii) {
  if (cii.size() < 3 * 251) return "";
  std::string data;
  for (std::size_t at = 251; at + 251 <= cii.size() - 251; at += 251) data += cii.substr(at + 1, 250);
  std::size_t end = data.find('\xFE', 8);
  return end == std::string::npos ? "" : data.substr(8, end - 8);
}

std::string Element(int tag, const std::string& data) {
  return std::string(1, static_cast<char>(tag)) + static_cast<char>(data.size()) + data;
}

// Every attribute's value, the forms in which a value's text reaches it, and values that cannot
// be converted.
TEST(XmlToCii, ValuesByAttribute) {
  cii::test::Definitions defs;
  cii::RecordLayout layout =
      cii::test::Numbered({cii::test::Item(0, 1, "9"), cii::test::Item(0, 2, "N"), cii::test::Item(0, 3, "X"),
                           cii::test::Item(0, 4, "K"), cii::test::Item(0, 5, "Y", 8), cii::test::Item(0, 6, "B"),
                           cii::test::Item(0, 7, "Q"), cii::test::Item(0, 8, "Y", 6), cii::test::Item(0, 9, "Y", 0)});
  defs.Add("", "", "M", layout);
  struct Case {
    int tag;
    std::string text;  // UTF-8; the document is written in Shift-JIS
    std::string data;  // the element's data, empty: no element
    std::optional<ResultCode> code;
  } cases[] = {
      {1, "00012", "12", {}},
      {1, "0000", "", {}},
      {1, "12.50", "12.5", {}},
      {1, " 7 ", "7", {}},
      {1,
       "\xE3\x80\x80"
       "12",
       "12",
       {}},  // an ideographic blank is trimmed as well
      {1, "1E3", "1000", {}},
      {1, "-5", "-5", {}},
      {1, "123456789012345", "123456789012345", {}},
      {1, "1234567890123456", "1.23456789012346E+15", {}},
      {1, "0x1", "", {}},
      {2, "007", "7", {}},
      {3, "AB C", "AB C", {}},
      {3, "a&amp;b", "a&b", {}},
      {3, "漢字①～ｱ", ToSjis("漢字①～ｱ").bytes, {}},
      {3, "≒", "\x81\xE0", {}},  // the character with two codes comes back with the converter's
      {4, "漢字", ToSjis("漢字").bytes, {}},
      {4, "漢A", "", kXmlNotConvertible},  // no whole pairs
      {5, "991231", "19991231", {}},
      {5, "010203", "20010203", {}},
      {5, "0", "", {}},
      // Dates: six digits (fewer padded with zeros) get their century, the last E.length digits
      // are read as a number.
      {5, "241231", "20241231", {}},
      {5, "500101", "20500101", {}},
      {5, "510101", "19510101", {}},
      {5, "1231", "20001231", {}},
      {5, "5", "20000005", {}},
      {5, "000000", "", {}},  // 20000000
      {5, "0000105", "105", {}},
      {5, "20241231", "20241231", {}},
      {5, " 241231 ", "20241231", {}},
      {5, "123456789", "23456789", {}},
      {8, "20241231", "241231", {}},
      {8, "991231", "991231", {}},
      {8, "20000105", "105", {}},
      {9, "241231", "", {}},
      {6, "41420D", "AB\r", {}},
      {6, "4", "", kXmlNotConvertible},
      {7, "any ｶﾅ", ToSjis("any ｶﾅ").bytes, {}},
  };
  for (const Case& c : cases) {
    char name[8];
    std::snprintf(name, sizeof name, "JP%05d", c.tag);
    std::string xml = ToSjis(std::string(kHead) + "<r>" + HeaderXml("0100") + "<JPTRM><" + name + ">" + c.text + "</" +
                             name + "></JPTRM></r>")
                          .bytes;
    Converted r = ToCii(xml, "", defs);
    EXPECT_EQ(r.result.code, c.code) << c.tag << " " << c.text << ": " << r.result.text;
    if (c.code) continue;
    EXPECT_EQ(FirstBody(r.cii), c.data.empty() ? std::string() : Element(c.tag, c.data)) << c.tag << " " << c.text;
  }
  // Text beyond what Shift-JIS holds: the euro sign.
  Converted euro =
      ToCii(std::string(kHead) + "<r>" + HeaderXml("0100") + "<JPTRM><JP00003>&#8364;</JP00003></JPTRM></r>", "", defs);
  EXPECT_EQ(euro.result.code, kXmlNotConvertible);
}

// A Shift_JIS document is read in chunks; characters cut by the chunks' ends, runs of half-width
// katakana (three bytes each in UTF-8) and characters with two codes read as the converter reads
// them, and bytes that are no character at a chunk's end are refused.
TEST(XmlToCii, ShiftJisDocumentsAcrossChunks) {
  cii::test::Definitions defs;
  defs.Add("", "", "M", cii::test::Numbered({cii::test::Item(0, 3, "X")}));
  const std::string values[] = {"\x8A\xBF\x8E\x9A\x82\xA0", "\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9",
                                "ab\xED\x40"
                                "c",
                                "\x87\x40\x81\x60 x"};
  for (std::size_t shift = 0; shift < 4; ++shift) {
    std::string xml = std::string(kHead) + std::string(shift, ' ') + "<r>" + HeaderXml("0100");
    std::string expected;
    for (int n = 0; xml.size() < 3 * 65536 + 1000; ++n) {
      const std::string& v = values[n % 4];
      xml += "<JPTRM><JP00003>" + v + "</JP00003></JPTRM>";
      expected += ToSjis(FromSjis(v)).bytes;
    }
    xml += "</r>";
    Converted r = ToCii(xml, "", defs);
    ASSERT_EQ(r.result.code, std::nullopt) << shift << ": " << r.result.text;
    std::string read;
    for (std::size_t at = 251; at + 2 * 251 <= r.cii.size(); at += 251) {
      // "9" "D", the number and the length, then the element: tag, length, data.
      read += r.cii.substr(at + 11, static_cast<unsigned char>(r.cii[at + 10]));
    }
    EXPECT_TRUE(read == expected) << shift;
  }
  // An unassigned pair right at the end of the first chunk, and a lead byte before the markup.
  std::string head = std::string(kHead) + "<r>" + HeaderXml("0100") + "<JPTRM><JP00003>";
  std::string cut = head + std::string(65536 + 4 - head.size() - 1, 'a') + "\x85\x40</JP00003></JPTRM></r>";
  EXPECT_EQ(ToCii(cut, "", defs).result.code, kXmlUnreadable);
  EXPECT_EQ(ToCii(head + "ab\x82</JP00003></JPTRM></r>", "", defs).result.code, kXmlUnreadable);
}

}  // namespace
}  // namespace edi::xml
