// XML to CII: a streamed document back into message groups.
#include "xml/XmlToCii.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <vector>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include "base/InputProgress.h"
#include "base/Text.h"
#include "cii/CiiFormat.h"
#include "cii/Cp932Table.h"
#include "cii/SjisText.h"
#include "platform/SafeFile.h"
#include "xml/CiiToXml.h"
#include "xml/ParserEncoding.h"

namespace edi::xml {
namespace {

// The number of up to nine plain digits, as the writer names elements (never a failure).
bool PlainNumber(std::string_view digits, std::int32_t& n) {
  if (digits.size() == 5) {  // the writer's usual five digits, without a chain of steps
    auto d = [&](int k) { return static_cast<unsigned>(static_cast<unsigned char>(digits[k]) - '0'); };
    unsigned d0 = d(0), d1 = d(1), d2 = d(2), d3 = d(3), d4 = d(4);
    if ((d0 | d1 | d2 | d3 | d4) <= 9) {  // an "or" is at least its greatest part
      n = static_cast<std::int32_t>(d0 * 10000 + d1 * 1000 + d2 * 100 + d3 * 10 + d4);
      return true;
    }
  }
  if (digits.empty() || digits.size() > 9) return false;
  n = 0;
  for (char c : digits) {
    auto d = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
    if (d > 9) return false;
    n = n * 10 + static_cast<std::int32_t>(d);
  }
  return true;
}

// A name's number as a 32-bit value; nullopt when it has none that fits (such a name matches no
// layout row).
std::optional<std::int32_t> NameNumber(std::string_view digits) {
  if (std::int32_t n; PlainNumber(digits, n)) return n;
  double value = cii::NumericValue(digits);
  if (!(value >= 0 && value <= 2147483647.0)) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// ---- The document's texts -----------------------------------------------------------------------

// A document that cannot be converted; code() is its error-log code (19 unless a more
// specific one applies).
class ConversionFailure : public std::runtime_error {
 public:
  explicit ConversionFailure(const std::string& what, ResultCode code = kXmlNotConvertible)
      : std::runtime_error(what), code_(code) {}
  ResultCode code() const { return code_; }

 private:
  ResultCode code_;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string HexPairs(std::string_view text) {
  if (text.size() % 2 != 0) throw ConversionFailure("a \"B\" value with an odd number of digits");
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) throw ConversionFailure("a \"B\" value that is not hexadecimal");
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return bytes;
}

// ---- The conversion -----------------------------------------------------------------------------

// Walks the document's elements as they stream past and writes the CII bytes.
class Converter {
 public:
  Converter(cii::DefinitionSource& definitions, std::ostream& out) : definitions_(definitions), out_(out) {
    header_.SetFixedFields();
    UpdateModes();
  }

  void StartElement(std::string_view name) {
    if (itemDepth_ > 0) {  // elements inside a data element only add their text
      ++itemDepth_;
      return;
    }
    if (headerDepth_ > 0) {
      if (++headerDepth_ == 2) {  // a field of JPMGH
        fieldName_ = name;
        fieldText_.clear();
      }
      return;
    }
    if (!inMessage_) {
      if (name == "JPMGH") {
        headerDepth_ = 1;
        fields_.clear();
      } else if (name == "JPTRM") {
        BeginMessage();
      }
      return;
    }
    if (name.starts_with("JP") && !name.starts_with("JPM")) {
      // A name of plain digits is read now; any other is read at the element's end, where a
      // failure to read it belongs.
      itemPlain_ = PlainNumber(name.substr(2), itemNumber_);
      if (!itemPlain_) itemName_ = name;
      itemText_.clear();
      itemDepth_ = 1;
    } else if (name.starts_with("JPM") && !name.ends_with("R")) {
      BeginGroup(name);
    } else if (name.ends_with("R")) {
      BeginRepetition();
    } else {
      frames_.push_back({Frame::Other});
    }
  }

  void EndElement() {
    if (itemDepth_ > 0) {
      if (--itemDepth_ == 0) Item();
      return;
    }
    if (headerDepth_ > 0) {
      --headerDepth_;
      if (headerDepth_ == 1) fields_.emplace_back(fieldName_, fieldText_);
      if (headerDepth_ == 0) GroupHeader();
      return;
    }
    if (!inMessage_) return;
    if (frames_.empty()) {
      EndMessage();
      return;
    }
    Frame f = frames_.back();
    frames_.pop_back();
    if (f.kind == Frame::Group) {
      Emit(LastRowOf(f.row), [&] { body_ += static_cast<char>(cii::kGroupEnd); });
      --depth_;
    }
  }

  void Characters(std::string_view text) {
    if (itemDepth_ > 0)
      itemText_.append(text);
    else if (headerDepth_ >= 2)
      fieldText_.append(text);
  }

  // At the end of the document: the last group's trailer.
  void Finish() {
    if (groupOpen_) cii::WriteTrailerBlock(out_, messageCount_);
  }

  std::int32_t Groups() const { return groups_; }
  std::int32_t Messages() const { return messages_; }

 private:
  struct Frame {
    enum Kind { Group, Repetition, Other } kind;
    std::int32_t row = 0;          // group: its layout row (1-based)
    std::int32_t repetitions = 0;  // group: repetition elements begun
  };

  // ---- header ----

  void GroupHeader() {
    bool changed = !groupOpen_;  // the document's first header always opens a group
    for (const cii::NamedHeaderField& e : cii::kNamedHeaderFields) {
      auto it = std::find_if(fields_.begin(), fields_.end(), [&](const auto& f) { return f.first == e.element; });
      if (it == fields_.end()) continue;
      std::string text = cii::TrimBlanks(it->second);
      std::span<char> field = header_.FieldSpan(e.field);
      if (e.field.offset == cii::header::OperationMode.offset) {
        if (text == cii::TrimBlanks(cii::BytesToText(cii::SjisView(header_.Field(e.field))))) continue;
        char code = ' ';
        if (!text.empty()) code = ToSjisOrFail(text).bytes[0];
        field[0] = code;
      } else {
        if (text == cii::TrimBlanks(cii::BytesToText(cii::SjisView(header_.Field(e.field))))) continue;
        try {
          cii::TextToField(field, text);
        } catch (const std::exception& ex) {
          throw ConversionFailure(std::string("header field ") + e.element + ": " + ex.what());
        }
      }
      changed = true;
    }
    if (!changed) return;
    // A group whose messages could not be written, or whose items no layout knows, is refused
    // rather than written as a header and a trailer around nothing.
    char mode = header_.StorageMode();
    if (cii::BlockDataSize(mode) == 0) {
      throw ConversionFailure("the group header's JPC23 (storage mode) is missing or not \"S\", \"M\" or a space",
                              kXmlBadStorageMode);
    }
    std::string bpid = cii::TrimBlanks(cii::BytesToText(cii::SjisView(header_.Field(cii::header::Bpid))));
    std::string infoKind = cii::TrimBlanks(cii::BytesToText(cii::SjisView(header_.Field(cii::header::InfoKind))));
    std::optional<cii::FormatInfo> format = definitions_.Format(infoKind, bpid);
    if (!format) {
      throw ConversionFailure("no format definition for 情報区分 \"" + infoKind + "\" and BPID \"" + bpid + "\"",
                              kXmlNoFormat);
    }
    std::optional<cii::RecordLayout> layout = definitions_.Layout('E', infoKind, bpid);
    if (!layout) {
      throw ConversionFailure("no EDI layout for 情報区分 \"" + infoKind + "\" and BPID \"" + bpid + "\"",
                              kXmlNoLayout);
    }
    format_ = std::move(*format);
    SetLayout(std::move(*layout));
    UpdateModes();
    if (groupOpen_) cii::WriteTrailerBlock(out_, messageCount_);
    groupOpen_ = true;
    header_.Write(out_);
    ++groups_;
    messageCount_ = 0;
  }

  void SetLayout(cii::RecordLayout layout) {
    layout_ = std::move(layout);
    const auto count = static_cast<std::int32_t>(layout_.size());
    lastRow_.assign(layout_.size() + 1, 0);
    firstTrigger_ = count + 1;
    for (std::int32_t i = count; i >= 1; --i) {
      const cii::RecordFormatRow& row = layout_[static_cast<std::size_t>(i - 1)];
      std::int32_t last = i;
      while (last < count && layout_[static_cast<std::size_t>(last)].level > row.level) ++last;
      lastRow_[static_cast<std::size_t>(i)] = last;
      bool trigger = row.attribute == "M" ? (cii::StrictNumber(row.multiDetailNo).value_or(0) != 0) : row.itemNo >= 240;
      if (trigger) firstTrigger_ = i;
    }
  }

  std::int32_t LastRowOf(std::int32_t row) const {
    return row >= 1 && static_cast<std::size_t>(row) < lastRow_.size() ? lastRow_[static_cast<std::size_t>(row)] : row;
  }

  // ---- message ----

  void BeginMessage() {
    inMessage_ = true;
    body_.clear();
    extended_ = false;
    walked_ = 0;
    depth_ = 0;
    searchPosition_.assign(1, 0);
    frames_.clear();
  }

  void EndMessage() {
    inMessage_ = false;
    if (!groupOpen_) return;  // a message outside a message group has nowhere to go
    Emit(static_cast<std::int32_t>(layout_.size()), [] {});
    ++messageCount_;
    if (cii::WriteMessage(out_, messageCount_, body_, header_.StorageMode())) ++messages_;
  }

  // Appends bytes the encoder writes after its walk of the layout has reached row `reached`: the
  // extended-tag switch comes first when the walk has passed a row that turns it on, exactly
  // where the encoder puts it.
  template <typename Append>
  void Emit(std::int32_t reached, Append append) {
    walked_ = std::max(walked_, reached);
    if (!extended_ && firstTrigger_ <= walked_) {
      body_ += static_cast<char>(cii::kExtendedSwitch);
      extended_ = true;
    }
    append();
  }

  const cii::RecordFormatRow* Row(std::int32_t position) const {
    return &layout_[static_cast<std::size_t>(position - 1)];
  }

  void Item() {
    std::optional<std::int32_t> number =
        itemPlain_ ? std::optional<std::int32_t>(itemNumber_) : NameNumber(std::string_view(itemName_).substr(2));
    if (!number) return;  // no row can carry that tag: the element is dropped
    std::int32_t itemNo = *number;
    std::int32_t position = searchPosition_[static_cast<std::size_t>(depth_)];
    if (cii::FindItemByTag(layout_, position, itemNo, depth_)) {
      searchPosition_[static_cast<std::size_t>(depth_)] = position;
    } else {
      auto it = std::find_if(layout_.begin(), layout_.end(),
                             [&](const cii::RecordFormatRow& r) { return r.attribute != "M" && r.itemNo == itemNo; });
      if (it == layout_.end()) return;  // no row: the element is dropped, as the reader drops it
      position = static_cast<std::int32_t>(it - layout_.begin()) + 1;
    }
    const cii::RecordFormatRow& row = *Row(position);
    std::string_view value = Value(row, Trimmed(itemText_));
    if (value.empty()) {
      walked_ = std::max(walked_, position);
      return;
    }
    Emit(position, [&] {
      try {
        if (!cii::AppendElement(body_, row.itemNo, extended_, value)) {
          throw ConversionFailure("the item number " + std::to_string(row.itemNo) + " cannot be encoded");
        }
      } catch (const cii::FormatError& e) {
        throw ConversionFailure(e.what());
      }
    });
  }

  // The text without the blanks around it (cii::TrimBlanks), as a view: of the text itself when
  // it has none there, which is the rule.
  std::string_view Trimmed(const std::string& text) {
    if (text.empty()) return text;
    auto first = static_cast<unsigned char>(text.front()), last = static_cast<unsigned char>(text.back());
    // Only a blank or an ideographic blank (E3 80 80) can be cut.
    if (first != ' ' && first != 0xE3 && last != ' ' && last != 0x80) return text;
    trimmed_ = cii::TrimBlanks(text);
    return trimmed_;
  }

  // The modes of the group's conversions, made once per group header.
  void UpdateModes() {
    std::string code8 = std::to_string(header_.Code8());
    singleMode_ = xmlCharset_ + code8;
    dateMode_ = format_.singleByteSet + code8;
    doubleMode_ = xmlCharset_ + static_cast<char>(header_.Code16());
  }

  // The value's CII bytes by the row's attribute, in value_ (or empty).
  std::string_view Value(const cii::RecordFormatRow& row, std::string_view text) {
    const std::string& a = row.attribute;
    switch (a.size() == 1 ? a[0] : '\0') {
      case 'B': value_ = HexPairs(text); return value_;
      case '9':
      case 'N': {
        if (IsPlainDigits(text)) {
          // Its value's decimal text is the digits without leading zeros; none left: zero.
          std::size_t first = text.find_first_not_of('0');
          if (first == std::string_view::npos) return {};
          return SingleByte(text.substr(first), singleMode_);
        }
        double v = cii::NumericValue(text);
        if (v == 0) return {};
        value_ = cii::NumberText(v);
        return SingleByte(value_, singleMode_);
      }
      case 'X': return SingleByte(text, singleMode_);
      case 'K': {
        if (std::string_view bytes = Sjis(text); bytes.data() != value_.data()) value_.assign(bytes);
        char from = doubleMode_[0], to = doubleMode_.size() > 1 ? doubleMode_[1] : '\0';
        // From and to Shift-JIS the conversion keeps whole pairs as they are.
        if (from != 'S' && from != 'U' && to != 'S' && to != 'U' && value_.size() % 2 == 0) return value_;
        try {
          value_ = cii::ConvertDoubleByte(cii::SjisView(value_), doubleMode_).bytes;
        } catch (const cii::TextError& e) {
          throw ConversionFailure(e.what());
        }
        return value_;
      }
      case 'Y': {
        if (text.size() <= 8 && IsPlainDigits(text)) return PlainDate(row, text);
        std::string date(text);
        std::size_t chars = Utf8CharacterCount(date);
        if (chars < 6) date.insert(0, 6 - chars, '0');
        date = cii::PrefixCentury(date);
        date = std::string(Utf8Suffix(date, static_cast<std::size_t>(std::max(row.length, 0))));
        double v = cii::NumericValue(date);
        std::string digits = cii::NumberText(v);
        if (v == 0 || digits == "20000000") return {};
        value_ = std::move(digits);
        return SingleByte(value_, dateMode_);
      }
      default: return Sjis(text);
    }
  }

  // The date rule below on a text of one to eight digits, without its strings: six digits (fewer
  // padded with zeros) get their century, the last E.length digits are read as a number and
  // written back (leading zeros dropped; none left, or 20000000: no element).
  std::string_view PlainDate(const cii::RecordFormatRow& row, std::string_view text) {
    char date[8];
    std::size_t size = 8;
    if (text.size() <= 6) {
      std::memset(date + 2, '0', 6 - text.size());
      std::memcpy(date + 8 - text.size(), text.data(), text.size());
      bool twenties = (date[2] - '0') * 10 + (date[3] - '0') <= 50;
      date[0] = twenties ? '2' : '1';
      date[1] = twenties ? '0' : '9';
    } else {
      size = text.size();
      std::memcpy(date, text.data(), size);
    }
    std::size_t keep = std::min(size, static_cast<std::size_t>(std::max(row.length, 0)));
    std::string_view digits(date + size - keep, keep);
    while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
    if (digits.empty() || digits == "20000000") return {};
    value_.assign(digits);
    return SingleByte(value_, dateMode_);
  }

  // The text's Shift-JIS bytes: ASCII text as it is (its own Shift-JIS form), other text in
  // value_, through the code page 932 table or, where the table does not hold it all, the
  // converter.
  std::string_view Sjis(std::string_view text) {
    const cii::Cp932Table& table = cii::Cp932Table::Get();
    if (table.AsciiIsAscii() && IsAscii(text)) return text;
    if (text.data() == value_.data()) {
      sjisText_.assign(text);  // what value_ held, before value_ is made anew
      text = sjisText_;
    }
    value_.clear();
    if (!table.AppendSjis(value_, text)) value_ = ToSjisOrFail(text).bytes;
    return value_;
  }

  // Up to fifteen digits and nothing else: a number that a double holds exactly.
  static bool IsPlainDigits(std::string_view text) {
    if (text.empty() || text.size() > 15) return false;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  }

  static bool IsAscii(std::string_view text) {
    std::size_t i = 0;
    for (std::uint64_t w; i + 8 <= text.size(); i += 8) {
      std::memcpy(&w, text.data() + i, 8);
      if (w & 0x8080808080808080ull) return false;
    }
    for (; i < text.size(); ++i) {
      if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
  }

  // The single-byte conversion of the text's Shift-JIS bytes; every mode but "MS" keeps them.
  std::string_view SingleByte(std::string_view text, const std::string& mode) {
    std::string_view bytes = Sjis(text);
    if (mode.size() == 2 && mode[0] == 'M' && mode[1] == 'S') {
      value_ = cii::DecodeSingleByte(cii::SjisView(bytes), mode).bytes;
      return value_;
    }
    return bytes;
  }

  static SjisBytes ToSjisOrFail(std::string_view text) {
    try {
      return ToSjis(text);
    } catch (const EncodingError&) {
      throw ConversionFailure("\"" + std::string(text) + "\" has no Shift-JIS form");
    }
  }

  void BeginGroup(std::string_view name) {
    double number = cii::NumericValue(name.substr(3));
    std::int32_t position = searchPosition_[static_cast<std::size_t>(depth_)];
    bool found = false;
    try {
      std::optional<std::int32_t> groupNumber = NameNumber(name.substr(3));
      if (!groupNumber) throw ConversionFailure("no group row for " + std::string(name));
      found = cii::FindGroup(layout_, position, depth_, true, *groupNumber);
    } catch (const cii::CiiReadError& e) {
      throw ConversionFailure(e.what());
    }
    if (!found) {
      auto it = std::find_if(layout_.begin(), layout_.end(), [&](const cii::RecordFormatRow& r) {
        return r.attribute == "M" && cii::StrictNumber(r.multiDetailNo) == number;
      });
      if (it == layout_.end()) {
        throw ConversionFailure("no group row for " + std::string(name));
      }
      position = static_cast<std::int32_t>(it - layout_.begin()) + 1;
    } else {
      searchPosition_[static_cast<std::size_t>(depth_)] = position;
    }
    const cii::RecordFormatRow& row = *Row(position);
    Emit(position, [&] {
      try {
        if (!cii::AppendGroupStart(body_, row.multiDetailNo, extended_)) {
          throw ConversionFailure("the multi-detail number \"" + row.multiDetailNo + "\" cannot be encoded");
        }
      } catch (const cii::FormatError& e) {
        throw ConversionFailure(e.what());
      }
    });
    frames_.push_back({Frame::Group, position, 0});
    ++depth_;
    if (searchPosition_.size() <= static_cast<std::size_t>(depth_)) searchPosition_.push_back(0);
    searchPosition_[static_cast<std::size_t>(depth_)] = position + 1;
  }

  void BeginRepetition() {
    if (!frames_.empty() && frames_.back().kind == Frame::Group) {
      Frame& group = frames_.back();
      if (group.repetitions++ > 0) {
        Emit(LastRowOf(group.row), [&] { body_ += static_cast<char>(cii::kRepetitionSeparator); });
      }
      searchPosition_[static_cast<std::size_t>(depth_)] = group.row + 1;
    }
    frames_.push_back({Frame::Repetition});
  }

  cii::DefinitionSource& definitions_;
  std::ostream& out_;
  cii::MessageGroupHeader header_;
  cii::FormatInfo format_;
  cii::RecordLayout layout_;
  std::vector<std::int32_t> lastRow_;
  std::int32_t firstTrigger_ = INT32_MAX;
  // The parsed text is Unicode whatever the document's encoding: its Shift-JIS view ("M").
  std::string xmlCharset_ = "M";
  std::string singleMode_, dateMode_, doubleMode_;  // by XML文字コード, the format and the header
  std::string value_, trimmed_, sjisText_;
  bool groupOpen_ = false;
  std::int32_t messageCount_ = 0;
  std::int32_t groups_ = 0;
  std::int32_t messages_ = 0;

  int headerDepth_ = 0;  // 1 inside JPMGH, 2 inside one of its fields, more below that
  std::string fieldName_, fieldText_;
  std::vector<std::pair<std::string, std::string>> fields_;

  bool inMessage_ = false;
  std::string body_;
  bool extended_ = false;
  std::int32_t walked_ = 0;
  std::int32_t depth_ = 0;
  std::vector<std::int32_t> searchPosition_;
  std::vector<Frame> frames_;
  int itemDepth_ = 0;
  std::string itemName_, itemText_;
  bool itemPlain_ = false;  // the item's name is "JP" and plain digits: itemNumber_
  std::int32_t itemNumber_ = 0;
};

// ---- The parser ---------------------------------------------------------------------------------

struct ParseState {
  Converter* converter = nullptr;
  xmlParserCtxtPtr ctxt = nullptr;
  std::optional<ResultCode> code;
  std::string text;
  std::string libraryError;  // the first error the library reported outside the parser context

  void Fail(ResultCode c, std::string t) {
    if (code) return;
    code = c;
    text = std::move(t);
    if (ctxt) xmlStopParser(ctxt);
  }
};

ParseState* StateOf(void* ctx) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  return static_cast<ParseState*>(ctxt->_private);
}

template <typename F>
void Guarded(void* ctx, F f) {
  ParseState* s = StateOf(ctx);
  if (s->code) return;
  try {
    f(*s->converter);
  } catch (const ConversionFailure& e) {
    s->Fail(e.code(), e.what());
  } catch (const std::exception& e) {
    s->Fail(kXmlNotConvertible, e.what());
  }
}

void OnStart(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*, int, const xmlChar**, int, int,
             const xmlChar**) {
  Guarded(ctx, [&](Converter& c) {
    // An XML name holds no blanks: there are none to trim. Names are short; counting them here
    // is cheaper than a call.
    auto* local = reinterpret_cast<const char*>(localname);
    std::size_t n = 0;
    while (local[n] != '\0') ++n;
    if (!prefix) return c.StartElement(std::string_view(local, n));
    c.StartElement(std::string(reinterpret_cast<const char*>(prefix)) + ":" + std::string(local, n));
  });
}

void OnEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Guarded(ctx, [&](Converter& c) { c.EndElement(); });
}

void OnCharacters(void* ctx, const xmlChar* ch, int len) {
  Guarded(ctx, [&](Converter& c) {
    c.Characters(std::string_view(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len)));
  });
}

void OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  StateOf(ctx)->Fail(kXmlUnreadable, "the document has a DOCTYPE; it is not read");
}

void OnEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  StateOf(ctx)->Fail(kXmlUnreadable, "the document declares entities; it is not read");
}

xmlEntityPtr OnGetEntity(void*, const xmlChar*) { return nullptr; }

void OnError(void*, xmlErrorPtr) {}

// The library's own messages (encoding errors among them) come here instead of standard error:
// they are kept for the result's text, and an error makes the document unreadable.
void OnLibraryError(void* ctx, xmlErrorPtr error) {
  auto* s = static_cast<ParseState*>(ctx);
  if (!error || error->level < XML_ERR_ERROR || !s->libraryError.empty()) return;
  s->libraryError = error->message ? error->message : "error";
  if (s->libraryError.empty()) s->libraryError = "error";
}

void OnLibraryMessage(void* ctx, const char* format, ...) {
  auto* s = static_cast<ParseState*>(ctx);
  if (!s->libraryError.empty()) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  s->libraryError = text[0] ? text : "error";
}

// Routes the library's messages of this thread to the state while it lives.
class LibraryMessages {
 public:
  explicit LibraryMessages(ParseState& state)
      : generic_(xmlGenericError),
        genericContext_(xmlGenericErrorContext),
        structured_(xmlStructuredError),
        structuredContext_(xmlStructuredErrorContext) {
    xmlSetGenericErrorFunc(&state, OnLibraryMessage);
    xmlSetStructuredErrorFunc(&state, OnLibraryError);
  }
  ~LibraryMessages() {
    xmlSetGenericErrorFunc(genericContext_, generic_);
    xmlSetStructuredErrorFunc(structuredContext_, structured_);
  }
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

 private:
  xmlGenericErrorFunc generic_;
  void* genericContext_;
  xmlStructuredErrorFunc structured_;
  void* structuredContext_;
};

XmlToCiiResult Convert(cii::DefinitionSource& definitions, platform::ErrorLog* log, std::istream& xml,
                       std::ostream& out) {
  RegisterCp932Encoding();
  XmlToCiiResult result;
  Converter converter(definitions, out);
  ParseState state;
  state.converter = &converter;

  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = OnStart;
  sax.endElementNs = OnEnd;
  sax.characters = OnCharacters;
  sax.cdataBlock = OnCharacters;
  sax.internalSubset = OnDoctype;
  sax.externalSubset = OnDoctype;
  sax.entityDecl = OnEntityDecl;
  sax.getEntity = OnGetEntity;
  sax.getParameterEntity = OnGetEntity;
  sax.serror = OnError;

  LibraryMessages messages(state);
  char chunk[1 << 16];
  xml.read(chunk, 4);
  std::streamsize got = xml.gcount();
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, chunk, static_cast<int>(got), nullptr);
  if (!ctxt) {
    result.code = kXmlUnreadable;
    result.text = "no parser";
  } else {
    ctxt->_private = &state;
    state.ctxt = ctxt;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    int rc = 0;
    while (!state.code && rc == 0 && xml) {
      xml.read(chunk, sizeof chunk);
      got = xml.gcount();
      CountInputBytes(static_cast<std::uint64_t>(got > 0 ? got : 0));
      if (got <= 0) break;
      rc = xmlParseChunk(ctxt, chunk, static_cast<int>(got), 0);
    }
    if (!state.code && rc == 0) rc = xmlParseChunk(ctxt, nullptr, 0, 1);
    // A chunk the parser refused (bytes that are not of the declared encoding stop it without
    // clearing its well-formed flag) is as unreadable as a document that is not well-formed.
    if (!state.code && (rc != 0 || !ctxt->wellFormed || !state.libraryError.empty())) {
      const xmlError* e = xmlCtxtGetLastError(ctxt);
      std::string why = e && e->message ? e->message : state.libraryError;
      state.Fail(kXmlUnreadable,
                 std::string(ctxt->wellFormed ? "the document cannot be read" : "the document is not well-formed") +
                     (why.empty() ? "" : ": " + why));
    }
    xmlFreeParserCtxt(ctxt);
    if (!state.code) {
      try {
        converter.Finish();
      } catch (const std::exception& e) {
        state.code = kXmlNotConvertible;
        state.text = e.what();
      }
    }
    result.code = state.code;
    result.text = state.text;
    while (!result.text.empty() && (result.text.back() == '\n' || result.text.back() == ' ')) {
      result.text.pop_back();
    }
  }
  result.groups = converter.Groups();
  result.messages = converter.Messages();
  if (result.code && log) log->Write(*result.code, "");
  return result;
}

}  // namespace

XmlToCiiResult XmlToCii(cii::DefinitionSource& definitions, platform::ErrorLog& log, const std::string& xmlPath,
                        const std::string& ciiPath) {
  // Only a regular file, opened without waiting: a FIFO or a device never holds the reading.
  std::optional<platform::InputFile> xml;
  try {
    xml.emplace(platform::OpenForReading(xmlPath, platform::Links::kFollow));
  } catch (const platform::FileError& e) {
    log.Write(kXmlUnreadable, "");
    return {kXmlUnreadable, e.NotRegular() ? e.what() : "cannot open " + xmlPath, 0, 0};
  }
  // Only a regular file (or nothing) can be appended to and given back its former bytes: a pipe
  // would wait for a reader, a device cannot be cut back. The operator names the file: a link
  // to a regular file is written through.
  std::optional<platform::OutputFile> opened;
  std::uint64_t before = 0;
  try {
    platform::FileHandle target = platform::OpenForAppending(ciiPath, 0666, platform::Links::kFollow);
    before = platform::FileSize(target, ciiPath);
    // Messages are a block or two each: gathered into large writes.
    opened.emplace(std::move(target), 256 << 10);
  } catch (const platform::FileError& e) {
    log.Write(kXmlNotConvertible, "");
    return {kXmlNotConvertible, e.NotRegular() ? e.what() : "cannot open " + ciiPath, 0, 0};
  }
  platform::OutputFile& out = *opened;
  XmlToCiiResult result = Convert(definitions, &log, *xml, out);
  if (!out.Finish() && !result.code) {
    result.code = kXmlNotConvertible;
    result.text = "cannot write " + ciiPath;
    log.Write(kXmlNotConvertible, "");
  }
  if (result.code) {
    std::error_code ec;
    std::filesystem::resize_file(ciiPath, before, ec);  // the CII file keeps its former bytes
    result.groups = result.messages = 0;
  }
  return result;
}

XmlToCiiResult XmlToCiiBytes(cii::DefinitionSource& definitions, platform::ErrorLog* log, std::string_view xml,
                             std::string& ciiBytes) {
  std::istringstream in{std::string(xml)};
  std::ostringstream out;
  XmlToCiiResult result = Convert(definitions, log, in, out);
  if (!result.code)
    ciiBytes += out.str();
  else
    result.groups = result.messages = 0;
  return result;
}

}  // namespace edi::xml
