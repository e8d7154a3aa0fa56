#pragma once
// The XML form of one CII message group.
//
// XmlDocumentWriter takes the CII reader's message events (cii/MessageSink.h) and streams the document
// to a temporary file in the output's folder (memory does not grow with the group) and moves it
// onto the output only at SaveDocument, so a group that is never finished leaves no file behind.
// A document that has to exist under a second name as well is written to a second file as it is
// made (two files of their own, not two names of one file, so that changing one later never
// changes the other).
//
// Values that the reader hands on as Shift-JIS bytes go into a Shift_JIS document as they are,
// without a round trip through Unicode, except where that round trip changes them: a character
// with two codes is written with the code the converter gives it.
//
// The document, node by node: the declaration; the root "CII-" + BPID + 情報区分 + "-V10"; JPMGH
// with its 25 JPCnn fields; one JPTRM (attribute SEQ) per message; JPnnnnn per data element;
// JPMn / JPMnR per group and repetition; and the line-break and indentation text nodes that lay
// the document out one element per line.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/ResultCode.h"
#include "cii/CiiFormat.h"
#include "cii/MessageSink.h"
#include "platform/SafeFile.h"

namespace edi::xml {

// The root's name; empty when it is not a name XML allows.
std::string RootName(const std::string& bpid, const std::string& infoKind);

// True when path names nothing or a regular file (a symbolic link is not followed): the only
// targets a finished document is moved onto. A device, a pipe, a folder or a link is never
// replaced.
bool IsReplaceableTarget(const std::string& path);

class XmlDocumentWriter final : public cii::MessageSink {
 public:
  // The document will go to path, and when copyPath is not empty also to copyPath; nothing is
  // created before BeginDocument, which refuses a path that is not IsReplaceableTarget (code 17).
  explicit XmlDocumentWriter(std::string path, std::string copyPath = {});
  ~XmlDocumentWriter() override;  // discards an unsaved document
  XmlDocumentWriter(const XmlDocumentWriter&) = delete;
  XmlDocumentWriter& operator=(const XmlDocumentWriter&) = delete;

  void BeginDocument(const std::string& xmlCharset, const std::string& bpid, const std::string& infoKind) override;
  void WriteGroupHeader(const cii::MessageGroupHeader& header) override;
  void BeginMessage(std::string_view messageNumber) override;
  void WriteElement(int depth, std::int32_t tag, const std::string& text) override;
  void WriteSjisElement(int depth, std::int32_t tag, cii::SjisView text) override;
  void BeginGroup(int depth, bool extended, std::int32_t groupNumber, const std::string& multiDetailNo) override;
  void NextRepetition(int depth, bool extended, const std::string& multiDetailNo) override;
  void EndGroup(int depth) override;
  void EndMessage() override;
  void EndDocument() override;

  // Finishes the document and moves it onto the path (replacing a file there). Returns false
  // when the document failed (Fault()) or could not be saved; nothing is left behind then.
  // When it returns true, CopySaved tells whether copyPath was written as well; a copy that
  // could not be written (or whose path is no IsReplaceableTarget) leaves nothing there.
  bool SaveDocument();
  bool CopySaved() const { return copySaved_; }
  // Drops the document and its temporary file.
  void Discard();

  // None while the document is sound; otherwise the error-log code of the first failure (0011,
  // 0012 or 0017), after which every further operation is ignored and SaveDocument writes nothing.
  const std::optional<ResultCode>& Fault() const { return fault_; }
  const std::string& FaultText() const { return faultText_; }
  const std::string& Path() const { return path_; }

 private:
  class Output;

  // An element not yet ended: its name, held here for a group's numbered name.
  struct OpenElement {
    std::string_view name;  // empty: the name is local
    char local[16];
    std::uint8_t localSize = 0;
    std::string_view Name() const { return name.empty() ? std::string_view(local, localSize) : name; }
  };
  // A repetition's name for a multi-detail text, made and checked once.
  struct RepetitionName {
    std::string name;
    bool valid = false;
  };

  void Fail(ResultCode code, const std::string& text);
  bool Usable() const { return !fault_ && output_ != nullptr; }
  // Appends to the innermost open element: a text node, a layout text node, a child element.
  void Text(std::string_view utf8);
  void Layout(std::string_view ascii);
  void LineBreak() { Layout("\r\n"); }
  void Indent(int n);
  // A line break and indent spaces (none for 0 or less).
  void NewLine(int indent);
  void Start(std::string_view name);
  void StartGroup(std::int32_t number, bool extended);
  void End();
  void CloseTo(std::size_t openCount);
  void CloseStartTag();
  // The line break, indentation and start tag before a data element's text.
  void ElementStart(int depth, std::int32_t tag);
  void ElementEnd(std::int32_t tag);
  // The whole element put directly (Output::Direct), its text by Output::TextAt; false when the
  // text is left to Output::Text (the start tag is written then).
  bool DirectElement(int depth, std::int32_t tag, std::string_view bytes, bool sjis);
  // The eight bytes "JPnnnnn>" of a tag from 0 to 99999, made once per tag; 0 for any other tag.
  std::uint64_t ShortNameWord(std::int32_t tag);
  const RepetitionName& Repetition(bool extended, const std::string& multiDetailNo);
  bool CreateTemp(const std::string& path, std::optional<platform::FileBeside>& temp);

  std::string path_;
  std::string copyPath_;
  std::optional<platform::FileBeside> temp_;
  std::optional<platform::FileBeside> copyTemp_;
  std::unique_ptr<Output> output_;
  std::string root_;
  std::vector<OpenElement> open_;  // open elements, the root first
  // By multi-detail text; the names stay where they are while the document is written, so that
  // the open elements can view them.
  std::unordered_map<std::string, RepetitionName> repetitions_;
  const std::pair<const std::string, RepetitionName>* lastRepetition_ = nullptr;
  struct ShortName {
    std::int32_t tag = -1;  // none: a short name's tag is never negative
    std::uint64_t word = 0;
  };
  std::array<ShortName, 256> shortNames_;  // by the tag's last bits; a layout has few tags
  std::string scratch_;
  bool startTagOpen_ = false;  // "<name ..." written, ">" not yet
  bool copySaved_ = false;
  bool ended_ = false;  // EndDocument seen
  std::optional<ResultCode> fault_;
  std::string faultText_;
};

}  // namespace edi::xml
