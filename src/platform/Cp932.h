#pragma once
// Code page 932 (the Windows Shift-JIS repertoire) to and from UTF-8, through iconv.
//
// Byte strings in code page 932 are kept in SjisBytes so that a byte count is never taken of a
// UTF-8 text by mistake. Positions and lengths inside local records and CII data are counts of
// these bytes.
#include <stdexcept>
#include <string>
#include <string_view>

namespace edi {

struct SjisBytes {
  std::string bytes;

  SjisBytes() = default;
  explicit SjisBytes(std::string b) : bytes(std::move(b)) {}
  std::size_t size() const { return bytes.size(); }
  bool empty() const { return bytes.empty(); }
  bool operator==(const SjisBytes&) const = default;
};

class EncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// UTF-8 text to code page 932 bytes. Throws EncodingError for a character outside the repertoire
// or for input that is not UTF-8.
SjisBytes ToSjis(std::string_view utf8);

// Code page 932 bytes to UTF-8 text. Throws EncodingError for bytes that are not code page 932.
std::string FromSjis(std::string_view sjis);
inline std::string FromSjis(const SjisBytes& s) { return FromSjis(s.bytes); }

// True when the byte starts a double-byte character (0x81-0x9F, 0xE0-0xFC).
constexpr bool IsSjisLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace edi
