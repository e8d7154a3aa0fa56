// The XML document writer: the nodes of a message group streamed to a temporary file.
#include "xml/XmlWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/tree.h>

#include "cii/SjisText.h"
#include "platform/Folder.h"

namespace edi::xml {
namespace {

enum class Encoding { ShiftJis, Utf16, Iso2022Jp };

struct EncodingInfo {
  const char* declared;  // the declaration's encoding name
  const char* iconvName;
};

EncodingInfo InfoOf(Encoding e) {
  switch (e) {
    case Encoding::ShiftJis: return {"Shift_JIS", "CP932"};
    case Encoding::Utf16: return {"UTF-16", "UTF-16LE"};
    case Encoding::Iso2022Jp: return {"ISO-2022-JP", "ISO-2022-JP"};
  }
  return {"", ""};
}

// One UTF-8 sequence at s[i]: its code point and length; -1 for bytes that are not UTF-8.
std::int32_t DecodeUtf8(std::string_view s, std::size_t i, std::size_t& length) {
  auto b = static_cast<unsigned char>(s[i]);
  std::int32_t cp;
  if (b < 0x80) {
    length = 1;
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    length = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4;
    cp = b & 0x07;
  } else {
    length = 1;
    return -1;
  }
  if (i + length > s.size()) {
    length = 1;
    return -1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      length = 1;
      return -1;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

// Characters a document can hold (XML 1.0).
bool IsXmlChar(std::int32_t cp) {
  return cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

bool IsXmlName(const std::string& name) {
  return !name.empty() && xmlValidateName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) == 0;
}

// Drops the characters a document cannot hold (header fields keep what can be shown).
std::string XmlCharsOnly(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n;
    std::int32_t cp = DecodeUtf8(utf8, i, n);
    if (cp >= 0 && IsXmlChar(cp)) out.append(utf8.substr(i, n));
    i += n;
  }
  return out;
}

std::string TrimTrailingSpaces(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

constexpr std::size_t kFlushAt = 1 << 20;

// A document file made by mkstemp is readable by its owner only: it gets the mode of any other
// output file (the umask's), since partners' pick-up programs often run as another user.
bool GiveDocumentFileMode(int fd) { return platform::GiveOutputFileMode(fd); }

}  // namespace

// The encoded bytes of the document on their way to the file: markup in ASCII is appended
// directly, texts and names go through iconv; a character the encoding lacks is written as a
// character reference in texts and is an error in names.
class XmlDocumentWriter::Output {
 public:
  Output(std::FILE* file, Encoding encoding) : file_(file), encoding_(encoding) {
    cd_ = iconv_open(InfoOf(encoding).iconvName, "UTF-8");
    if (encoding == Encoding::Utf16) buffer_ = "\xFF\xFE";  // the byte order mark
  }
  ~Output() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    if (file_) std::fclose(file_);
  }
  bool Ready() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  void Ascii(std::string_view s) {
    if (encoding_ == Encoding::Utf16) {
      for (char c : s) {
        buffer_ += c;
        buffer_ += '\0';
      }
    } else {
      buffer_.append(s);
    }
    if (buffer_.size() >= kFlushAt) Flush();
  }

  // Escaped text content (attribute: also the quotation mark). False when it holds a character
  // XML cannot hold or bytes that are not UTF-8.
  bool Text(std::string_view utf8, bool attribute) {
    std::size_t run = 0;  // start of the pending plain ASCII run
    for (std::size_t i = 0; i < utf8.size();) {
      auto b = static_cast<unsigned char>(utf8[i]);
      const char* escape = nullptr;
      if (b == '&') escape = "&amp;";
      else if (b == '<') escape = "&lt;";
      else if (b == '>') escape = "&gt;";
      else if (b == '"' && attribute) escape = "&quot;";
      else if (b == '\r') escape = "&#13;";  // a value's CR survives reading back
      else if (b == '\t' || b == '\n' || (b >= 0x20 && b < 0x80)) {
        ++i;
        continue;
      } else if (b < 0x20) {
        return false;
      }
      Ascii(utf8.substr(run, i - run));
      if (escape) {
        Ascii(escape);
        ++i;
      } else {
        std::size_t end = i;
        while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80) {
          std::size_t n;
          std::int32_t cp = DecodeUtf8(utf8, end, n);
          if (cp < 0 || !IsXmlChar(cp)) return false;
          end += n;
        }
        if (!Convert(utf8.substr(i, end - i), true)) return false;
        i = end;
      }
      run = i;
    }
    Ascii(utf8.substr(run));
    return true;
  }

  // A name already checked to be an XML name. False when the encoding cannot write it.
  bool Name(std::string_view utf8) {
    for (unsigned char c : utf8) {
      if (c >= 0x80) return Convert(utf8, false);
    }
    Ascii(utf8);
    return true;
  }

  // Writes the rest of the document; false on any write failure.
  bool Finish() {
    Flush();
    bool ok = !failed_ && std::fflush(file_) == 0 && std::ferror(file_) == 0;
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    return ok;
  }

 private:
  // Non-ASCII text through iconv; with references, a missing character becomes "&#N;".
  bool Convert(std::string_view utf8, bool references) {
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    while (inLeft > 0) {
      std::size_t start = buffer_.size();
      buffer_.resize(start + inLeft * 4 + 16);
      char* out = buffer_.data() + start;
      std::size_t outLeft = buffer_.size() - start;
      std::size_t rc = iconv(cd_, &in, &inLeft, &out, &outLeft);
      int err = errno;
      buffer_.resize(buffer_.size() - outLeft);
      if (rc != static_cast<std::size_t>(-1)) break;
      if (err == E2BIG) continue;
      if (err != EILSEQ || !references) return false;
      std::size_t n;
      std::int32_t cp = DecodeUtf8(std::string_view(in, inLeft), 0, n);
      if (cp < 0) return false;
      ResetShift();
      Ascii("&#" + std::to_string(cp) + ";");
      in += n;
      inLeft -= n;
    }
    ResetShift();
    if (buffer_.size() >= kFlushAt) Flush();
    return true;
  }

  // Back to the initial shift state (ISO-2022-JP: ESC ( B) before ASCII is appended directly.
  void ResetShift() {
    if (encoding_ != Encoding::Iso2022Jp) return;
    char tail[16];
    char* out = tail;
    std::size_t left = sizeof tail;
    iconv(cd_, nullptr, nullptr, &out, &left);
    buffer_.append(tail, sizeof tail - left);
  }

  void Flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      failed_ = true;
    }
    buffer_.clear();
  }

  std::FILE* file_;
  Encoding encoding_;
  iconv_t cd_;
  std::string buffer_;
  bool failed_ = false;
};

std::string RootName(const std::string& bpid, const std::string& infoKind) {
  std::string name = "CII-" + bpid + infoKind + "-V10";
  return IsXmlName(name) ? name : std::string();
}

bool IsReplaceableTarget(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

XmlDocumentWriter::XmlDocumentWriter(std::string path) : path_(std::move(path)) {}

XmlDocumentWriter::~XmlDocumentWriter() { Discard(); }

void XmlDocumentWriter::Fail(std::int32_t code, const std::string& text) {
  if (fault_ != 0) return;
  fault_ = code;
  faultText_ = text;
  Discard();
}

void XmlDocumentWriter::Discard() {
  output_.reset();
  if (!tempPath_.empty()) {
    std::error_code ec;
    std::filesystem::remove(tempPath_, ec);
    tempPath_.clear();
  }
  open_.clear();
}

void XmlDocumentWriter::BeginDocument(const std::string& xmlCharset, const std::string& bpid,
                                      const std::string& infoKind) {
  if (fault_ != 0) return;
  Encoding encoding;
  if (xmlCharset == "M") encoding = Encoding::ShiftJis;
  else if (xmlCharset == "U") encoding = Encoding::Utf16;
  else if (xmlCharset == "S") encoding = Encoding::Iso2022Jp;
  else return Fail(kCodeBadXmlCharset, "XML文字コード \"" + xmlCharset + "\" is not M, U or S");
  std::string root = RootName(bpid, infoKind);
  if (root.empty()) {
    return Fail(kCodeNotXmlContent, "BPID \"" + bpid + "\" and 情報区分 \"" + infoKind +
                                        "\" do not form an XML name");
  }

  if (!IsReplaceableTarget(path_)) return Fail(kCodeCannotWrite, path_ + " is not a regular file");
  std::filesystem::path target(path_);
  std::string folder = target.parent_path().string();
  std::string tmpl = (folder.empty() ? std::string() : folder + "/") + "." +
                     target.filename().string() + ".tmp-XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd >= 0) GiveDocumentFileMode(fd);
  std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!file) {
    if (fd >= 0) {
      close(fd);
      std::filesystem::remove(tmpl);
    }
    return Fail(kCodeCannotWrite, "cannot create a file beside " + path_);
  }
  tempPath_ = tmpl;
  output_ = std::make_unique<Output>(file, encoding);
  if (!output_->Ready()) return Fail(kCodeCannotWrite, "no converter for the document's encoding");

  output_->Ascii(std::string("<?xml version=\"1.0\" encoding=\"") + InfoOf(encoding).declared +
                 "\"?>\r\n");
  Start(root);
  LineBreak();
}

void XmlDocumentWriter::WriteGroupHeader(const cii::MessageGroupHeader& header) {
  if (!Usable()) return;
  CloseTo(1);
  Start("JPMGH");
  for (const cii::NamedHeaderField& e : cii::kNamedHeaderFields) {
    std::string text = cii::BytesToText(cii::SjisView(header.Field(e.field)));
    if (e.field.offset != cii::header::OperationMode.offset) {
      text = TrimTrailingSpaces(std::move(text));
    }
    LineBreak();
    Start(e.element);
    Text(XmlCharsOnly(text));
    End();
  }
}

void XmlDocumentWriter::BeginMessage(std::string_view messageNumber) {
  if (!Usable()) return;
  CloseTo(1);
  LineBreak();
  double value = cii::NumericValue(messageNumber);
  long long seq = (value >= -9.2e18 && value <= 9.2e18) ? static_cast<long long>(value) : 0;
  StartWithAttribute("JPTRM", "SEQ", std::to_string(seq));
}

void XmlDocumentWriter::WriteElement(int depth, std::int32_t tag, const std::string& text) {
  if (!Usable()) return;
  LineBreak();
  if (depth != 0) Indent(4 * depth);
  Start(cii::ElementName(tag));
  Text(text);
  End();
}

void XmlDocumentWriter::BeginGroup(int depth, bool extended, std::int32_t groupNumber,
                                   const std::string& multiDetailNo) {
  if (!Usable()) return;
  std::string group = extended ? "JPM" + std::to_string(groupNumber) : "JPM0";
  std::string repetition = extended ? "JPM" + multiDetailNo + "R" : "JPM0R";
  if (!IsXmlName(repetition)) {
    return Fail(kCodeNotXmlContent,
                "the multi-detail number \"" + multiDetailNo + "\" does not form an XML name");
  }
  LineBreak();
  if (depth != 0) Indent(extended ? 4 * depth - 2 : 4 * depth);
  Start(group);
  LineBreak();
  Indent(4 * (depth + 1) - 2);
  Start(repetition);
}

void XmlDocumentWriter::NextRepetition(int depth, bool extended, const std::string& multiDetailNo) {
  if (!Usable()) return;
  std::string repetition = extended ? "JPM" + multiDetailNo + "R" : "JPM0R";
  if (!IsXmlName(repetition)) {
    return Fail(kCodeNotXmlContent,
                "the multi-detail number \"" + multiDetailNo + "\" does not form an XML name");
  }
  if (open_.size() < 4) return;  // root, JPTRM, group, repetition
  LineBreak();
  Indent(4 * depth - 2);
  End();
  LineBreak();
  Indent(4 * depth - 2);
  Start(repetition);
}

void XmlDocumentWriter::EndGroup(int depth) {
  if (!Usable() || open_.size() < 4) return;
  LineBreak();
  Indent(4 * depth - 2);
  End();
  LineBreak();
  End();
}

void XmlDocumentWriter::EndMessage() {
  if (!Usable()) return;
  LineBreak();
}

void XmlDocumentWriter::EndDocument() {
  if (!Usable()) return;
  CloseTo(1);
  LineBreak();
  ended_ = true;
}

bool XmlDocumentWriter::SaveDocument() {
  if (!Usable()) return false;
  CloseTo(0);
  output_->Ascii("\r\n");
  if (fault_ != 0) return false;
  bool written = output_->Finish();
  output_.reset();
  if (written && !IsReplaceableTarget(path_)) {
    Fail(kCodeCannotWrite, path_ + " is not a regular file");
    return false;
  }
  std::error_code ec;
  if (written) std::filesystem::rename(tempPath_, path_, ec);
  if (!written || ec) {
    Fail(kCodeCannotWrite, "cannot write " + path_);
    return false;
  }
  tempPath_.clear();
  return true;
}

// ---- Nodes --------------------------------------------------------------------------------------

void XmlDocumentWriter::CloseStartTag() {
  if (!startTagOpen_) return;
  output_->Ascii(">");
  startTagOpen_ = false;
}

void XmlDocumentWriter::Text(std::string_view utf8) {
  if (!Usable()) return;
  CloseStartTag();
  if (!output_->Text(utf8, false)) {
    Fail(kCodeNotXmlContent, "a value holds characters an XML document cannot hold");
  }
}

void XmlDocumentWriter::Layout(std::string_view ascii) {
  if (!Usable()) return;
  CloseStartTag();
  output_->Ascii(ascii);
}

void XmlDocumentWriter::Indent(int n) {
  if (n > 0) Layout(std::string(static_cast<std::size_t>(n), ' '));
}

void XmlDocumentWriter::Start(const std::string& name) {
  if (!Usable()) return;
  CloseStartTag();
  output_->Ascii("<");
  if (!output_->Name(name)) {
    return Fail(kCodeNotXmlContent, "the name " + name + " cannot be written in this encoding");
  }
  open_.push_back(name);
  startTagOpen_ = true;
}

void XmlDocumentWriter::StartWithAttribute(const std::string& name, const std::string& attribute,
                                           const std::string& value) {
  Start(name);
  if (!Usable()) return;
  output_->Ascii(" " + attribute + "=\"");
  output_->Text(value, true);
  output_->Ascii("\"");
}

void XmlDocumentWriter::End() {
  if (!Usable() || open_.empty()) return;
  if (startTagOpen_) {
    output_->Ascii("/>");
    startTagOpen_ = false;
  } else {
    output_->Ascii("</");
    output_->Name(open_.back());
    output_->Ascii(">");
  }
  open_.pop_back();
}

void XmlDocumentWriter::CloseTo(std::size_t openCount) {
  while (Usable() && open_.size() > openCount) End();
}

}  // namespace edi::xml
