// The XML document writer: the exact bytes of the layout, the three encodings (checked with
// iconv), and documents that are refused or not finished.
#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include <libxml/parser.h>

#include "cii/Cp932Table.h"
#include "cii/tests/CiiBytes.h"
#include "platform/Cp932.h"
#include "testsupport/TempDir.h"
#include "xml/XmlWriter.h"

namespace edi::xml {
namespace {

// There is no line break after the last tag, because each message text starts with its own CR LF.
const char* const kHeaderXml =
    "<JPMGH>\r\n<JPC03>1</JPC03>\r\n<JPC04></JPC04>\r\n<JPC05>SENDER</JPC05>\r\n<JPC06></JPC06>\r\n"
    "<JPC07></JPC07>\r\n<JPC08></JPC08>\r\n<JPC09>RECEIVER</JPC09>\r\n<JPC10>BPID</JPC10>\r\n"
    "<JPC11>00</JPC11>\r\n<JPC12>01</JPC12>\r\n<JPC14>0100</JPC14>\r\n<JPC17>11</JPC17>\r\n"
    "<JPC18>0000000001</JPC18>\r\n<JPC19>261218103000</JPC19>\r\n<JPC21>CII300</JPC21>\r\n"
    "<JPC23>M</JPC23>\r\n<JPC24>S</JPC24>\r\n<JPC25>M</JPC25>\r\n<JPC29></JPC29>\r\n<JPC30></JPC30>\r\n"
    "<JPC31></JPC31>\r\n<JPC32></JPC32>\r\n<JPC33></JPC33>\r\n<JPC34></JPC34>\r\n<JPC35></JPC35></JPMGH>";

// The root name joins the BPID and version the tests pass, "BPID0001" and "0100". With an empty
// messages text the result is a document holding the header alone.
std::string Document(const std::string& messages, const char* encoding = "Shift_JIS") {
  return std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\r\n<CII-BPID00010100-V10>\r\n" +
         kHeaderXml + messages + "\r\n</CII-BPID00010100-V10>\r\n";
}

// Decodes a whole file with iconv.
std::string Decode(const std::string& bytes, const char* from) {
  iconv_t cd = iconv_open("UTF-8", from);
  // ASSERT macros need a function returning void, so a failure here is recorded and the function
  // goes on.
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // UTF-8 can be longer than the input: a half-width katakana is one byte in code page 932 and
  // three in UTF-8. Four times the size leaves room, so iconv does not stop for lack of space.
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* o = out.data();
  std::size_t oLeft = out.size();
  std::size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
  EXPECT_NE(rc, static_cast<std::size_t>(-1)) << "iconv stopped at byte " << bytes.size() - inLeft;
  iconv_close(cd);
  // oLeft is the unused rest of the buffer; cutting it off leaves just the decoded text.
  out.resize(out.size() - oLeft);
  return out;
}

std::size_t Count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

std::vector<std::string> FilesIn(const edi::test::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before tests compare them
  // with a list.
  std::sort(names.begin(), names.end());
  return names;
}

// The writer calls of the example message: one element, then a group of two repetitions.
void ExampleMessage(cii::MessageSink& w, bool extended) {
  w.BeginMessage("00001");
  w.WriteElement(0, 10, "v1");
  // BeginGroup takes the depth outside the group and opens the first repetition itself. Elements,
  // NextRepetition and EndGroup inside it take the depth one higher, here 1.
  w.BeginGroup(0, extended, 5, "5");
  w.WriteElement(1, 20, "a");
  w.NextRepetition(1, extended, "5");
  w.WriteElement(1, 20, "b");
  w.EndGroup(1);
  w.EndMessage();
}

TEST(XmlWriter, ExampleLayoutByteForByte) {
  edi::test::TempDir dir;
  std::string path = dir.File("out.XML");
  XmlDocumentWriter w(path);
  w.BeginDocument("M", "BPID0001", "0100");
  w.WriteGroupHeader(cii::test::Header("BPID0001", "0100"));
  ExampleMessage(w, true);
  w.BeginMessage("00012");  // a message holding only its end marker
  w.EndMessage();
  w.EndDocument();
  // The expected text shows SEQ without the leading zeros of the message number: "00001" gives 1
  // and "00012" gives 12.
  ASSERT_TRUE(w.SaveDocument()) << w.FaultText();
  EXPECT_EQ(edi::test::ReadFileBytes(path), Document("\r\n<JPTRM SEQ=\"1\">"
                                                     "\r\n<JP00010>v1</JP00010>"
                                                     "\r\n<JPM5>"
                                                     "\r\n  <JPM5R>"
                                                     "\r\n    <JP00020>a</JP00020>"
                                                     "\r\n  </JPM5R>"
                                                     "\r\n  <JPM5R>"
                                                     "\r\n    <JP00020>b</JP00020>"
                                                     "\r\n  </JPM5R>"
                                                     "\r\n</JPM5>"
                                                     "\r\n</JPTRM>"
                                                     "\r\n<JPTRM SEQ=\"12\">\r\n</JPTRM>"));
  // The writer still exists here, so the temporary file has to be gone once SaveDocument returns,
  // not only after the destructor.
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"out.XML"});
}

// A group's end tag follows a line break of its own, without indentation.
TEST(XmlWriter, NestedGroupsIndentByMode) {
  // Extended groups carry their multi-detail number in the tag, JPM2 and JPM4; the others are JPM0
  // at both levels. Elements are indented by 4 blanks per depth, repetition tags by 2 less: at
  // depth 2 that is 8 and 6. The inner group's start tag differs too, with 2 blanks when extended
  // and 4 otherwise.
  struct Case {
    bool extended;
    std::string expected;
  } cases[] = {
      {true,
       "\r\n<JPTRM SEQ=\"3\">\r\n<JPM2>\r\n  <JPM2R>\r\n    <JP00007>a</JP00007>\r\n  <JPM4>\r\n      <JPM4R>"
       "\r\n        <JP00009>b</JP00009>\r\n      </JPM4R>\r\n      <JPM4R>\r\n      </JPM4R>\r\n</JPM4>"
       "\r\n  </JPM2R>\r\n</JPM2>\r\n</JPTRM>"},
      {false,
       "\r\n<JPTRM SEQ=\"3\">\r\n<JPM0>\r\n  <JPM0R>\r\n    <JP00007>a</JP00007>\r\n    <JPM0>\r\n      <JPM0R>"
       "\r\n        <JP00009>b</JP00009>\r\n      </JPM0R>\r\n      <JPM0R>\r\n      </JPM0R>\r\n</JPM0>"
       "\r\n  </JPM0R>\r\n</JPM0>\r\n</JPTRM>"},
  };
  for (const Case& c : cases) {
    edi::test::TempDir dir;
    XmlDocumentWriter w(dir.File("n.XML"));
    w.BeginDocument("M", "BPID0001", "0100");
    w.WriteGroupHeader(cii::test::Header("BPID0001", "0100"));
    w.BeginMessage("00003");
    w.BeginGroup(0, c.extended, 2, "2");
    w.WriteElement(1, 7, "a");
    w.BeginGroup(1, c.extended, 4, "4");
    w.WriteElement(2, 9, "b");
    // A repetition without elements still gets its start and end tag, so the number of repetitions
    // survives in the document.
    w.NextRepetition(2, c.extended, "4");  // an empty trailing repetition
    w.EndGroup(2);
    w.EndGroup(1);
    w.EndMessage();
    w.EndDocument();
    ASSERT_TRUE(w.SaveDocument());
    EXPECT_EQ(edi::test::ReadFileBytes(dir.File("n.XML")), Document(c.expected)) << c.extended;
  }
}

TEST(XmlWriter, EncodingsDecodeWithIconv) {
  // ①, ～ and the half-width ｱ are in code page 932; ISO-2022-JP lacks all three, which it writes
  // as character references.
  const std::string value = "漢字①～ｱ&<>\r";
  // The references are the decimal Unicode numbers: ① is U+2460, so 9312. CR is written as a
  // reference in all three encodings because an XML parser turns a raw CR into a line feed.
  struct Case {
    const char* charset;
    const char* declared;
    const char* iconvName;
    std::string bom;
    std::string text;
  } cases[] = {
      {"M", "Shift_JIS", "CP932", "", "漢字①～ｱ&amp;&lt;&gt;&#13;"},
      {"U", "UTF-16", "UTF-16LE", "\xFF\xFE", "漢字①～ｱ&amp;&lt;&gt;&#13;"},
      {"S", "ISO-2022-JP", "ISO-2022-JP", "", "漢字&#9312;&#65374;&#65393;&amp;&lt;&gt;&#13;"},
  };
  for (const Case& c : cases) {
    edi::test::TempDir dir;
    XmlDocumentWriter w(dir.File("e.XML"));
    w.BeginDocument(c.charset, "BPID0001", "0100");
    w.WriteGroupHeader(cii::test::Header("BPID0001", "0100"));
    w.BeginMessage("00001");
    w.WriteElement(0, 1, value);
    w.EndMessage();
    w.EndDocument();
    ASSERT_TRUE(w.SaveDocument()) << c.charset;
    std::string bytes = edi::test::ReadFileBytes(dir.File("e.XML"));
    // The byte order mark is checked and cut off first; a decoder told UTF-16LE would hand it on
    // as a character in front of the XML declaration.
    ASSERT_EQ(bytes.substr(0, c.bom.size()), c.bom);
    EXPECT_EQ(Decode(bytes.substr(c.bom.size()), c.iconvName),
              Document("\r\n<JPTRM SEQ=\"1\">\r\n<JP00001>" + c.text + "</JP00001>\r\n</JPTRM>", c.declared))
        << c.charset;
  }
}

// Each case spoils one argument and leaves the others sound. The calls after the fault are made
// all the same, so the writer has to accept them and keep reporting the expected code until
// SaveDocument refuses.
TEST(XmlWriter, RefusedDocumentsLeaveNoFile) {
  struct Case {
    const char* name;
    std::string charset, bpid, value, multiDetail;
    ResultCode code;
  } cases[] = {
      {"UnknownCharset", "X", "BPID0001", "v", "1", kXmlBadCharset},
      {"BpidWithBlank", "M", "BP ID", "v", "1", kXmlNotXmlContent},
      {"BpidNotText", "M", "BP\xEF\xBF\xBD", "v", "1", kXmlNotXmlContent},
      {"ControlCharacter", "M", "BPID0001", std::string("a\x01", 2), "1", kXmlNotXmlContent},
      {"MultiDetailNotName", "M", "BPID0001", "v", "1 2", kXmlNotXmlContent},
  };
  for (const Case& c : cases) {
    edi::test::TempDir dir;
    {
      // The inner block destroys the writer before the folder is listed, so files it removes only
      // in its destructor are not counted.
      XmlDocumentWriter w(dir.File("r.XML"));
      w.BeginDocument(c.charset, c.bpid, "0100");
      w.WriteGroupHeader(cii::test::Header("BPID0001", "0100"));
      w.BeginMessage("00001");
      w.WriteElement(0, 1, c.value);
      w.BeginGroup(0, true, 1, c.multiDetail);
      w.EndGroup(1);
      w.EndMessage();
      w.EndDocument();
      EXPECT_EQ(w.Fault(), c.code) << c.name;
      EXPECT_FALSE(w.SaveDocument()) << c.name;
    }
    EXPECT_TRUE(FilesIn(dir).empty()) << c.name;
  }
}

TEST(XmlWriter, UnfinishedOrUnwritableDocuments) {
  edi::test::TempDir dir;
  {
    XmlDocumentWriter w(dir.File("u.XML"));
    w.BeginDocument("M", "BPID0001", "0100");
    w.WriteGroupHeader(cii::test::Header("BPID0001", "0100"));
    w.BeginMessage("00001");
    // The output is opened before anything is saved; leaving the block without EndDocument or
    // SaveDocument has to remove it again.
    EXPECT_EQ(FilesIn(dir).size(), 1u);  // the temporary file while the document is written
  }
  EXPECT_TRUE(FilesIn(dir).empty());

  std::filesystem::create_directory(dir.path() / "ro");
  // Mode 0500 allows listing and entering the folder but not creating files in it, so the document
  // cannot be started there.
  chmod((dir.path() / "ro").c_str(), 0500);
  XmlDocumentWriter w((dir.path() / "ro" / "x.XML").string());
  w.BeginDocument("M", "BPID0001", "0100");
  if (access((dir.path() / "ro").c_str(), W_OK) != 0) {  // root may write anyway
    EXPECT_EQ(w.Fault(), kXmlCannotWrite);
  }
  // Write permission is given back before the temporary folder is cleaned up, as nothing could be
  // deleted inside the folder without it.
  chmod((dir.path() / "ro").c_str(), 0700);
}

TEST(XmlWriter, Names) {
  EXPECT_EQ(cii::ElementName(0), "JP00000");
  EXPECT_EQ(cii::ElementName(5), "JP00005");
  EXPECT_EQ(cii::ElementName(70000), "JP70000");
  // Five digits are the least, not the limit: a longer number is written whole.
  EXPECT_EQ(cii::ElementName(100000), "JP100000");
  // Any tag as "JP%05d" writes it.
  for (std::int32_t tag : {0, 9, 10, 99999, 100000, 0x7FFFF, INT32_MAX, -1, -5, -9999, -10000, INT32_MIN}) {
    char expected[32];
    // The width counts the sign, so -5 gives "JP-0005" and -10000 gives "JP-10000". INT32_MIN is
    // in the list because its positive value does not fit the type.
    std::snprintf(expected, sizeof expected, "JP%05d", static_cast<int>(tag));
    EXPECT_EQ(cii::ElementName(tag), expected) << tag;
  }
  EXPECT_EQ(RootName("BPID0001", "0100"), "CII-BPID00010100-V10");
  // "&" cannot stand in an XML name, and RootName reports that with an empty string.
  EXPECT_EQ(RootName("A&B", "01"), "");
}

// The document of one message whose elements write(w) makes; its bytes, or the fault.
struct Written {
  std::string bytes;
  std::optional<ResultCode> fault;
  std::string faultText;
};
Written WriteOne(const std::string& charset, const std::function<void(XmlDocumentWriter&)>& write) {
  edi::test::TempDir dir;
  XmlDocumentWriter w(dir.File("v.XML"));
  w.BeginDocument(charset, "BPID0001", "0100");
  w.WriteGroupHeader(cii::test::Header("BPID0001", "0100"));
  w.BeginMessage("00001");
  write(w);
  w.EndMessage();
  w.EndDocument();
  Written out;
  // bytes stays empty when saving fails. The file is read here because the temporary folder goes
  // away when the function returns.
  if (w.SaveDocument()) out.bytes = edi::test::ReadFileBytes(dir.File("v.XML"));
  out.fault = w.Fault();
  out.faultText = w.FaultText();
  return out;
}

// A value handed on as Shift-JIS bytes gives the document its UTF-8 form gives, in every
// encoding: escapes, control characters, characters with two codes, characters the encoding
// lacks, long values; at the top level and inside groups.
TEST(XmlWriter, ShiftJisValuesWriteWhatTheirUnicodeFormWrites) {
  // The texts with a control character or NUL are built with an explicit length, as a plain
  // literal would end at the NUL: "nul" and the zero byte are 4 bytes.
  std::vector<std::string> values = {
      "",
      "plain ASCII 0123456789",
      "<&>\"'",
      "tab\there, LF\nthere, CR\rthere",
      "DEL\x7F",
      std::string("control\x01", 8),
      std::string("nul\0", 4),
      "\xB1\xB2\xDE\xDF",                  // half-width katakana
      "\x87\x40\x81\x60\x81\x5F",          // ①～＼
      "\xED\x40\xEE\xF9\xFA\x54\xFA\x5C",  // characters with two codes
      "\xF0\x40",                          // user-defined area
      "\x8A\xBF\x8E\x9A&\x82\xA0<",
  };
  // The piece is 17 bytes long and is added whole, 3530 times for 60010 bytes, so no two-byte
  // character is cut at the end.
  std::string longValue;
  while (longValue.size() < 60000) longValue += "long \x92\xB7\x82\xA2 &<> \xB6\xDE ";
  values.push_back(longValue);
  // Random texts of the repertoire's pieces.
  std::mt19937 random(59);
  // Each piece is one complete character, of one or two bytes, so joining them in any order cannot
  // split a character.
  const std::vector<std::string> pieces = {"a",        " ",        "&",        "<",        ">",
                                           "\"",       "\t",       "\r",       "\xB1",     "\x82\xA0",
                                           "\x87\x90", "\xED\x40", "\xFA\x40", "\x81\xCA", "\xEE\xEF"};
  for (int n = 0; n < 100; ++n) {
    std::string v;
    // The count is 0 to 29 pieces, so an empty text can come up as well. The fixed seed repeats
    // the same texts in each run.
    for (int k = static_cast<int>(random() % 30); k > 0; --k) v += pieces[random() % pieces.size()];
    values.push_back(v);
  }
  for (const std::string& v : values) {
    // Checked for the whole list first, so that the comparison below covers only texts the code
    // table holds.
    ASSERT_TRUE(cii::Cp932Table::Get().HoldsText(v)) << testing::PrintToString(v);
  }
  for (const char* charset : {"M", "U", "S"}) {
    for (const std::string& v : values) {
      // depth is also the number of groups around the element: none or two. With 113 values and
      // three encodings this makes 678 comparisons.
      for (int depth : {0, 2}) {
        auto write = [&](bool asBytes) {
          return WriteOne(charset, [&](XmlDocumentWriter& w) {
            if (depth > 0) {
              w.BeginGroup(0, true, 3, "3");
              w.BeginGroup(1, true, 4, "4");
            }
            if (asBytes)
              w.WriteSjisElement(depth, 21, cii::SjisView(v));
            else
              w.WriteElement(depth, 21, FromSjis(v));
            // The element after the value shows whether the byte path leaves the output in the
            // right state, for instance back in ASCII after two-byte characters in ISO-2022-JP.
            w.WriteElement(depth, 22, "after");
            if (depth > 0) {
              w.EndGroup(2);
              w.EndGroup(1);
            }
          });
        };
        Written bytes = write(true), text = write(false);
        std::string what = std::string(charset) + " depth " + std::to_string(depth) + " " + testing::PrintToString(v);
        // Some values are refused, such as the one with control character 1; then both forms must
        // give the same fault and text, and the bytes are empty on both sides.
        EXPECT_EQ(bytes.fault, text.fault) << what;
        EXPECT_EQ(bytes.faultText, text.faultText) << what;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two documents that can
        // exceed 60000 bytes.
        EXPECT_TRUE(bytes.bytes == text.bytes) << what;
      }
    }
  }
  // In a Shift_JIS document the second code of a character is written as the converter writes it.
  Written dup = WriteOne("M", [](XmlDocumentWriter& w) { w.WriteSjisElement(0, 1, cii::SjisView("\xED\x40&")); });
  // ED 40 and FA 5C are two codes of one character, and the output has the second. The "&" behind
  // it must still be escaped, so the trail byte may not swallow it.
  EXPECT_NE(dup.bytes.find("<JP00001>\xFA\x5C&amp;</JP00001>"), std::string::npos);
}

// The document under a second name is a file of its own with the same bytes; a second name that
// cannot take it costs the copy only.
TEST(XmlWriter, SecondNameIsAFileOfItsOwn) {
  auto write = [](XmlDocumentWriter& w) {
    w.BeginDocument("M", "BPID0001", "0100");
    w.WriteGroupHeader(cii::test::Header("BPID0001", "0100"));
    ExampleMessage(w, true);
    w.EndDocument();
  };
  {
    edi::test::TempDir dir;
    XmlDocumentWriter w(dir.File("a0001.XML"), dir.File("a.XML"));
    write(w);
    ASSERT_TRUE(w.SaveDocument());
    EXPECT_TRUE(w.CopySaved());
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"a.XML", "a0001.XML"}));
    EXPECT_EQ(edi::test::ReadFileBytes(dir.File("a.XML")), edi::test::ReadFileBytes(dir.File("a0001.XML")));
    struct stat first {
    }, second{};
    ASSERT_EQ(stat(dir.File("a0001.XML").c_str(), &first), 0);
    ASSERT_EQ(stat(dir.File("a.XML").c_str(), &second), 0);
    // A hard link would share the inode and raise the link count to 2, and then a write to one
    // name would change both.
    EXPECT_NE(first.st_ino, second.st_ino);
    EXPECT_EQ(first.st_nlink, 1u);
    // Changing one later leaves the other as it was.
    edi::test::WriteFileBytes(dir.File("a.XML"), "changed");
    EXPECT_NE(edi::test::ReadFileBytes(dir.File("a0001.XML")), "changed");
  }
  {
    edi::test::TempDir dir;
    // A folder already holds the second name, so the copy cannot be put there. SaveDocument still
    // succeeds and only CopySaved tells of the loss.
    std::filesystem::create_directory(dir.path() / "a.XML");
    XmlDocumentWriter w(dir.File("a0001.XML"), dir.File("a.XML"));
    write(w);
    ASSERT_TRUE(w.SaveDocument());
    EXPECT_FALSE(w.CopySaved());
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a.XML"));
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"a.XML", "a0001.XML"}));
  }
  {
    edi::test::TempDir dir;
    XmlDocumentWriter w(dir.File("a0001.XML"), dir.File("a.XML"));
    write(w);
    // The document has already been ended by write, yet a fault raised before SaveDocument still
    // counts.
    w.WriteElement(0, 1, std::string("\x01", 1));  // a fault: neither file
    EXPECT_FALSE(w.SaveDocument());
    EXPECT_FALSE(w.CopySaved());
    EXPECT_TRUE(FilesIn(dir).empty());
  }
}

// Groups nested deep, each with a multi-detail number of its own, close in order.
TEST(XmlWriter, DeeplyNestedGroupsCloseInOrder) {
  Written deep = WriteOne("M", [](XmlDocumentWriter& w) {
    for (int d = 0; d < 40; ++d) {
      w.BeginGroup(d, true, d + 1, std::to_string(d + 1));
      w.WriteElement(d + 1, d, "v");
      // Every third group, from d = 0 to d = 39, gets a second repetition, and the next deeper
      // group then opens inside that one.
      if (d % 3 == 0) w.NextRepetition(d + 1, true, std::to_string(d + 1));
    }
    // EndGroup takes the depth inside the group, so the calls run from 40 down to 1, while
    // BeginGroup was given 0 to 39.
    for (int d = 40; d >= 1; --d) w.EndGroup(d);
  });
  ASSERT_EQ(deep.fault, std::nullopt) << deep.faultText;
  // No encoding is passed, so the parser takes it from the XML declaration. The options keep it
  // off the network and its messages out of the test output.
  xmlDocPtr doc = xmlReadMemory(deep.bytes.data(), static_cast<int>(deep.bytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  EXPECT_NE(doc, nullptr) << "not well-formed";
  // The check above does not end the test, so doc may be null here; xmlFreeDoc accepts that.
  xmlFreeDoc(doc);
  for (int d = 1; d <= 40; ++d) {
    std::string name = "JPM" + std::to_string(d) + "R>";
    // Group 1 was repeated, so it should have two start and two end tags; group 2 was not and
    // should have one of each.
    EXPECT_EQ(Count(deep.bytes, "<" + name), Count(deep.bytes, "</" + name)) << d;
  }
}

}  // namespace
}  // namespace edi::xml
