// The CII syntax: tags, lengths, elements, group starts, messages in blocks, header and trailer.
#include "cii/CiiFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cii/SjisText.h"

namespace edi::cii {
namespace {

// The characters first .. first + count - 1 (1-based) of a UTF-8 text.
std::string Utf8Chars(const std::string& s, std::size_t first, std::size_t count) {
  // Both bounds start at the end of the text, so a short text gives what it has: of "ABCDE" the
  // characters 5 to 6 are "E", and 7 to 8 are empty.
  std::size_t i = 0, ch = 1, begin = s.size(), end = s.size();
  while (i <= s.size()) {
    if (ch == first) begin = i;
    if (ch == first + count) {
      end = i;
      break;
    }
    if (i == s.size()) break;
    unsigned char b = static_cast<unsigned char>(s[i]);
    i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // A character cut off by the end of the text would carry i past it; the clamp keeps the range
    // valid for substr.
    if (i > s.size()) i = s.size();
    ++ch;
  }
  if (begin >= s.size()) return {};
  return s.substr(begin, end - begin);
}

const std::string& Required(const std::optional<std::string>& value, const char* column) {
  if (!value) throw FormatError(std::string("null value in message group master column ") + column);
  return *value;
}

// The message bytes without the block indicators: head, body, end marker, as three pieces.
struct MessagePieces {
  char head[24];
  std::size_t headSize = 0;
  std::string_view body;

  std::size_t size() const { return headSize + body.size() + 1; }
  // Copies bytes [from, from + n) of the concatenation to dst.
  void CopyTo(char* dst, std::size_t from, std::size_t n) const {
    while (n > 0) {
      // One round copies from one piece, so a block that spans head and body takes several rounds.
      // Past the body the loop writes end markers, so from + n must not go beyond size().
      if (from < headSize) {
        std::size_t k = std::min(n, headSize - from);
        std::memcpy(dst, head + from, k);
        dst += k, from += k, n -= k;
      } else if (from < headSize + body.size()) {
        std::size_t off = from - headSize;
        std::size_t k = std::min(n, body.size() - off);
        std::memcpy(dst, body.data() + off, k);
        dst += k, from += k, n -= k;
      } else {
        *dst++ = static_cast<char>(kMessageEnd);
        ++from, --n;
      }
    }
  }
};

void ThrowBodyTooLong(std::size_t size) {
  throw FormatError("a message body of " + std::to_string(size) + " bytes is too long");
}

MessagePieces MakePieces(std::int32_t number, std::string_view body) {
  MessagePieces m;
  m.body = body;
  std::size_t g = body.size();
  // Checked before the head is written: a larger body would need eight digits in the long length,
  // and seven are copied.
  if (g > kMaxBody) ThrowBodyTooLong(g);
  char* p = m.head;
  *p++ = 'D';
  PutFiveDigits(p, number);
  p += 5;
  if (g <= kMaxShortFormBody) {
    // The length counts the whole message without block indicators: 6 bytes of "D" and number, 2
    // of length, the body and the end marker. A body of 100 gives 109, bytes 0x00 0x6D. The
    // largest short form is 32768, 0x80 0x00, so it cannot be mistaken for the 0x80 0x80 that
    // opens the long form.
    std::size_t len = g + 9;
    *p++ = static_cast<char>((len >> 8) & 0xFF);
    *p++ = static_cast<char>(len & 0xFF);
  } else {
    char digits[32];
    // Here the length field itself takes 10 bytes, so the count is 6 + 10 + 1 = 17 above the body:
    // a body of 40000 gives "0040017".
    std::snprintf(digits, sizeof digits, "%07zu", g + 17);
    std::memcpy(p, "\x80\x80\xF7", 3);
    std::memcpy(p + 3, digits, 7);
    p += 10;
  }
  m.headSize = static_cast<std::size_t>(p - m.head);
  return m;
}

// Head, body and end marker of a message of `bodySize` body bytes.
std::size_t MessageBytes(std::size_t bodySize) {
  // Must agree with the head that MakePieces builds, because MessageSize reserves the room that
  // PutMessage then fills.
  return 1 + 5 + (bodySize <= kMaxShortFormBody ? 2 : 10) + bodySize + 1;
}

}  // namespace

std::size_t MessageSize(std::size_t bodySize, char storageMode) {
  if (bodySize > kMaxBody) ThrowBodyTooLong(bodySize);
  std::size_t d = BlockDataSize(storageMode);
  if (d == 0) return 0;
  std::size_t total = MessageBytes(bodySize);
  // A body of 300 in mode "M" makes 309 bytes: full = 308 / 250 = 1, rest = 59, and two blocks of
  // 251 give 502. In "S" the same message is one block of 310. Subtracting 1 keeps a message of
  // exactly 250 bytes in one block.
  std::size_t full = (total - 1) / d;  // blocks before the last; the last holds 1..d bytes
  std::size_t rest = total - full * d;
  return full * (d + 1) + (storageMode == 'S' ? rest : d) + 1;
}

// The message cut into blocks of d data bytes: indicators "1".."8" cycling, the last block "9";
// the last block of "S" as long as its data, of other modes padded with spaces to the full block.
void PutMessage(char* p, std::int32_t number, std::string_view body, char storageMode) {
  MessagePieces m = MakePieces(number, body);
  // The mode must be one that BlockDataSize knows, since d divides below; AppendMessage makes sure
  // of it by asking MessageSize first. The split is the same as there, which keeps the bytes
  // written equal to the bytes reserved.
  std::size_t d = BlockDataSize(storageMode);
  std::size_t total = m.size();
  std::size_t full = (total - 1) / d;
  std::size_t rest = total - full * d;
  if (full == 0) {
    // One block, the common case: its pieces one after the other.
    *p++ = '9';
    std::memcpy(p, m.head, m.headSize);
    std::memcpy(p + m.headSize, body.data(), body.size());
    p[m.headSize + body.size()] = static_cast<char>(kMessageEnd);
    if (storageMode != 'S') std::memset(p + rest, ' ', d - rest);
    return;
  }
  int k = 1;
  for (std::size_t b = 0; b < full; ++b) {
    *p++ = static_cast<char>('0' + k);
    m.CopyTo(p, b * d, d);
    p += d;
    // "9" is kept for the last block, so the ninth block goes back to "1": ten blocks are marked 1
    // to 8, 1, 9.
    k = k == 8 ? 1 : k + 1;
  }
  *p++ = '9';
  m.CopyTo(p, full * d, rest);
  if (storageMode != 'S') std::memset(p + rest, ' ', d - rest);
}

std::size_t BlockDataSize(char storageMode) {
  if (storageMode == 'M' || storageMode == ' ') return kBlockSize - 1;
  if (storageMode == 'S') return kLargeBlockSize - 1;
  return 0;
}

std::optional<char> StorageModeOf(std::string_view value) {
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  if (value.empty()) return ' ';
  if (value == "M" || value == "S") return value[0];
  return std::nullopt;
}

bool AppendTag(std::string& body, std::int32_t itemNo, bool extended) {
  char tag[3];
  char* end = PutTag(tag, itemNo, extended);
  if (!end) return false;
  body.append(tag, static_cast<std::size_t>(end - tag));
  return true;
}

void ThrowElementTooLong(std::size_t length) {
  throw FormatError("element data of " + std::to_string(length) + " bytes exceeds 65535");
}

void AppendLength(std::string& body, std::size_t length) {
  char bytes[3];
  // 239 gives the single byte 0xEF, 240 gives 0xF2 0x00 0xF0. PutLength throws before append runs,
  // so a failure leaves the body unchanged.
  body.append(bytes, static_cast<std::size_t>(PutLength(bytes, length) - bytes));
}

bool AppendElement(std::string& body, std::int32_t itemNo, bool extended, std::string_view data) {
  if (data.size() > kMaxElementLength) ThrowElementTooLong(data.size());
  // Room for the longest tag and the longest length, three bytes each. Item 5 with "AB" becomes 05
  // 02 41 42 in normal mode and 00 05 02 41 42 in extended mode.
  char head[6];
  char* end = PutTag(head, itemNo, extended);
  if (!end) return false;
  end = PutLength(end, data.size());
  body.append(head, static_cast<std::size_t>(end - head));
  body.append(data);
  return true;
}

double MultiDetailValue(std::string_view multiDetailNo) {
  std::optional<double> v = StrictNumber(multiDetailNo);
  if (!v) throw FormatError("multi-detail number '" + std::string(multiDetailNo) + "' is not a number");
  return *v;
}

bool AppendGroupStart(std::string& body, std::string_view multiDetailNo, bool extended) {
  if (!extended) {
    body += static_cast<char>(kGroupStart);
    return true;
  }
  if (multiDetailNo.size() == 1 && multiDetailNo[0] >= '0' && multiDetailNo[0] <= '9') {
    body += static_cast<char>(kGroupStart);
    body += multiDetailNo[0];
    return true;
  }
  std::optional<double> v = StrictNumber(multiDetailNo);
  // The whole-number and range tests come before the cast, which would be undefined for a value
  // that unsigned cannot hold. "05" fails here too, as the one-digit form above takes a single
  // character. 300 passes and becomes 0xFD 0x01 0x2C.
  if (!v || *v != std::floor(*v) || *v < 10 || *v > 65535) return false;
  auto n = static_cast<unsigned>(*v);
  body += static_cast<char>(kNumberedGroupStart);
  body += static_cast<char>(n >> 8);
  body += static_cast<char>(n & 0xFF);
  return true;
}

std::string ElementName(std::int32_t tag) {
  char name[kMaxElementName];
  return std::string(name, PutElementName(name, tag));
}

void PutFiveDigits(char* p, std::int32_t number) {
  // The first five characters of the number at least five wide, zeros after the sign ("%05d").
  if (number >= 0 && number <= 99999) {
    auto n = static_cast<unsigned>(number);
    for (int i = 4; i >= 0; --i, n /= 10) p[i] = static_cast<char>('0' + n % 10);
    return;
  }
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  auto n = static_cast<std::size_t>(end - digits);
  // Five or more characters keep the first five, sign included: 123456 gives "12345" and -12345
  // gives "-1234".
  if (n >= 5) {
    std::memcpy(p, digits, 5);
    return;
  }
  // A negative number of fewer than four digits: the sign, zeros, the digits.
  std::size_t sign = number < 0 ? 1 : 0;
  std::memcpy(p, digits, sign);
  // For -7, n is 2 and sign is 1: the sign, 5 - 2 = 3 zeros, then the digit, giving "-0007".
  std::memset(p + sign, '0', 5 - n);
  std::memcpy(p + sign + 5 - n, digits + sign, n - sign);
}

std::string FiveDigits(std::int32_t number) {
  std::string d(5, '0');
  PutFiveDigits(d.data(), number);
  return d;
}

bool WriteMessage(std::ostream& out, std::int32_t number, std::string_view body, char storageMode) {
  thread_local std::string bytes;  // reused: one allocation for all messages
  bytes.clear();
  if (!AppendMessage(bytes, number, body, storageMode)) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return true;
}

bool AppendMessage(std::string& out, std::int32_t number, std::string_view body, char storageMode) {
  // The size comes first, so that false or an exception leaves out unchanged.
  std::size_t n = MessageSize(body.size(), storageMode);
  if (n == 0) return false;
  std::size_t at = out.size();
  // Growing may move the buffer, so body must not be a view into out.
  out.resize(at + n);
  PutMessage(out.data() + at, number, body, storageMode);
  return true;
}

void MessageGroupHeader::SetFixedFields() {
  bytes[0] = '0';
  bytes[1] = 'C';
  for (HeaderField f : {header::Blank83, header::Blank99, header::Blank102, header::Blank129, header::Blank151,
                        header::Blank152, header::Blank157, header::Blank181}) {
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(f.offset), f.size, ' ');
  }
  bytes[header::SyntaxE.offset] = 'E';
}

void MessageGroupHeader::Fill(const MessageGroupInfo& info, const std::tm& created) {
  auto put = [&](HeaderField f, const std::optional<std::string>& value, const char* column) {
    try {
      TextToField(FieldSpan(f), std::string_view(Required(value, column)));
    } catch (const TextError&) {
      throw FormatError(std::string("a double-byte character does not fit header field ") + column);
    } catch (const EncodingError&) {
      throw FormatError(std::string("no Shift-JIS form for the text of header field ") + column);
    }
  };
  SetFixedFields();

  const std::string& mode = Required(info.operationMode, "運用モード");
  // One byte is taken from the converted text and the rest is dropped, hence the test below that
  // it is not the first half of a pair.
  SjisBytes modeBytes = ToSjis(mode);
  if (modeBytes.empty()) throw FormatError("運用モード is empty");
  if (IsSjisLeadByte(static_cast<unsigned char>(modeBytes.bytes[0])))
    throw FormatError("運用モード begins with a double-byte character");
  bytes[header::OperationMode.offset] = modeBytes.bytes[0];

  put(header::SenderVan, info.senderVan, "発信VANコード");
  put(header::SenderCenter, info.senderCenter, "発信センターコード");
  put(header::Sender, info.sender, "発信者コード");
  put(header::ReceiverVan, info.receiverVan, "受信VANコード");
  put(header::ReceiverCenter, info.receiverCenter, "受信センターコード");
  put(header::Receiver, info.receiver, "受信者コード");
  // Cut by characters, not bytes: "ABCD1234" gives "ABCD", "12" and "34". A shorter text leaves
  // the later fields with an empty text, and characters after the eighth are dropped.
  const std::string& bpid = Required(info.bpid, "BPID");
  put(header::Bpid1, Utf8Chars(bpid, 1, 4), "BPID");
  put(header::Bpid2, Utf8Chars(bpid, 5, 2), "BPID");
  put(header::Bpid3, Utf8Chars(bpid, 7, 2), "BPID");
  put(header::InfoKind, info.infoKind, "情報区分");

  // A mode that StorageModeOf refuses is nullopt, which equals neither letter, so both flags
  // become blanks.
  std::optional<char> storage = StorageModeOf(Required(info.storageMode, "格納モード"));
  bytes[header::StorageFlag1.offset] = storage == 'M' || storage == 'S' ? '1' : ' ';
  bytes[header::StorageFlag2.offset] = storage == 'M' ? '1' : storage == 'S' ? '0' : ' ';
  put(header::ExchangeRef, info.exchangeRef, "交換参照番号");
  char stamp[32];
  // Twelve characters, two for each part, as long as the Created field. The parts of created are
  // used as given, with no time zone conversion.
  std::strftime(stamp, sizeof stamp, "%y%m%d%H%M%S", &created);
  TextToField(FieldSpan(header::Created), SjisView(std::string_view(stamp)));
  put(header::SyntaxVersion, info.syntaxVersion, "シンタックスIDバージョン");
  put(header::StorageMode, info.storageMode, "格納モード");
  put(header::Code8, info.code8, "8ビット文字コード");
  put(header::Code16, info.code16, "16ビット文字コード");
  put(header::ShortForm, info.shortForm, "短縮表示");
  put(header::SenderVanAgency, info.senderVanAgency, "発信VANコード管理機関コード");
  put(header::SenderCenterAgency, info.senderCenterAgency, "発信センターコード管理機関コード");
  put(header::SenderAgency, info.senderAgency, "発信者コード管理機関コード");
  put(header::ReceiverVanAgency, info.receiverVanAgency, "受信VANコード管理機関コード");
  put(header::ReceiverCenterAgency, info.receiverCenterAgency, "受信センターコード管理機関コード");
  put(header::ReceiverAgency, info.receiverAgency, "受信者コード管理機関コード");
}

MessageGroupTrailer::MessageGroupTrailer(std::int32_t messageCount) {
  // The fill comes first, as it would wipe the marks and the count. A count of 12 begins the block
  // with "0E00012".
  bytes.fill(' ');
  bytes[0] = '0';
  bytes[1] = 'E';
  PutFiveDigits(bytes.data() + 2, messageCount);
}

}  // namespace edi::cii
