// The XML document writer: the exact bytes of the layout, the three encodings (checked with
// iconv), and documents that are refused or not finished.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iconv.h>
#include <sys/stat.h>

#include "testsupport/TempDir.h"
#include "xml/XmlWriter.h"
#include "cii/tests/CiiBytes.h"

namespace edi::xml {
namespace {

const char* const kHeaderXml =
    "<JPMGH>\r\n<JPC03>1</JPC03>\r\n<JPC04></JPC04>\r\n<JPC05>SENDER</JPC05>\r\n<JPC06></JPC06>\r\n"
    "<JPC07></JPC07>\r\n<JPC08></JPC08>\r\n<JPC09>RECEIVER</JPC09>\r\n<JPC10>BPID</JPC10>\r\n"
    "<JPC11>00</JPC11>\r\n<JPC12>01</JPC12>\r\n<JPC14>0100</JPC14>\r\n<JPC17>11</JPC17>\r\n"
    "<JPC18>0000000001</JPC18>\r\n<JPC19>261218103000</JPC19>\r\n<JPC21>CII300</JPC21>\r\n"
    "<JPC23>M</JPC23>\r\n<JPC24>S</JPC24>\r\n<JPC25>M</JPC25>\r\n<JPC29></JPC29>\r\n<JPC30></JPC30>\r\n"
    "<JPC31></JPC31>\r\n<JPC32></JPC32>\r\n<JPC33></JPC33>\r\n<JPC34></JPC34>\r\n<JPC35></JPC35></JPMGH>";

std::string Document(const std::string& messages, const char* encoding = "Shift_JIS") {
  return std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\r\n<CII-BPID00010100-V10>\r\n" +
         kHeaderXml + messages + "\r\n</CII-BPID00010100-V10>\r\n";
}

// Decodes a whole file with iconv.
std::string Decode(const std::string& bytes, const char* from) {
  iconv_t cd = iconv_open("UTF-8", from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* o = out.data();
  std::size_t oLeft = out.size();
  std::size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
  EXPECT_NE(rc, static_cast<std::size_t>(-1)) << "iconv stopped at byte " << bytes.size() - inLeft;
  iconv_close(cd);
  out.resize(out.size() - oLeft);
  return out;
}

std::vector<std::string> FilesIn(const edi::test::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The writer calls of the example message: one element, then a group of two repetitions.
void ExampleMessage(cii::MessageSink& w, bool extended) {
  w.BeginMessage("00001");
  w.WriteElement(0, 10, "v1");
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
  ASSERT_TRUE(w.SaveDocument()) << w.FaultText();
  EXPECT_EQ(edi::test::ReadFileBytes(path),
            Document("\r\n<JPTRM SEQ=\"1\">"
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
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"out.XML"});
}

// A group's end tag follows a line break of its own, without indentation.
TEST(XmlWriter, NestedGroupsIndentByMode) {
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
    ASSERT_EQ(bytes.substr(0, c.bom.size()), c.bom);
    EXPECT_EQ(Decode(bytes.substr(c.bom.size()), c.iconvName),
              Document("\r\n<JPTRM SEQ=\"1\">\r\n<JP00001>" + c.text + "</JP00001>\r\n</JPTRM>", c.declared))
        << c.charset;
  }
}

TEST(XmlWriter, RefusedDocumentsLeaveNoFile) {
  struct Case {
    const char* name;
    std::string charset, bpid, value, multiDetail;
    std::int32_t code;
  } cases[] = {
      {"UnknownCharset", "X", "BPID0001", "v", "1", kCodeBadXmlCharset},
      {"BpidWithBlank", "M", "BP ID", "v", "1", kCodeNotXmlContent},
      {"BpidNotText", "M", "BP\xEF\xBF\xBD", "v", "1", kCodeNotXmlContent},
      {"ControlCharacter", "M", "BPID0001", std::string("a\x01", 2), "1", kCodeNotXmlContent},
      {"MultiDetailNotName", "M", "BPID0001", "v", "1 2", kCodeNotXmlContent},
  };
  for (const Case& c : cases) {
    edi::test::TempDir dir;
    {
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
    EXPECT_EQ(FilesIn(dir).size(), 1u);  // the temporary file while the document is written
  }
  EXPECT_TRUE(FilesIn(dir).empty());

  std::filesystem::create_directory(dir.path() / "ro");
  chmod((dir.path() / "ro").c_str(), 0500);
  XmlDocumentWriter w((dir.path() / "ro" / "x.XML").string());
  w.BeginDocument("M", "BPID0001", "0100");
  if (access((dir.path() / "ro").c_str(), W_OK) != 0) {  // root may write anyway
    EXPECT_EQ(w.Fault(), kCodeCannotWrite);
  }
  chmod((dir.path() / "ro").c_str(), 0700);
}

TEST(XmlWriter, Names) {
  EXPECT_EQ(cii::ElementName(0), "JP00000");
  EXPECT_EQ(cii::ElementName(5), "JP00005");
  EXPECT_EQ(cii::ElementName(70000), "JP70000");
  EXPECT_EQ(cii::ElementName(100000), "JP100000");
  EXPECT_EQ(RootName("BPID0001", "0100"), "CII-BPID00010100-V10");
  EXPECT_EQ(RootName("A&B", "01"), "");
}

}  // namespace
}  // namespace edi::xml
