// CII to XML: one document per message group.
#include "xml/CiiToXml.h"

#include <cstdio>
#include <memory>
#include <unordered_map>

#include "cii/CiiReader.h"
#include "xml/XmlWriter.h"

namespace edi::xml {
namespace {

// The run over one file: the group being read and where its document goes.
class Run {
 public:
  Run(cii::DefinitionSource& definitions, platform::ErrorLog& log, cii::CiiInput& input, const std::string& output)
      : definitions_(definitions), log_(log), reader_(input, &log), output_(output) {}

  CiiToXmlResult Go() {
    ReadBlocks();
    log_.FlushRepeats();
    return result_;
  }

 private:
  // What a group's document needs of its definitions.
  struct GroupDefinitions {
    cii::FormatInfo format;
    cii::RecordLayout layout;
  };

  void ReadBlocks() {
    // A device, a pipe or a link in the output's place is never replaced; nothing is read then.
    if (!IsReplaceableTarget(output_)) {
      Note(kXmlCannotWrite, output_ + " is not a regular file");
      return;
    }
    std::int32_t unknownInARow = 0;
    for (;;) {
      cii::BlockStart start = reader_.ReadBlockStart();
      if (start != cii::BlockStart::Unrecognised && start != cii::BlockStart::Ignored) unknownInARow = 0;
      switch (start) {
        case cii::BlockStart::EndOfInput: return;
        case cii::BlockStart::Header:
          if (!Header()) return;
          break;
        case cii::BlockStart::MessageStart:
          if (!Message()) return;
          break;
        case cii::BlockStart::Trailer:
          if (!Trailer()) return;
          break;
        case cii::BlockStart::Ignored: break;
        case cii::BlockStart::Unrecognised:
          log_.Write(kXmlUnknownBlock, "");
          if (++unknownInARow >= kMaxUnknownBlocksInARow) {
            Note(kXmlNotCii, std::to_string(kMaxUnknownBlocksInARow) +
                                 " block starts in a row name no block kind at byte " +
                                 std::to_string(reader_.Offset()) + ": this is no CII file");
            return;
          }
          break;
      }
    }
  }

  // Logs a code that ends the run or costs a document, keeping the first reason in words.
  void Note(ResultCode code, const std::string& text) {
    log_.Write(code, "");
    if (!result_.code) result_.code = code;
    if (result_.text.empty()) result_.text = text;
  }

  cii::MessageSink& Sink() { return document_ ? static_cast<cii::MessageSink&>(*document_) : discard_; }

  // Drops the group's document after a fault, logging the fault's code.
  void Reject(ResultCode code, const std::string& text) {
    Note(code, text);
    document_.reset();
  }

  bool Header() {
    document_.reset();  // a group that never reached its trailer gets no document
    groupOpen_ = false;
    if (!reader_.ReadHeaderBody()) {
      Note(kXmlInputEnds, "the file ends inside a header block at byte " + std::to_string(reader_.Offset()));
      return false;
    }
    ++result_.groups;
    headerSeen_ = true;
    if (!reader_.Blocks().SetStorageMode(reader_.Header().StorageMode())) {
      Note(kXmlBadStorageMode, "the storage mode of the header is not \"S\", \"M\" or a space");
      return false;
    }
    std::string bpid = reader_.Bpid();
    std::string infoKind = reader_.InfoKind();
    const GroupDefinitions* group = Definitions(infoKind, bpid);
    if (!group) return false;
    layout_ = &group->layout;
    groupOpen_ = true;
    // The first group's document is also the output itself, written beside the numbered one.
    document_ = std::make_unique<XmlDocumentWriter>(NumberedDocumentPath(output_, result_.groups),
                                                    result_.groups == 1 ? output_ : std::string());
    document_->BeginDocument(group->format.xmlCharset, bpid, infoKind);
    document_->WriteGroupHeader(reader_.Header());
    if (document_->Fault()) Reject(*document_->Fault(), document_->FaultText());
    return true;
  }

  // The definitions of a group's 情報区分 and BPID, read once per file (the groups of a file
  // mostly share them); null, the fault noted, when they are not there.
  const GroupDefinitions* Definitions(const std::string& infoKind, const std::string& bpid) {
    std::string key = infoKind;
    key += '\0';
    key += bpid;
    if (auto it = groups_.find(key); it != groups_.end()) return &it->second;
    std::optional<cii::FormatInfo> format = definitions_.Format(infoKind, bpid);
    if (!format) {
      Note(kXmlNoFormat, "no format definition for 情報区分 \"" + infoKind + "\" and BPID \"" + bpid + "\"");
      return nullptr;
    }
    std::optional<cii::RecordLayout> layout = definitions_.Layout('E', infoKind, bpid);
    if (!layout) {
      Note(kXmlNoLayout, "no EDI layout for 情報区分 \"" + infoKind + "\" and BPID \"" + bpid + "\"");
      return nullptr;
    }
    return &groups_.emplace(std::move(key), GroupDefinitions{std::move(*format), std::move(*layout)}).first->second;
  }

  bool Message() {
    if (!headerSeen_) {
      // No storage mode yet: its blocks cannot be found.
      Note(kXmlOutsideGroup, "a message before the first header at byte " + std::to_string(reader_.Offset() - 2));
      return false;
    }
    if (!groupOpen_) log_.Write(kXmlOutsideGroup, "");
    std::string number;
    int headLength = 0;
    switch (reader_.ReadMessageHead(number, headLength)) {
      case cii::MessageHead::Skipped: return true;
      case cii::MessageHead::EndOfInput:
        Note(kXmlInputEnds, "the file ends inside a message head at byte " + std::to_string(reader_.Offset()));
        return false;
      case cii::MessageHead::Read: break;
    }
    cii::MessageSink& sink = groupOpen_ ? Sink() : discard_;
    sink.BeginMessage(number);
    reader_.ReadMessageBody(headLength, *layout_, sink);
    if (!document_ || !groupOpen_) return true;
    if (reader_.Fault())
      Reject(*reader_.Fault(), reader_.FaultText());
    else if (document_->Fault())
      Reject(*document_->Fault(), document_->FaultText());
    return true;
  }

  bool Trailer() {
    bool wasOpen = groupOpen_;
    groupOpen_ = false;
    if (!wasOpen) log_.Write(kXmlOutsideGroup, "");
    if (document_) document_->EndDocument();
    if (!reader_.ReadTrailerBody()) {
      Note(kXmlInputEnds, "the file ends inside a trailer block at byte " + std::to_string(reader_.Offset()));
      return false;
    }
    if (!document_) return true;
    if (!document_->SaveDocument()) {
      Reject(document_->Fault().value_or(kXmlCannotWrite), document_->FaultText());
      return true;
    }
    result_.documents.push_back(document_->Path());
    if (result_.groups == 1) {
      if (document_->CopySaved())
        result_.documents.push_back(output_);
      else
        Note(kXmlCannotWrite, "cannot write " + output_);
    }
    document_.reset();
    return true;
  }

  cii::DefinitionSource& definitions_;
  platform::ErrorLog& log_;
  cii::CiiReader reader_;
  std::string output_;
  CiiToXmlResult result_;
  // The definitions read so far, by 情報区分 and BPID; layout_ is the current group's.
  std::unordered_map<std::string, GroupDefinitions> groups_;
  const cii::RecordLayout* layout_ = nullptr;
  std::unique_ptr<XmlDocumentWriter> document_;
  cii::NullMessageSink discard_;
  bool headerSeen_ = false;
  bool groupOpen_ = false;
};

}  // namespace

std::string NumberedDocumentPath(const std::string& output, std::int32_t group) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(group));
  std::size_t slash = output.find_last_of('/');
  std::size_t dot = output.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return output + digits;
  }
  return output.substr(0, dot) + digits + output.substr(dot);
}

CiiToXmlResult ConvertCiiToXml(cii::DefinitionSource& definitions, platform::ErrorLog& log, cii::CiiInput& input,
                               const std::string& output) {
  return Run(definitions, log, input, output).Go();
}

CiiToXmlResult ConvertCiiToXml(cii::DefinitionSource& definitions, platform::ErrorLog& log, const std::string& input,
                               const std::string& output) {
  std::unique_ptr<cii::CiiInput> in = cii::CiiInput::OpenFile(input);
  return ConvertCiiToXml(definitions, log, *in, output);
}

}  // namespace edi::xml
