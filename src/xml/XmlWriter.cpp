// The XML document writer: the nodes of a message group streamed to a temporary file.
#include "xml/XmlWriter.h"

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <libxml/tree.h>

#include "cii/Cp932Table.h"
#include "cii/SjisText.h"
#include "platform/SafeFile.h"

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
  return cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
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

// What text content does with an ASCII byte.
enum ByteClass : std::uint8_t {
  kPlain,   // written as it is
  kEscape,  // written as a reference (&, <, >, CR; in an attribute also ")
  kBad,     // a control character XML cannot hold
  kHigh,    // part of a character beyond ASCII
};

struct ByteClasses {
  std::array<ByteClass, 256> text{}, attribute{};
  ByteClasses() {
    for (int b = 0; b < 256; ++b) {
      ByteClass c = b >= 0x80 ? kHigh : b < 0x20 ? kBad : kPlain;
      if (b == '\t' || b == '\n') c = kPlain;
      if (b == '&' || b == '<' || b == '>' || b == '\r') c = kEscape;
      text[b] = attribute[b] = c;
    }
    attribute['"'] = kEscape;
  }
};
const ByteClasses kClasses;

std::string_view EscapeOf(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return "&#13;";  // a value's CR survives reading back
  }
}

constexpr std::size_t kBufferSize = 1 << 20;
constexpr std::string_view kSpaces =
    "                                                                                                "
    "                                                                                                ";

}  // namespace

// The encoded bytes of the document on their way to the file (and to the copy when there is
// one): markup in ASCII is put directly, texts and names beyond ASCII go through iconv, except
// Shift-JIS text into a Shift_JIS document; a character the encoding lacks is written as a
// character reference in texts and is an error in names.
class XmlDocumentWriter::Output {
 public:
  // Writes to the files beside the document's names (the copy's may be null), which stay theirs.
  Output(platform::FileBeside* file, platform::FileBeside* copy, Encoding encoding)
      : file_(file), copy_(copy), encoding_(encoding), buffer_(new char[kBufferSize]), capacity_(kBufferSize) {
    cd_ = iconv_open(InfoOf(encoding).iconvName, "UTF-8");
    if (encoding == Encoding::Utf16) Raw("\xFF\xFE", 2);  // the byte order mark
  }
  ~Output() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  bool Ready() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Markup: ASCII, in UTF-16 one code unit per character.
  void Ascii(std::string_view s) {
    // Markup is short: copied in place, without a call, while the buffer has room.
    if (encoding_ != Encoding::Utf16 && s.size() <= 16 && size_ + 16 <= capacity_) {
      PutShort(buffer_.get() + size_, s.data(), s.size());
      size_ += s.size();
      return;
    }
    AnyAscii(s);
  }
  [[gnu::noinline]] void AnyAscii(std::string_view s) {
    if (encoding_ != Encoding::Utf16) return Raw(s.data(), s.size());
    char* p = Room(2 * s.size());
    for (char c : s) {
      *p++ = c;
      *p++ = '\0';
    }
    size_ = static_cast<std::size_t>(p - buffer_.get());
  }

  // Escaped text content (attribute: also the quotation mark). False when it holds a character
  // XML cannot hold or bytes that are not UTF-8.
  bool Text(std::string_view utf8, bool attribute) {
    const std::array<ByteClass, 256>& classes = attribute ? kClasses.attribute : kClasses.text;
    std::size_t i = 0;
    while (i < utf8.size()) {
      std::size_t run = i;
      while (i < utf8.size() && classes[static_cast<unsigned char>(utf8[i])] == kPlain) ++i;
      Ascii(utf8.substr(run, i - run));
      if (i == utf8.size()) break;
      switch (classes[static_cast<unsigned char>(utf8[i])]) {
        case kEscape:
          Ascii(EscapeOf(utf8[i]));
          ++i;
          break;
        case kBad: return false;
        default: {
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
      }
    }
    return true;
  }

  // How TextAt ended.
  enum class Put { Done, Bad, Converted };

  // Text content written straight at p, which has room for kRoomPerByte bytes per byte, for the
  // encodings of one byte per ASCII character: ASCII escaped as Text escapes it, and with sjis
  // (only for a table whose ASCII is ASCII) the characters of Shift-JIS text that the code page
  // 932 table holds, each as the converter writes its UTF-8 form into a Shift_JIS document (its
  // own bytes but for the characters that have two codes). Anything else (bytes beyond ASCII
  // without sjis, or that the table does not hold) is left to Text: Converted, with nothing put
  // at p. Bad: as Text's false.
  Put TextAt(char*& at, std::string_view bytes, bool sjis) {
    const cii::Cp932Table& table = cii::Cp932Table::Get();
    char* p = at;
    const char* s = bytes.data();
    for (std::size_t i = 0, n = bytes.size(); i < n;) {
      auto b = static_cast<unsigned char>(s[i]);
      ByteClass c = kClasses.text[b];
      if (c == kPlain) {
        *p++ = s[i++];
        continue;
      }
      if (c == kEscape) {
        std::string_view e = EscapeOf(s[i++]);
        std::memcpy(p, e.data(), e.size());
        p += e.size();
        continue;
      }
      if (c == kBad) return Put::Bad;
      std::size_t count;
      const cii::Cp932Table::Char* ch = sjis ? table.At(bytes, i, count) : nullptr;
      if (!ch) return Put::Converted;
      if (!IsXmlChar(static_cast<std::int32_t>(ch->codePoint))) return Put::Bad;
      if (ch->backSize != 0) {
        // The converter's bytes: the character's own but for the second code of a character
        // with two.
        *p++ = ch->back[0];
        if (ch->backSize == 2) *p++ = ch->back[1];
      } else {
        p = Reference(p, ch->codePoint);
      }
      i += count;
    }
    at = p;
    return Put::Done;
  }
  static constexpr std::size_t kRoomPerByte = 10;  // a reference of up to 10 bytes for a byte

  // Bytes put directly (TextAt and markup in the encodings of one byte per ASCII character).
  bool Direct() const { return encoding_ != Encoding::Utf16; }
  char* Room(std::size_t n) {
    if (size_ + n > capacity_) {
      Flush();
      if (n > capacity_) {
        buffer_.reset(new char[n]);
        capacity_ = n;
      }
    }
    return buffer_.get() + size_;
  }
  void Commit(char* end) { size_ = static_cast<std::size_t>(end - buffer_.get()); }

  // A name already checked to be an XML name. False when the encoding cannot write it.
  bool Name(std::string_view utf8) {
    for (unsigned char c : utf8) {
      if (c >= 0x80) return Convert(utf8, false);
    }
    Ascii(utf8);
    return true;
  }

  // Writes the rest of the document; false on any write failure of the file. copyWritten: the
  // copy got every byte as well.
  bool Finish(bool& copyWritten) {
    Flush();
    copyWritten = copy_ && !copyFailed_;
    return !failed_;
  }

 private:
  void Raw(const char* bytes, std::size_t n) {
    std::memcpy(Room(n), bytes, n);
    size_ += n;
  }

  // Up to 16 bytes from s to p, as two overlapping moves of the largest size that fits.
  static void PutShort(char* p, const char* s, std::size_t n) {
    if (n >= 8) {
      std::uint64_t head, tail;
      std::memcpy(&head, s, 8);
      std::memcpy(&tail, s + n - 8, 8);
      std::memcpy(p, &head, 8);
      std::memcpy(p + n - 8, &tail, 8);
    } else if (n >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, s, 4);
      std::memcpy(&tail, s + n - 4, 4);
      std::memcpy(p, &head, 4);
      std::memcpy(p + n - 4, &tail, 4);
    } else if (n > 0) {
      p[0] = s[0];
      p[n / 2] = s[n / 2];
      p[n - 1] = s[n - 1];
    }
  }

  static char* Reference(char* p, char32_t cp) {
    *p++ = '&';
    *p++ = '#';
    p = std::to_chars(p, p + 10, static_cast<std::uint32_t>(cp)).ptr;
    *p++ = ';';
    return p;
  }

  // Non-ASCII text through iconv; with references, a missing character becomes "&#N;".
  bool Convert(std::string_view utf8, bool references) {
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    while (inLeft > 0) {
      std::size_t room = inLeft * 4 + 16;
      char* start = Room(room);
      char* out = start;
      std::size_t outLeft = room;
      std::size_t rc = iconv(cd_, &in, &inLeft, &out, &outLeft);
      int err = errno;
      size_ += room - outLeft;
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
    return true;
  }

  // Back to the initial shift state (ISO-2022-JP: ESC ( B) before ASCII is put directly.
  void ResetShift() {
    if (encoding_ != Encoding::Iso2022Jp) return;
    char tail[16];
    char* out = tail;
    std::size_t left = sizeof tail;
    iconv(cd_, nullptr, nullptr, &out, &left);
    Raw(tail, sizeof tail - left);
  }

  void Flush() {
    if (size_ == 0) return;
    const std::string_view bytes(buffer_.get(), size_);
    if (!failed_) failed_ = !WriteTo(*file_, bytes);
    if (copy_ && !copyFailed_) copyFailed_ = !WriteTo(*copy_, bytes);
    size_ = 0;
  }

  // The bytes straight to the file's descriptor; false when they could not all be written.
  static bool WriteTo(platform::FileBeside& file, std::string_view bytes) {
    try {
      file.Write(bytes);
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  platform::FileBeside* file_;
  platform::FileBeside* copy_;
  Encoding encoding_;
  iconv_t cd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  bool failed_ = false;
  bool copyFailed_ = false;

  friend class XmlDocumentWriter;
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

namespace {

// The same for the final name of a file beside it, looked at within the folder it was made in.
bool ReplaceableNow(const platform::FileBeside& file) {
  std::optional<struct stat> st = file.FinalNameNow();
  return !st || S_ISREG(st->st_mode);
}

}  // namespace

XmlDocumentWriter::XmlDocumentWriter(std::string path, std::string copyPath)
    : path_(std::move(path)), copyPath_(std::move(copyPath)) {}

XmlDocumentWriter::~XmlDocumentWriter() { Discard(); }

void XmlDocumentWriter::Fail(ResultCode code, const std::string& text) {
  if (fault_) return;
  fault_ = code;
  faultText_ = text;
  Discard();
}

void XmlDocumentWriter::Discard() {
  output_.reset();
  temp_.reset();  // each removes its file
  copyTemp_.reset();
  open_.clear();
}

// A file beside path ("." + its name + ".tmp-XXXXXX"), opened once and written through its own
// descriptor; false when it cannot be made.
bool XmlDocumentWriter::CreateTemp(const std::string& path, std::optional<platform::FileBeside>& temp) {
  // Made with the mode of any other output file (the umask's), since partners' pick-up programs
  // often run as another user.
  try {
    temp.emplace(path);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void XmlDocumentWriter::BeginDocument(const std::string& xmlCharset, const std::string& bpid,
                                      const std::string& infoKind) {
  if (fault_) return;
  Encoding encoding;
  if (xmlCharset == "M")
    encoding = Encoding::ShiftJis;
  else if (xmlCharset == "U")
    encoding = Encoding::Utf16;
  else if (xmlCharset == "S")
    encoding = Encoding::Iso2022Jp;
  else
    return Fail(kXmlBadCharset, "XML文字コード \"" + xmlCharset + "\" is not M, U or S");
  root_ = RootName(bpid, infoKind);
  if (root_.empty()) {
    return Fail(kXmlNotXmlContent, "BPID \"" + bpid + "\" and 情報区分 \"" + infoKind + "\" do not form an XML name");
  }

  if (!IsReplaceableTarget(path_)) return Fail(kXmlCannotWrite, path_ + " is not a regular file");
  if (!CreateTemp(path_, temp_)) return Fail(kXmlCannotWrite, "cannot create a file beside " + path_);
  // The copy's own failures cost the copy only: SaveDocument then saves the document alone.
  if (!copyPath_.empty() && IsReplaceableTarget(copyPath_)) CreateTemp(copyPath_, copyTemp_);
  output_ = std::make_unique<Output>(&*temp_, copyTemp_ ? &*copyTemp_ : nullptr, encoding);
  if (!output_->Ready()) return Fail(kXmlCannotWrite, "no converter for the document's encoding");

  output_->Ascii(std::string("<?xml version=\"1.0\" encoding=\"") + InfoOf(encoding).declared + "\"?>\r\n");
  Start(root_);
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
  Start("JPTRM");
  if (!Usable()) return;
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, seq).ptr;
  output_->Ascii(" SEQ=\"");
  output_->Ascii(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  output_->Ascii("\"");
}

void XmlDocumentWriter::ElementStart(int depth, std::int32_t tag) {
  NewLine(depth != 0 ? 4 * depth : 0);
  char markup[cii::kMaxElementName + 2];
  char* p = markup;
  *p++ = '<';
  p = cii::PutElementName(p, tag);
  *p++ = '>';
  output_->Ascii(std::string_view(markup, static_cast<std::size_t>(p - markup)));
}

void XmlDocumentWriter::ElementEnd(std::int32_t tag) {
  char markup[cii::kMaxElementName + 3];
  char* p = markup;
  *p++ = '<';
  *p++ = '/';
  p = cii::PutElementName(p, tag);
  *p++ = '>';
  output_->Ascii(std::string_view(markup, static_cast<std::size_t>(p - markup)));
}

bool XmlDocumentWriter::DirectElement(int depth, std::int32_t tag, std::string_view bytes, bool sjis) {
  std::size_t indent = depth > 0 ? 4 * static_cast<std::size_t>(depth) : 0;
  char* start = output_->Room(3 + indent + 2 * (cii::kMaxElementName + 3) + bytes.size() * Output::kRoomPerByte);
  char* p = start;
  if (startTagOpen_) {
    *p++ = '>';
    startTagOpen_ = false;
  }
  *p++ = '\r';
  *p++ = '\n';
  if (indent <= 32) {
    std::memcpy(p, kSpaces.data(), 32);  // a fixed size is a few moves; the rest is room
  } else {
    std::memset(p, ' ', indent);
  }
  p += indent;
  *p++ = '<';
  // The usual name and the tag's ">" as one word, put twice; any other name written out twice.
  const std::uint64_t word = ShortNameWord(tag);
  char* name = p;
  std::size_t nameSize = 8;
  if (word != 0) {
    std::memcpy(p, &word, 8);
    p += 8;
  } else {
    p = cii::PutElementName(p, tag);
    *p++ = '>';
    nameSize = static_cast<std::size_t>(p - name);
  }
  switch (output_->TextAt(p, bytes, sjis)) {
    case Output::Put::Done: break;
    case Output::Put::Bad: Fail(kXmlNotXmlContent, "a value holds characters an XML document cannot hold"); return true;
    case Output::Put::Converted: output_->Commit(p); return false;
  }
  *p++ = '<';
  *p++ = '/';
  if (word != 0) {
    std::memcpy(p, &word, 8);
  } else {
    cii::PutElementName(p, tag);
    p[nameSize - 1] = '>';
  }
  p += nameSize;
  output_->Commit(p);
  return true;
}

std::uint64_t XmlDocumentWriter::ShortNameWord(std::int32_t tag) {
  if (tag < 0 || tag > 99999) return 0;
  ShortName& known = shortNames_[static_cast<std::uint32_t>(tag) % shortNames_.size()];
  if (known.tag != tag) {
    char bytes[cii::kMaxElementName + 1];
    char* end = cii::PutElementName(bytes, tag);  // "JP" and five digits
    *end = '>';
    std::memcpy(&known.word, bytes, 8);
    known.tag = tag;
  }
  return known.word;
}

void XmlDocumentWriter::WriteElement(int depth, std::int32_t tag, const std::string& text) {
  if (!Usable()) return;
  if (output_->Direct()) {
    if (DirectElement(depth, tag, text, false)) return;
    if (!output_->Text(text, false)) {
      return Fail(kXmlNotXmlContent, "a value holds characters an XML document cannot hold");
    }
    return ElementEnd(tag);
  }
  ElementStart(depth, tag);
  if (!output_->Text(text, false)) {
    return Fail(kXmlNotXmlContent, "a value holds characters an XML document cannot hold");
  }
  ElementEnd(tag);
}

void XmlDocumentWriter::WriteSjisElement(int depth, std::int32_t tag, cii::SjisView text) {
  if (!Usable()) return;
  const cii::Cp932Table& table = cii::Cp932Table::Get();
  if (output_->Direct() && table.AsciiIsAscii()) {
    if (DirectElement(depth, tag, text.bytes, output_->encoding_ == Encoding::ShiftJis)) return;
  } else {
    ElementStart(depth, tag);
  }
  // Through the UTF-8 form: from the table, or from the converter for what the table does not hold.
  scratch_.clear();
  bool sound = true;
  if (table.HoldsText(text.bytes)) {
    table.AppendUtf8(scratch_, text.bytes);
  } else {
    try {
      scratch_ = FromSjis(text.bytes);
    } catch (const EncodingError&) {
      sound = false;
    }
  }
  if (!sound || !output_->Text(scratch_, false)) {
    return Fail(kXmlNotXmlContent, "a value holds characters an XML document cannot hold");
  }
  ElementEnd(tag);
}

const XmlDocumentWriter::RepetitionName& XmlDocumentWriter::Repetition(bool extended,
                                                                       const std::string& multiDetailNo) {
  static const RepetitionName kNormal{"JPM0R", true};
  if (!extended) return kNormal;
  if (lastRepetition_ && lastRepetition_->first == multiDetailNo) return lastRepetition_->second;
  auto [it, added] = repetitions_.try_emplace(multiDetailNo);
  if (added) {
    it->second.name = "JPM" + multiDetailNo + "R";
    it->second.valid = IsXmlName(it->second.name);
  }
  lastRepetition_ = &*it;
  return it->second;
}

void XmlDocumentWriter::BeginGroup(int depth, bool extended, std::int32_t groupNumber,
                                   const std::string& multiDetailNo) {
  if (!Usable()) return;
  const RepetitionName& repetition = Repetition(extended, multiDetailNo);
  if (!repetition.valid) {
    return Fail(kXmlNotXmlContent, "the multi-detail number \"" + multiDetailNo + "\" does not form an XML name");
  }
  std::string_view name = repetition.name;  // stays valid: the cache is not changed below
  NewLine(depth == 0 ? 0 : extended ? 4 * depth - 2 : 4 * depth);
  StartGroup(groupNumber, extended);
  NewLine(4 * (depth + 1) - 2);
  Start(name);
}

void XmlDocumentWriter::NextRepetition(int depth, bool extended, const std::string& multiDetailNo) {
  if (!Usable()) return;
  const RepetitionName& repetition = Repetition(extended, multiDetailNo);
  if (!repetition.valid) {
    return Fail(kXmlNotXmlContent, "the multi-detail number \"" + multiDetailNo + "\" does not form an XML name");
  }
  if (open_.size() < 4) return;  // root, JPTRM, group, repetition
  std::string_view name = repetition.name;
  NewLine(4 * depth - 2);
  End();
  NewLine(4 * depth - 2);
  Start(name);
}

void XmlDocumentWriter::EndGroup(int depth) {
  if (!Usable() || open_.size() < 4) return;
  NewLine(4 * depth - 2);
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
  copySaved_ = false;
  if (!Usable()) return false;
  CloseTo(0);
  output_->Ascii("\r\n");
  if (fault_) return false;
  bool copyWritten = false;
  bool written = output_->Finish(copyWritten);
  output_.reset();
  if (written && !ReplaceableNow(*temp_)) {
    Fail(kXmlCannotWrite, path_ + " is not a regular file");
    return false;
  }
  bool placed = false;
  if (written) {
    try {
      temp_->PutInPlace();
      placed = true;
    } catch (const std::system_error&) {
    }
  }
  temp_.reset();
  if (!placed) {
    Fail(kXmlCannotWrite, "cannot write " + path_);
    return false;
  }
  if (copyTemp_) {
    // Moved into place only when complete and only onto a regular file or nothing.
    if (copyWritten && ReplaceableNow(*copyTemp_)) {
      try {
        copyTemp_->PutInPlace();
        copySaved_ = true;
      } catch (const std::system_error&) {
      }
    }
    copyTemp_.reset();
  }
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
    Fail(kXmlNotXmlContent, "a value holds characters an XML document cannot hold");
  }
}

void XmlDocumentWriter::Layout(std::string_view ascii) {
  if (!Usable()) return;
  CloseStartTag();
  output_->Ascii(ascii);
}

void XmlDocumentWriter::NewLine(int indent) {
  if (!Usable()) return;
  constexpr int kMostAtOnce = 64;
  if (output_->Direct() && indent <= kMostAtOnce) {
    CloseStartTag();
    char* p = output_->Room(2 + kMostAtOnce);
    p[0] = '\r';
    p[1] = '\n';
    std::memcpy(p + 2, kSpaces.data(), kMostAtOnce);  // a fixed size is a few moves; the rest is room
    output_->Commit(p + 2 + std::max(indent, 0));
    return;
  }
  LineBreak();
  Indent(indent);
}

void XmlDocumentWriter::Indent(int n) {
  while (n > 0) {
    std::size_t k = std::min(static_cast<std::size_t>(n), kSpaces.size());
    Layout(kSpaces.substr(0, k));
    n -= static_cast<int>(k);
  }
}

void XmlDocumentWriter::Start(std::string_view name) {
  if (!Usable()) return;
  CloseStartTag();
  output_->Ascii("<");
  if (!output_->Name(name)) {
    return Fail(kXmlNotXmlContent, "the name " + std::string(name) + " cannot be written in this encoding");
  }
  open_.push_back(OpenElement{name, {}, 0});
  startTagOpen_ = true;
}

// "JPM0" in normal mode, "JPM" and the group number in extended mode.
void XmlDocumentWriter::StartGroup(std::int32_t number, bool extended) {
  if (!Usable()) return;
  OpenElement e;
  std::memcpy(e.local, "JPM", 3);
  char* end = extended ? std::to_chars(e.local + 3, e.local + sizeof e.local, number).ptr : e.local + 3;
  if (!extended) *end++ = '0';
  e.localSize = static_cast<std::uint8_t>(end - e.local);
  CloseStartTag();
  output_->Ascii("<");
  output_->Ascii(e.Name());
  open_.push_back(e);
  startTagOpen_ = true;
}

void XmlDocumentWriter::End() {
  if (!Usable() || open_.empty()) return;
  if (startTagOpen_) {
    output_->Ascii("/>");
    startTagOpen_ = false;
  } else {
    output_->Ascii("</");
    output_->Name(open_.back().Name());
    output_->Ascii(">");
  }
  open_.pop_back();
}

void XmlDocumentWriter::CloseTo(std::size_t openCount) {
  while (Usable() && open_.size() > openCount) End();
}

}  // namespace edi::xml
