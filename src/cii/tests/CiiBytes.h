/*
 * Builds CII files as byte strings and stands in for what a reader works with on both sides. Tests
 * join a header block, messages and a trailer block in file order, and describe the content with
 * rows from Item and Group that Numbered then puts in sequence. Definitions answers format and
 * layout lookups from a list filled through Add. RecordingWriter turns sink calls into lines of
 * text in call order, so a test can compare a whole run with a list of strings.
 */
#pragma once
// Building CII files and layouts for the tests of the XML form.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cii/CiiFormat.h"
#include "cii/Definitions.h"
#include "cii/Encoder.h"
#include "cii/MessageSink.h"

namespace edi::cii::test {

// A header block with the fields the readers look at; other fields are blanks or fixed.
inline cii::MessageGroupHeader Header(const std::string& bpid, const std::string& infoKind, char storageMode = 'M',
                                      const std::string& formatCode = "11", char code16 = 'M') {
  cii::MessageGroupHeader h;
  // The blanks go in first; filling later would erase the fixed fields and the values put below.
  h.bytes.fill(' ');
  h.SetFixedFields();
  auto put = [&](cii::HeaderField f, const std::string& v) {
    // A longer value is cut at the field's size and a shorter one leaves blanks behind it, so the
    // neighbouring fields stay untouched.
    for (std::size_t i = 0; i < f.size && i < v.size(); ++i) h.bytes[f.offset + i] = v[i];
  };
  put(cii::header::OperationMode, "1");
  put(cii::header::SenderCenter, "SENDER");
  put(cii::header::Receiver, "RECEIVER");
  put(cii::header::Bpid, bpid);
  put(cii::header::InfoKind, infoKind);
  put({cii::header::StorageFlag1.offset, 2}, formatCode);
  put(cii::header::ExchangeRef, "0000000001");
  put(cii::header::Created, "261218103000");
  put(cii::header::SyntaxVersion, "CII300");
  h.bytes[cii::header::StorageMode.offset] = storageMode;
  h.bytes[cii::header::Code8.offset] = 'S';
  h.bytes[cii::header::Code16.offset] = code16;
  return h;
}

inline std::string HeaderBlock(const cii::MessageGroupHeader& h) { return std::string(h.bytes.data(), h.bytes.size()); }

inline std::string TrailerBlock(std::int32_t count) {
  cii::MessageGroupTrailer t(count);
  return std::string(t.bytes.data(), t.bytes.size());
}

// A message in blocks; body given without its end marker.
inline std::string Message(std::int32_t number, const std::string& body, char storageMode = 'M') {
  std::string out;
  // AppendMessage adds the end marker and cuts the message into blocks; an unknown storage mode
  // appends nothing, which makes the result empty.
  cii::AppendMessage(out, number, body, storageMode);
  return out;
}

inline cii::RecordFormatRow Item(std::int32_t level, std::int32_t itemNo, const std::string& attribute,
                                 std::int32_t length = 10) {
  cii::RecordFormatRow r;
  r.level = level;
  r.itemNo = itemNo;
  r.attribute = attribute;
  r.length = length;
  r.multiDetailNo = "0";
  return r;
}

inline cii::RecordFormatRow Group(std::int32_t level, const std::string& multiDetailNo, std::int32_t repeat = 3) {
  cii::RecordFormatRow r;
  r.level = level;
  // The attribute M makes the row a group; the rows of its content follow it with a greater level.
  r.attribute = "M";
  r.multiDetailNo = multiDetailNo;
  r.repeatCount = repeat;
  return r;
}

inline cii::RecordLayout Numbered(cii::RecordLayout rows) {
  // Sequence numbers count from 1, as the positions of the layout searches do; there, 0 stands
  // before the first row.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].itemSeq = static_cast<std::int32_t>(i + 1);
  return rows;
}

inline std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  // Taking int lets callers write values above 0x7F without a narrowing error, and zero bytes are
  // kept.
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// Format rows and EDI layouts by 情報区分 and BPID ("" matches any); no group information.
class Definitions : public cii::DefinitionSource {
 public:
  struct Entry {
    std::string infoKind, bpid;
    cii::FormatInfo format;
    cii::RecordLayout layout;
    // When false, the format is still found but the layout is not.
    bool withLayout = true;
  };
  std::vector<Entry> entries;

  void Add(const std::string& infoKind, const std::string& bpid, const std::string& xmlCharset,
           cii::RecordLayout layout) {
    cii::FormatInfo f;
    f.xmlCharset = xmlCharset;
    f.singleByteSet = "M";
    entries.push_back({infoKind, bpid, f, std::move(layout)});
  }
  std::optional<cii::MessageGroupInfo> GroupInfo(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<cii::FormatInfo> Format(const std::string& infoKind, const std::string& bpid) override {
    const Entry* e = Find(infoKind, bpid);
    return e ? std::optional<cii::FormatInfo>(e->format) : std::nullopt;
  }
  std::optional<cii::RecordLayout> Layout(char kind, const std::string& infoKind, const std::string& bpid) override {
    const Entry* e = Find(infoKind, bpid);
    // Just the EDI layout, kind E, is held here; a request for another kind gives nothing even
    // when the entry matches.
    return e && e->withLayout && kind == 'E' ? std::optional<cii::RecordLayout>(e->layout) : std::nullopt;
  }

 private:
  const Entry* Find(const std::string& infoKind, const std::string& bpid) const {
    for (const Entry& e : entries) {
      // The first match wins, so an entry with two empty keys hides those added after it. The
      // pointer holds only until entries changes; the callers copy from it at once.
      if ((e.infoKind.empty() || e.infoKind == infoKind) && (e.bpid.empty() || e.bpid == bpid)) return &e;
    }
    return nullptr;
  }
};

// Records the writer calls as text, with an optional look at the reader during each call.
class RecordingWriter : public cii::MessageSink {
 public:
  std::vector<std::string> events;
  std::function<std::string()> probe;  // appended to each event when set

  void BeginDocument(const std::string& c, const std::string& b, const std::string& i) override {
    Add("BeginDocument(" + c + "," + b + "," + i + ")");
  }
  void WriteGroupHeader(const cii::MessageGroupHeader&) override { Add("WriteGroupHeader"); }
  void BeginMessage(std::string_view n) override { Add("BeginMessage(" + std::string(n) + ")"); }
  void WriteElement(int d, std::int32_t tag, const std::string& text) override {
    Add("WriteElement(" + std::to_string(d) + "," + std::to_string(tag) + "," + text + ")");
  }
  void BeginGroup(int d, bool ext, std::int32_t n, const std::string& m) override {
    // Normal mode shows a dash in place of the number, so expected texts do not depend on n there.
    Add("BeginGroup(" + std::to_string(d) + "," + (ext ? "extended," + std::to_string(n) : "normal,-") + "," + m + ")");
  }
  void NextRepetition(int d, bool ext, const std::string& m) override {
    Add("NextRepetition(" + std::to_string(d) + "," + (ext ? "extended" : "normal") + "," + m + ")");
  }
  void EndGroup(int d) override { Add("EndGroup(" + std::to_string(d) + ")"); }
  void EndMessage() override { Add("EndMessage"); }
  void EndDocument() override { Add("EndDocument"); }

 private:
  // The probe runs inside the sink call and so shows the reader's state at that moment.
  void Add(std::string e) { events.push_back(probe ? e + " " + probe() : e); }
};

}  // namespace edi::cii::test
