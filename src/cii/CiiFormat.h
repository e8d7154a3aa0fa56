#pragma once
// The CII transmission file, byte by byte: message group header and trailer blocks (251 bytes),
// messages cut into blocks by storage mode, and the element and group markers of a message body.
//
// A file is message groups one after the other: header block ("0" "C"), messages ("D", cut into
// blocks "1".."8" cycling and a last block "9"), trailer block ("0" "E").
#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cii/Definitions.h"

namespace edi::cii {

// A value that cannot be put into the format (a header field, an element length over 65535).
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Blocks ------------------------------------------------------------------------------------

inline constexpr std::size_t kBlockSize = 251;         // header, trailer, and blocks of "M"/space
inline constexpr std::size_t kLargeBlockSize = 32001;  // blocks of storage mode "S"

// Data bytes after a block indicator: 250 for "M" and space, 32000 for "S", 0 for any other
// storage mode (such messages are not written, and a reader must reject them).
std::size_t BlockDataSize(char storageMode);

// The storage mode that a master's 格納モード names, trailing blanks aside: 'M', 'S', or ' ' for a
// blank (and the empty text); nullopt for anything else, which no group may be written with.
std::optional<char> StorageModeOf(std::string_view value);

// ---- Body bytes --------------------------------------------------------------------------------

inline constexpr unsigned char kExtendedSwitch = 0xF0;
inline constexpr unsigned char kLongLength = 0xF2;
inline constexpr unsigned char kGroupStart = 0xFA;
inline constexpr unsigned char kRepetitionSeparator = 0xFB;
inline constexpr unsigned char kGroupEnd = 0xFC;
inline constexpr unsigned char kNumberedGroupStart = 0xFD;
inline constexpr unsigned char kMessageEnd = 0xFE;

inline constexpr std::int32_t kMaxNormalItemNo = 239;
// The 項目№ an EDI-layout item may have: what a two-byte tag holds (a first byte of 0xF0 or above
// is a marker; tag 0 names no item). The encoder holds its layouts to it before it writes a group;
// PutTag itself also takes the three-byte tags of 0x10000-0x7FFFF.
inline constexpr std::int32_t kFirstItemNo = 1;
inline constexpr std::int32_t kLastItemNo = 0xEFFF;
inline constexpr std::size_t kMaxShortLength = 239;
inline constexpr std::size_t kMaxElementLength = 65535;

// Appends the tag of an item: one byte (0-239) in normal mode; in extended mode two bytes
// big-endian (0-0xEFFF) or three bytes 0xF1-0xF7, bits 8-15, bits 0-7 (0x10000-0x7FFFF).
// Returns false and appends nothing for any other item number (error 6).
bool AppendTag(std::string& body, std::int32_t itemNo, bool extended);
// The same written at p, which has room for 3 bytes: returns the end of the tag, nullptr (nothing
// written) for an item number that cannot be encoded.
inline char* PutTag(char* p, std::int32_t itemNo, bool extended) {
  if (!extended) {
    if (itemNo < 0 || itemNo > kMaxNormalItemNo) return nullptr;
    *p++ = static_cast<char>(itemNo);
  } else if (itemNo >= 0 && itemNo <= 0xEFFF) {
    *p++ = static_cast<char>(itemNo >> 8);
    *p++ = static_cast<char>(itemNo & 0xFF);
  } else if (itemNo >= 0x10000 && itemNo <= 0x7FFFF) {
    *p++ = static_cast<char>(kExtendedSwitch + (itemNo >> 16));
    *p++ = static_cast<char>((itemNo >> 8) & 0xFF);
    *p++ = static_cast<char>(itemNo & 0xFF);
  } else {
    return nullptr;
  }
  return p;
}

// Appends an element length: one byte 0-239, else 0xF2 and two bytes big-endian. Throws
// FormatError above 65535.
void AppendLength(std::string& body, std::size_t length);
[[noreturn]] void ThrowElementTooLong(std::size_t length);
// The same written at p, which has room for 3 bytes: returns the end of the length.
inline char* PutLength(char* p, std::size_t length) {
  if (length <= kMaxShortLength) {
    *p++ = static_cast<char>(length);
  } else if (length <= kMaxElementLength) {
    *p++ = static_cast<char>(kLongLength);
    *p++ = static_cast<char>(length >> 8);
    *p++ = static_cast<char>(length & 0xFF);
  } else {
    ThrowElementTooLong(length);
  }
  return p;
}

// Appends tag, length and data. Returns false (nothing appended) for an item number that cannot
// be encoded (error 6); throws FormatError for data over 65535 bytes.
bool AppendElement(std::string& body, std::int32_t itemNo, bool extended, std::string_view data);

// The multi-detail number of a group row read as a number (surrounding blanks allowed); throws
// FormatError for a text that is not a number (letters, the empty text).
double MultiDetailValue(std::string_view multiDetailNo);

// Appends a group start: normal mode 0xFA; extended mode "0" or one digit "1"-"9" as 0xFA and the
// digit's character code ("5" → 0xFA 0x35), a value 10-65535 as 0xFD, high byte, low byte.
// Returns false and appends nothing for anything else in extended mode (error 5).
bool AppendGroupStart(std::string& body, std::string_view multiDetailNo, bool extended);

// The name of a data element's tag, as the XML form and the reports write it: "JP" and the tag
// with at least five digits (a negative tag: its sign and at least four digits).
std::string ElementName(std::int32_t tag);
// The same written at p, which has room for kMaxElementName bytes: returns the end of the name.
inline constexpr std::size_t kMaxElementName = 16;
inline char* PutElementName(char* p, std::int32_t tag) {
  *p++ = 'J';
  *p++ = 'P';
  if (tag >= 0 && tag <= 99999) {  // the usual five digits
    for (int k = 4; k >= 0; --k, tag /= 10) p[k] = static_cast<char>('0' + tag % 10);
    return p + 5;
  }
  std::int64_t v = tag;
  int width = 5;
  if (v < 0) {
    *p++ = '-';
    v = -v;
    width = 4;
  }
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  for (int k = n; k < width; ++k) *p++ = '0';
  while (n > 0) *p++ = digits[--n];
  return p;
}

// ---- Messages ----------------------------------------------------------------------------------

inline constexpr std::size_t kMaxShortFormBody = 32759;
// The long form counts in seven digits: bodies above this cannot be written (FormatError).
inline constexpr std::size_t kMaxBody = 9999999 - 17;

// The five-digit text of a message number or count ("00001"); a number over five digits keeps its
// first five digits (100000 → "10000").
std::string FiveDigits(std::int32_t number);
// The same written at p (five bytes).
void PutFiveDigits(char* p, std::int32_t number);
// The most messages a group can have: its trailer's count and the message numbers have five digits.
inline constexpr std::int32_t kMaxGroupMessages = 99999;

// Writes one message: "D", the five-digit number, the length (short form when the body is at most
// 32759 bytes, else 0x80 0x80 0xF7 and seven digits), the body and 0xFE, cut into blocks for the
// storage mode. Returns false and writes nothing for a storage mode other than "M", space and "S".
// Throws FormatError for a body over kMaxBody bytes.
// Stream failures are the caller's to check.
bool WriteMessage(std::ostream& out, std::int32_t number, std::string_view body, char storageMode);
// The same into a byte string (appended).
bool AppendMessage(std::string& out, std::int32_t number, std::string_view body, char storageMode);
// The same in two steps for callers that manage their own buffer: the size of the message's
// blocks (0 for a storage mode other than "M", space and "S"; FormatError for a body over
// kMaxBody bytes), then the blocks written at dst, which has room for that many bytes.
std::size_t MessageSize(std::size_t bodySize, char storageMode);
void PutMessage(char* dst, std::int32_t number, std::string_view body, char storageMode);

// A message that fits one block written around its body in place, for callers that write the
// body first: the body's bytes are at dst + kBodyInBlock; the block indicator, head, end marker
// and (but for "S") the padding are written around them. Returns the block's size; 0, with
// nothing written, when the message needs more than one block or the storage mode writes none
// (PutMessage then).
inline constexpr std::size_t kBodyInBlock = 9;  // "9", "D", five digits, two length bytes
inline std::size_t PutSingleBlock(char* dst, std::int32_t number, std::size_t bodySize, char storageMode) {
  const std::size_t total = kBodyInBlock + bodySize + 1;  // and 0xFE
  std::size_t block;
  if (storageMode == 'M' || storageMode == ' ') {
    block = kBlockSize;
  } else if (storageMode == 'S') {
    block = total;
  } else {
    return 0;
  }
  if (total > (storageMode == 'S' ? kLargeBlockSize : kBlockSize)) return 0;
  dst[0] = '9';
  dst[1] = 'D';
  PutFiveDigits(dst + 2, number);
  const std::size_t length = bodySize + 9;
  dst[7] = static_cast<char>(length >> 8);
  dst[8] = static_cast<char>(length & 0xFF);
  dst[kBodyInBlock + bodySize] = static_cast<char>(kMessageEnd);
  if (block > total) std::memset(dst + total, ' ', block - total);
  return block;
}

// ---- Header and trailer ------------------------------------------------------------------------

struct HeaderField {
  std::size_t offset;
  std::size_t size;
};

namespace header {
inline constexpr HeaderField Indicator{0, 1};
inline constexpr HeaderField RecordType{1, 1};
inline constexpr HeaderField OperationMode{2, 1};     // 運用モード
inline constexpr HeaderField SenderVan{3, 12};        // 発信VANコード
inline constexpr HeaderField SenderCenter{15, 12};    // 発信センターコード
inline constexpr HeaderField Sender{27, 12};          // 発信者コード
inline constexpr HeaderField ReceiverVan{39, 12};     // 受信VANコード
inline constexpr HeaderField ReceiverCenter{51, 12};  // 受信センターコード
inline constexpr HeaderField Receiver{63, 12};        // 受信者コード
inline constexpr HeaderField Bpid1{75, 4};            // BPID characters 1-4
inline constexpr HeaderField Bpid2{79, 2};            // BPID characters 5-6
inline constexpr HeaderField Bpid3{81, 2};            // BPID characters 7-8
inline constexpr HeaderField Bpid{75, 8};             // the three BPID fields together
inline constexpr HeaderField Blank83{83, 12};
inline constexpr HeaderField InfoKind{95, 4};  // 情報区分
inline constexpr HeaderField Blank99{99, 3};
inline constexpr HeaderField Blank102{102, 3};
inline constexpr HeaderField StorageFlag1{105, 1};  // "1" for storage modes M and S, else a blank
inline constexpr HeaderField StorageFlag2{106, 1};  // "1" for M, "0" for S, else a blank
inline constexpr HeaderField ExchangeRef{107, 10};  // 交換参照番号
inline constexpr HeaderField Created{117, 12};      // yymmddhhmmss
inline constexpr HeaderField Blank129{129, 12};
inline constexpr HeaderField SyntaxVersion{141, 6};  // シンタックスIDバージョン
inline constexpr HeaderField SyntaxE{147, 1};        // "E"
inline constexpr HeaderField StorageMode{148, 1};    // 格納モード
inline constexpr HeaderField Code8{149, 1};          // 8ビット文字コード
inline constexpr HeaderField Code16{150, 1};         // 16ビット文字コード
inline constexpr HeaderField Blank151{151, 1};
inline constexpr HeaderField Blank152{152, 5};
inline constexpr HeaderField Blank157{157, 5};
inline constexpr HeaderField ShortForm{162, 1};             // 短縮表示
inline constexpr HeaderField SenderVanAgency{163, 3};       // 発信VANコード管理機関コード
inline constexpr HeaderField SenderCenterAgency{166, 3};    // 発信センターコード管理機関コード
inline constexpr HeaderField SenderAgency{169, 3};          // 発信者コード管理機関コード
inline constexpr HeaderField ReceiverVanAgency{172, 3};     // 受信VANコード管理機関コード
inline constexpr HeaderField ReceiverCenterAgency{175, 3};  // 受信センターコード管理機関コード
inline constexpr HeaderField ReceiverAgency{178, 3};        // 受信者コード管理機関コード
inline constexpr HeaderField Blank181{181, 70};
}  // namespace header

// The header fields that the XML form carries and the dump shows, in block order: the element
// name of the XML form (JPC03 to JPC35), the name a person reads, and the field. The dump shows
// the three BPID fields as one.
struct NamedHeaderField {
  const char* element;
  const char* name;
  HeaderField field;
};
inline constexpr NamedHeaderField kNamedHeaderFields[] = {
    {"JPC03", "運用モード", header::OperationMode},
    {"JPC04", "発信VANコード", header::SenderVan},
    {"JPC05", "発信センターコード", header::SenderCenter},
    {"JPC06", "発信者コード", header::Sender},
    {"JPC07", "受信VANコード", header::ReceiverVan},
    {"JPC08", "受信センターコード", header::ReceiverCenter},
    {"JPC09", "受信者コード", header::Receiver},
    {"JPC10", "BPID", header::Bpid1},
    {"JPC11", "BPID", header::Bpid2},
    {"JPC12", "BPID", header::Bpid3},
    {"JPC14", "情報区分", header::InfoKind},
    {"JPC17", "フォーマットコード", {header::StorageFlag1.offset, 2}},
    {"JPC18", "交換参照番号", header::ExchangeRef},
    {"JPC19", "作成日時", header::Created},
    {"JPC21", "シンタックスIDバージョン", header::SyntaxVersion},
    {"JPC23", "格納モード", header::StorageMode},
    {"JPC24", "8ビット文字コード", header::Code8},
    {"JPC25", "16ビット文字コード", header::Code16},
    {"JPC29", "短縮表示", header::ShortForm},
    {"JPC30", "発信VANコード管理機関コード", header::SenderVanAgency},
    {"JPC31", "発信センターコード管理機関コード", header::SenderCenterAgency},
    {"JPC32", "発信者コード管理機関コード", header::SenderAgency},
    {"JPC33", "受信VANコード管理機関コード", header::ReceiverVanAgency},
    {"JPC34", "受信センターコード管理機関コード", header::ReceiverCenterAgency},
    {"JPC35", "受信者コード管理機関コード", header::ReceiverAgency},
};

// The 251-byte message group header block.
struct MessageGroupHeader {
  std::array<char, kBlockSize> bytes{};  // all zero until filled

  std::string_view Field(HeaderField f) const { return {bytes.data() + f.offset, f.size}; }
  std::span<char> FieldSpan(HeaderField f) { return {bytes.data() + f.offset, f.size}; }
  char StorageMode() const { return bytes[header::StorageMode.offset]; }
  unsigned char Code8() const { return static_cast<unsigned char>(bytes[header::Code8.offset]); }
  unsigned char Code16() const { return static_cast<unsigned char>(bytes[header::Code16.offset]); }

  // Sets the fixed parts: "0" "C", the blank fields, "E" at 147.
  void SetFixedFields();
  // Fills every byte from a master row (UTF-8 texts) with the creation time `created`, in the
  // order of the block: the same row and time always give the same header. Offsets 105 and 106
  // are "11" for storage mode "M", "10" for "S" and blanks otherwise. Throws FormatError for a
  // null value, an empty or double-byte 運用モード, or a double-byte character that does not fit
  // its field.
  void Fill(const MessageGroupInfo& info, const std::tm& created);

  void Write(std::ostream& out) const { out.write(bytes.data(), bytes.size()); }
  std::string_view View() const { return {bytes.data(), bytes.size()}; }
};

// The 251-byte trailer block: "0" "E", the five-digit message count, spaces.
struct MessageGroupTrailer {
  std::array<char, kBlockSize> bytes{};
  explicit MessageGroupTrailer(std::int32_t messageCount);
  void Write(std::ostream& out) const { out.write(bytes.data(), bytes.size()); }
  std::string_view View() const { return {bytes.data(), bytes.size()}; }
};

inline void WriteTrailerBlock(std::ostream& out, std::int32_t messageCount) {
  MessageGroupTrailer(messageCount).Write(out);
}

}  // namespace edi::cii
