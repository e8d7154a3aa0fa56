#pragma once
// The XML form of one CII message group.
//
// XmlDocumentWriter takes the CII reader's message events (cii/MessageSink.h) and streams the document
// to a temporary file in the output's folder (memory does not grow with the group) and moves it
// onto the output only at SaveDocument, so a group that is never finished leaves no file behind.
//
// The document, node by node: the declaration; the root "CII-" + BPID + 情報区分 + "-V10"; JPMGH
// with its 25 JPCnn fields; one JPTRM (attribute SEQ) per message; JPnnnnn per data element;
// JPMn / JPMnR per group and repetition; and the line-break and indentation text nodes that lay
// the document out one element per line.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cii/CiiFormat.h"
#include "cii/MessageSink.h"

namespace edi::xml {

// Error-log codes of the XML form.
inline constexpr std::int32_t kCodeBadXmlCharset = 11;    // XML文字コード not "M", "U" or "S"
inline constexpr std::int32_t kCodeNotXmlContent = 12;    // a name or value XML cannot hold
inline constexpr std::int32_t kCodeCannotWrite = 17;      // the document cannot be written

// The root's name; empty when it is not a name XML allows.
std::string RootName(const std::string& bpid, const std::string& infoKind);

// True when path names nothing or a regular file (a symbolic link is not followed): the only
// targets a finished document is moved onto. A device, a pipe, a folder or a link is never
// replaced.
bool IsReplaceableTarget(const std::string& path);

class XmlDocumentWriter final : public cii::MessageSink {
 public:
  // The document will go to path; nothing is created before BeginDocument, which refuses a path
  // that is not IsReplaceableTarget (code 17).
  explicit XmlDocumentWriter(std::string path);
  ~XmlDocumentWriter() override;  // discards an unsaved document
  XmlDocumentWriter(const XmlDocumentWriter&) = delete;
  XmlDocumentWriter& operator=(const XmlDocumentWriter&) = delete;

  void BeginDocument(const std::string& xmlCharset, const std::string& bpid,
                     const std::string& infoKind) override;
  void WriteGroupHeader(const cii::MessageGroupHeader& header) override;
  void BeginMessage(std::string_view messageNumber) override;
  void WriteElement(int depth, std::int32_t tag, const std::string& text) override;
  void BeginGroup(int depth, bool extended, std::int32_t groupNumber,
                  const std::string& multiDetailNo) override;
  void NextRepetition(int depth, bool extended, const std::string& multiDetailNo) override;
  void EndGroup(int depth) override;
  void EndMessage() override;
  void EndDocument() override;

  // Finishes the document and moves it onto the path (replacing a file there). Returns false
  // when the document failed (Fault()) or could not be saved; nothing is left behind then.
  bool SaveDocument();
  // Drops the document and its temporary file.
  void Discard();

  // 0 while the document is sound; otherwise the error-log code of the first failure (11, 12 or
  // 17), after which every further operation is ignored and SaveDocument writes nothing.
  std::int32_t Fault() const { return fault_; }
  const std::string& FaultText() const { return faultText_; }
  const std::string& Path() const { return path_; }

 private:
  class Output;

  void Fail(std::int32_t code, const std::string& text);
  bool Usable() const { return fault_ == 0 && output_ != nullptr; }
  // Appends to the innermost open element: a text node, a layout text node, a child element.
  void Text(std::string_view utf8);
  void Layout(std::string_view ascii);
  void LineBreak() { Layout("\r\n"); }
  void Indent(int n);
  void Start(const std::string& name);
  void StartWithAttribute(const std::string& name, const std::string& attribute,
                          const std::string& value);
  void End();
  void CloseTo(std::size_t openCount);
  void OpenStartTag();
  void CloseStartTag();

  std::string path_;
  std::string tempPath_;
  std::unique_ptr<Output> output_;
  std::vector<std::string> open_;  // open elements, the root first
  bool startTagOpen_ = false;      // "<name ..." written, ">" not yet
  bool ended_ = false;             // EndDocument seen
  std::int32_t fault_ = 0;
  std::string faultText_;
};

}  // namespace edi::xml
