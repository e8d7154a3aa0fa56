// CII to XML: one document per message group.
#include "xml/CiiToXml.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "cii/CiiReader.h"
#include "xml/XmlWriter.h"

namespace edi::xml {
namespace {

// A copy of a saved document under another name, moved into place only when complete.
bool CopyDocument(const std::string& from, const std::string& to) {
  std::filesystem::path target(to);
  std::string folder = target.parent_path().string();
  std::string tmpl = (folder.empty() ? std::string() : folder + "/") + "." +
                     target.filename().string() + ".tmp-XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  close(fd);
  std::error_code ec;
  std::filesystem::copy_file(from, tmpl, std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) std::filesystem::rename(tmpl, to, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmpl, ignored);
    return false;
  }
  return true;
}

// The run over one file: the group being read and where its document goes.
class Run {
 public:
  Run(cii::DefinitionSource& definitions, platform::ErrorLog& log, cii::CiiInput& input,
      const std::string& output)
      : definitions_(definitions), log_(log), reader_(input, &log), output_(output) {}

  CiiToXmlResult Go() {
    for (;;) {
      switch (reader_.ReadBlockStart()) {
        case cii::BlockStart::EndOfInput:
          return result_;
        case cii::BlockStart::Header:
          if (!Header()) return result_;
          break;
        case cii::BlockStart::MessageStart:
          if (!Message()) return result_;
          break;
        case cii::BlockStart::Trailer:
          if (!Trailer()) return result_;
          break;
        case cii::BlockStart::Ignored:
          break;
        case cii::BlockStart::Unrecognised:
          log_.Write(kCodeUnknownBlock, "", 1);
          break;
      }
    }
  }

 private:
  cii::MessageSink& Sink() { return document_ ? static_cast<cii::MessageSink&>(*document_) : discard_; }

  // Drops the group's document after a fault, logging the fault's code.
  void Reject(std::int32_t code) {
    log_.Write(code, "", 0);
    document_.reset();
  }

  bool Header() {
    document_.reset();  // a group that never reached its trailer gets no document
    groupOpen_ = false;
    if (!reader_.ReadHeaderBody()) {
      log_.Write(kCodeInputEnds, "", 0);
      return false;
    }
    ++result_.groups;
    headerSeen_ = true;
    if (!reader_.Blocks().SetStorageMode(reader_.Header().StorageMode())) {
      log_.Write(cii::kCodeBadStorageMode, "", 0);
      return false;
    }
    std::string bpid = reader_.Bpid();
    std::string infoKind = reader_.InfoKind();
    std::optional<cii::FormatInfo> format = definitions_.Format(infoKind, bpid);
    if (!format) {
      log_.Write(kCodeNoFormat, "", 0);
      return false;
    }
    std::optional<cii::RecordLayout> layout = definitions_.Layout('E', infoKind, bpid);
    if (!layout) {
      log_.Write(kCodeNoLayout, "", 0);
      return false;
    }
    layout_ = std::move(*layout);
    groupOpen_ = true;
    document_ = std::make_unique<XmlDocumentWriter>(NumberedDocumentPath(output_, result_.groups));
    document_->BeginDocument(format->XmlCharset, bpid, infoKind);
    document_->WriteGroupHeader(reader_.Header());
    if (document_->Fault() != 0) Reject(document_->Fault());
    return true;
  }

  bool Message() {
    if (!headerSeen_) {
      log_.Write(kCodeOutsideGroup, "", 0);  // no storage mode yet: its blocks cannot be found
      return false;
    }
    if (!groupOpen_) log_.Write(kCodeOutsideGroup, "", 1);
    std::string number;
    int headLength = 0;
    switch (reader_.ReadMessageHead(number, headLength)) {
      case cii::MessageHead::Skipped:
        return true;
      case cii::MessageHead::EndOfInput:
        log_.Write(kCodeInputEnds, "", 0);
        return false;
      case cii::MessageHead::Read:
        break;
    }
    cii::MessageSink& sink = groupOpen_ ? Sink() : discard_;
    sink.BeginMessage(number);
    reader_.ReadMessageBody(headLength, layout_, sink);
    if (!document_ || !groupOpen_) return true;
    if (reader_.Fault() != 0) Reject(reader_.Fault());
    else if (document_->Fault() != 0) Reject(document_->Fault());
    return true;
  }

  bool Trailer() {
    bool wasOpen = groupOpen_;
    groupOpen_ = false;
    if (!wasOpen) log_.Write(kCodeOutsideGroup, "", 1);
    if (document_) document_->EndDocument();
    if (!reader_.ReadTrailerBody()) {
      log_.Write(kCodeInputEnds, "", 0);
      return false;
    }
    if (!document_) return true;
    if (!document_->SaveDocument()) {
      Reject(document_->Fault() != 0 ? document_->Fault() : kCodeCannotWrite);
      return true;
    }
    result_.documents.push_back(document_->Path());
    if (result_.groups == 1) {
      if (CopyDocument(document_->Path(), output_)) result_.documents.push_back(output_);
      else log_.Write(kCodeCannotWrite, "", 0);
    }
    document_.reset();
    return true;
  }

  cii::DefinitionSource& definitions_;
  platform::ErrorLog& log_;
  cii::CiiReader reader_;
  std::string output_;
  CiiToXmlResult result_;
  cii::RecordLayout layout_;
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

CiiToXmlResult ConvertCiiToXml(cii::DefinitionSource& definitions, platform::ErrorLog& log,
                               cii::CiiInput& input, const std::string& output) {
  return Run(definitions, log, input, output).Go();
}

CiiToXmlResult ConvertCiiToXml(cii::DefinitionSource& definitions, platform::ErrorLog& log,
                               const std::string& input, const std::string& output) {
  std::unique_ptr<cii::CiiInput> in = cii::CiiInput::OpenFile(input);
  return ConvertCiiToXml(definitions, log, *in, output);
}

}  // namespace edi::xml
