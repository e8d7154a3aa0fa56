// Reading CII message groups block by block into message events for a sink.
#include "cii/CiiReader.h"

#include <algorithm>

#include "base/Text.h"
#include "platform/Cp932.h"

namespace edi::cii {
namespace {

constexpr std::int32_t kHeaderBody = 249;  // a header or trailer block after its two leading bytes

// Code page 932 bytes as UTF-8; ASCII needs no conversion.
std::string TextOf(const SjisBytes& bytes) {
  bool ascii =
      std::all_of(bytes.bytes.begin(), bytes.bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? bytes.bytes : FromSjis(bytes);
}

cii::NullMessageSink gDiscard;

}  // namespace

CiiReader::CiiReader(cii::CiiInput& input, platform::ErrorLog* log) : blocks_(input, log), log_(log) {}

BlockStart CiiReader::ReadBlockStart() {
  // These two bytes are consumed, so the read methods that follow start at the third byte of the
  // block.
  std::uint8_t b[2];
  std::int32_t count = 2;
  if (blocks_.ReadRawBytes(b, count)) return BlockStart::EndOfInput;
  if (b[0] == '0') {
    if (b[1] == 'C') return BlockStart::Header;
    if (b[1] == 'E') return BlockStart::Trailer;
    return BlockStart::Ignored;
  }
  if (b[0] >= '1' && b[0] <= '9') {
    // A message that fits one block opens with "9", a longer one with "1"; which digit it is makes
    // no difference here, and the "D" after it marks the start.
    return b[1] == 'D' ? BlockStart::MessageStart : BlockStart::Unrecognised;
  }
  return BlockStart::Unrecognised;
}

bool CiiReader::ReadHeaderBody() {
  // ReadBlockStart has already taken the first two bytes, so they are put back here to keep the
  // offsets of the header fields right.
  header_.bytes.fill(' ');
  header_.bytes[0] = '0';
  header_.bytes[1] = 'C';
  std::int32_t count = kHeaderBody;
  return !blocks_.ReadRawBytes(reinterpret_cast<std::uint8_t*>(header_.bytes.data() + 2), count);
}

bool CiiReader::ReadTrailerBody() {
  std::uint8_t body[kHeaderBody];
  std::int32_t count = kHeaderBody;
  return !blocks_.ReadRawBytes(body, count);
}

std::string CiiReader::Bpid() const {
  return edi::TrimBlanks(cii::BytesToText(cii::SjisView(header_.Field(cii::header::Bpid))));
}

std::string CiiReader::InfoKind() const {
  return edi::TrimBlanks(cii::BytesToText(cii::SjisView(header_.Field(cii::header::InfoKind))));
}

MessageHead CiiReader::ReadMessageHead(std::string& messageNumber, int& headLength) {
  std::uint8_t head[15];
  // Under format code "20" the rest of a 251-byte block is passed over, and neither messageNumber
  // nor headLength is set.
  if (header_.Field({cii::header::StorageFlag1.offset, 2}) == "20") {
    std::uint8_t skip[kHeaderBody];
    std::int32_t count = kHeaderBody;
    return blocks_.ReadRawBytes(skip, count) ? MessageHead::EndOfInput : MessageHead::Skipped;
  }
  std::int32_t count = 7;
  if (blocks_.ReadRawBytes(head, count)) return MessageHead::EndOfInput;
  messageNumber.assign(reinterpret_cast<const char*>(head), 5);
  // Bytes since the block start, indicator and "D" included: 2 + 5 + 2 = 9, or 17 with the eight
  // further bytes of the long form. ReadMessageBody subtracts this from the block size. The length
  // value itself is not decoded, as the body runs to its end marker.
  headLength = 9;
  if (head[5] == 0x80 && head[6] == 0x80) {
    count = 8;
    if (blocks_.ReadRawBytes(head + 7, count)) return MessageHead::EndOfInput;
    headLength = 17;
  }
  return MessageHead::Read;
}

void CiiReader::SetFault(ResultCode code, std::string text) {
  // The first fault stays, with the offset of the element being read when it occurred; later calls
  // change nothing.
  if (fault_) return;
  fault_ = code;
  faultText_ = std::move(text);
  faultOffset_ = elementStart_;
}

const std::string& CiiReader::MultiDetailAt(const cii::RecordLayout& layout, std::int32_t position) const {
  static const std::string kNone = "0";
  // Positions count from 1, and anything lower is taken as the first row. A row past the end, as
  // in an empty layout, gives "0".
  std::size_t row = static_cast<std::size_t>(std::max(position, 1));
  return row <= layout.size() ? layout[row - 1].multiDetailNo : kNone;
}

void CiiReader::ReadMessageBody(int headLength, const cii::RecordLayout& layout, cii::MessageSink& writer) {
  std::int32_t blockSize = 0;
  try {
    blockSize = blocks_.BlockDataSize() + 1;
  } catch (const cii::CiiReadError&) {
  }
  // In a 251-byte block a short head leaves 251 - 9 = 242 bytes and a long head 234. When the
  // block size cannot be told, the counter is left as it is.
  if (blockSize > 0) blocks_.remainingInBlock = blockSize - headLength;
  extended_ = false;
  depth_ = 0;
  cursor_.Start();
  fault_.reset();
  faultText_.clear();
  cii::MessageSink* out = &writer;

  try {
    for (;;) {
      if (stopAtFault_ && fault_) return;
      // With the block used up, the next byte is a block indicator, and the element starts one
      // byte after it.
      elementStart_ = Offset() + (blocks_.remainingInBlock <= 0 ? 1 : 0);
      std::uint8_t b = blocks_.ReadBlockByte();
      // SetFault does not change the sink, so the switch happens here, before the byte is acted
      // on. Unless stopAtFault_ is set, reading goes on, and the caller's sink gets no further
      // events, EndMessage included.
      if (fault_) out = &gDiscard;
      if (b <= 0xEF) {
        std::int32_t tag = b;
        if (extended_) tag = b * 256 + blocks_.ReadBlockByte();
        Element(tag, layout, out);
        continue;
      }
      switch (b) {
        // Stays on to the end of the message and turns one-byte tags into two-byte ones: 0x01 0x2C
        // is then tag 300.
        case 0xF0: extended_ = true; break;
        case 0xF1:
        case 0xF2:
        case 0xF3:
        case 0xF4:
        case 0xF5:
        case 0xF6:
        case 0xF7:
          if (extended_) {
            std::int32_t tag = (b - 0xF0) * 65536;
            tag += blocks_.ReadBlockByte() * 256;
            tag += blocks_.ReadBlockByte();
            Element(tag, layout, out);
          }
          break;
        case 0xF9:
          if (extended_) blocks_.ReadBlockByte();
          break;
        case cii::kGroupStart:
          if (extended_) {
            // The encoder writes a one-digit multi-detail number as its character ("5" as 0x35);
            // any other byte is taken as the number itself.
            std::uint8_t n = blocks_.ReadBlockByte();
            GroupStart(true, (n >= '0' && n <= '9') ? n - '0' : n, layout, out);
          } else {
            GroupStart(false, 0, layout, out);
          }
          break;
        case cii::kNumberedGroupStart:
          if (extended_) {
            std::uint8_t n[2];
            blocks_.ReadBlockBytes(n, 2);
            GroupStart(true, n[0] * 256 + n[1], layout, out);
          }
          break;
        case cii::kRepetitionSeparator:
          if (depth_ == 0) {
            SetFault(kXmlBadNesting, "a repetition separator outside a group at byte " + std::to_string(Offset() - 1));
            break;
          }
          // Levels past the limit are counted but raise no events, in step with GroupStart.
          if (depth_ <= kMaxGroupDepth) {
            cursor_.Repetition(depth_);
            // GroupStart looked the group up under the depth it had before raising depth_, hence
            // depth_ - 1.
            out->NextRepetition(depth_, extended_, MultiDetailAt(layout, cursor_.Position(depth_ - 1)));
          }
          break;
        case cii::kGroupEnd:
          if (depth_ == 0) {
            SetFault(kXmlBadNesting, "a group end outside a group at byte " + std::to_string(Offset() - 1));
            break;
          }
          // The outermost group ends with depth 1 although BeginGroup gave 0 for it: this call
          // comes before the count goes down, that one before it goes up.
          if (depth_ <= kMaxGroupDepth) out->EndGroup(depth_);
          --depth_;
          break;
        case cii::kMessageEnd:
          if (!SkipBlockFill()) return;
          out->EndMessage();
          return;
        default:  // 0xF8, 0xFF; 0xF1-0xF7, 0xF9, 0xFD in normal mode
          break;
      }
    }
  } catch (const cii::CiiEndOfInput&) {
    // The body ends with the input; the message gets no end.
  }
}

void CiiReader::Element(std::int32_t tag, const cii::RecordLayout& layout, cii::MessageSink*& out) {
  std::int32_t length = blocks_.ReadElementLength();
  // Read before the early returns below, so that a skipped element still moves the input on to the
  // next tag.
  cii::SjisView data(blocks_.ReadBlockView(static_cast<std::size_t>(length), data_));
  if (observer_ && !fault_) observer_->Element(depth_, tag, data, elementStart_);
  if (length == 0) {
    if (log_) log_->Write(kXmlEmptyElement, "");
    if (stopAtFault_) {
      SetFault(kXmlEmptyElement,
               "an element of length 0 or an invalid length byte at byte " + std::to_string(elementStart_));
    }
    return;
  }
  if (depth_ > kMaxGroupDepth) return;
  const cii::RecordFormatRow* found = cursor_.Element(layout, depth_, tag);
  // A tag for which the cursor finds no row is dropped without a fault.
  if (!found) return;
  const cii::RecordFormatRow& row = *found;
  if (IsTextAsItIs(data, row)) {
    out->WriteSjisElement(depth_, tag, data);
    return;
  }
  std::string text;
  try {
    text = ConvertElementValue(data, row);
  } catch (const std::exception& e) {
    SetFault(kXmlNotXmlContent, "the value of " + ElementName(tag) + " gives no text: " + e.what());
    out = &gDiscard;
    return;
  }
  out->WriteElement(depth_, tag, text);
}

bool CiiReader::IsTextAsItIs(cii::SjisView data, const cii::RecordFormatRow& row) const {
  const std::string& a = row.attribute;
  if (a.size() != 1) return false;
  switch (a[0]) {
    case '9':
    case 'X':
    case 'N': break;  // the single-byte conversion of mode "M" keeps the bytes
    case 'K': {
      // The double-byte conversion to "M" keeps the pairs of Shift-JIS bytes; JIS and UTF-16
      // input is converted.
      char from = static_cast<char>(header_.Code16());
      if (from == 'S' || from == 'U' || data.size() % 2 != 0) return false;
      break;
    }
    default: return false;
  }
  // ASCII as ASCII both ways, as the reader has always handed ASCII values on unconverted.
  const cii::Cp932Table& table = cii::Cp932Table::Get();
  return table.AsciiIsAscii() && table.HoldsText(data.bytes);
}

void CiiReader::GroupStart(bool numbered, std::int32_t number, const cii::RecordLayout& layout,
                           cii::MessageSink*& out) {
  if (depth_ >= kMaxGroupDepth) {
    SetFault(kXmlBadNesting, "groups nested deeper than " + std::to_string(kMaxGroupDepth) + " at byte " +
                                 std::to_string(elementStart_));
    out = &gDiscard;
    // Counted although no group was opened, so that its end marker brings the depth back to where
    // it was.
    ++depth_;
    return;
  }
  try {
    cursor_.FindGroup(layout, depth_, numbered, number);
  } catch (const cii::CiiReadError& e) {
    SetFault(e.Code(), e.what());
    // The group is still entered below, so that its end marker finds a matching level.
    out = &gDiscard;
  }
  out->BeginGroup(depth_, extended_, number, MultiDetailAt(layout, cursor_.Position(depth_)));
  ++depth_;
  cursor_.Enter(depth_);
}

bool CiiReader::SkipBlockFill() {
  std::int32_t remaining = blocks_.remainingInBlock;
  // After a body of 91 bytes and its end marker in a 251-byte block, 242 - 92 = 150 bytes of fill
  // remain.
  if (remaining <= 0) return true;
  bool formatCode11 = header_.Field({cii::header::StorageFlag1.offset, 2}) == "11";
  if (!formatCode11) {
    // Blocks of storage modes "M" and space are filled up with spaces whatever the format code
    // says; a fill of spaces is no block start and is dropped as well.
    char mode = blocks_.StorageMode();
    if (mode != 'M' && mode != ' ') return true;
    // Peek leaves the bytes in the input, so if they are not all spaces they can still be read as
    // the next block start.
    std::string_view next = blocks_.Input().Peek(static_cast<std::size_t>(remaining));
    if (next.size() != static_cast<std::size_t>(remaining) || next.find_first_not_of(' ') != std::string_view::npos) {
      return true;
    }
  }
  std::vector<std::uint8_t> fill(static_cast<std::size_t>(remaining));
  bool ended = blocks_.ReadRawBytes(fill.data(), remaining);
  blocks_.remainingInBlock = 0;
  return !ended;
}

void CiiReader::ResumeInGroup(const cii::MessageGroupHeader& header) {
  header_ = header;
  // The block size follows the storage mode, so it is set together with the header, before a
  // message body is read.
  blocks_.SetStorageMode(header_.StorageMode());
}

std::string CiiReader::ConvertElementValue(cii::SjisView data, const cii::RecordFormatRow& row) const {
  const std::string& a = row.attribute;
  if (a == "9" || a == "X" || a == "N" || a == "Y") {
    std::string text = TextOf(cii::DecodeSingleByte(data, "M"));
    if (a != "Y") return text;
    std::size_t chars = Utf8CharacterCount(text);
    // Zeros in front make up six characters, counted as characters and not bytes, before the
    // century is added: "1234" becomes "001234".
    if (chars < 6) text.insert(0, 6 - chars, '0');
    return cii::PrefixCentury(text);
  }
  if (a == "B") {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(data.size() * 2);
    for (char c : data.bytes) {
      auto b = static_cast<unsigned char>(c);
      text += kHex[b >> 4];
      text += kHex[b & 0x0F];
    }
    return text;
  }
  if (a == "K") {
    // The mode is two letters, from and to: a header code "S" gives "SM".
    std::string mode(1, static_cast<char>(header_.Code16()));
    mode += 'M';
    return TextOf(cii::ConvertDoubleByte(data, mode));
  }
  // Another attribute gives an empty text, which Element still hands to the sink.
  return {};
}

}  // namespace edi::cii
