// The code page 932 characters one by one, as the converters give them.
#include "cii/Cp932Table.h"

#include <iconv.h>
#include <cstring>

#include "base/Text.h"

namespace edi::cii {
namespace {

// One iconv conversion of a short byte string, the converter reset first; false on any error.
bool Convert(iconv_t cd, std::string_view in, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buffer[16];
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  char* outPtr = buffer;
  std::size_t outLeft = sizeof buffer;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return false;
  out.assign(buffer, sizeof buffer - outLeft);
  return true;
}

// The converters of platform/Cp932.h, called directly: many of the bytes tried are no
// character, and a failure here is an answer, not an error.
struct Converters {
  iconv_t decode = iconv_open("UTF-8", "CP932");
  iconv_t encode = iconv_open("CP932", "UTF-8");
  ~Converters() {
    if (decode != reinterpret_cast<iconv_t>(-1)) iconv_close(decode);
    if (encode != reinterpret_cast<iconv_t>(-1)) iconv_close(encode);
  }
  bool Ready() const { return decode != reinterpret_cast<iconv_t>(-1) && encode != reinterpret_cast<iconv_t>(-1); }
};

// The character of bytes that the converter reads as exactly one character, else an empty Char.
Cp932Table::Char Decode(Converters& cv, std::string_view bytes) {
  Cp932Table::Char c;
  std::string utf8;
  if (!Convert(cv.decode, bytes, utf8)) return c;
  if (utf8.empty() || utf8.size() > 3) return c;
  auto lead = static_cast<unsigned char>(utf8[0]);
  std::size_t need = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (need != utf8.size()) return c;  // more than one character, or no UTF-8 the table holds
  char32_t cp = need == 1 ? lead : need == 2 ? (lead & 0x1F) : (lead & 0x0F);
  for (std::size_t k = 1; k < need; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[k]) & 0x3F);
  c.size = static_cast<std::uint8_t>(utf8.size());
  std::memcpy(c.utf8, utf8.data(), utf8.size());
  c.codePoint = cp;
  std::string back;
  if (Convert(cv.encode, utf8, back) && !back.empty() && back.size() <= 2) {
    c.backSize = static_cast<std::uint8_t>(back.size());
    std::memcpy(c.back, back.data(), back.size());
  }
  return c;
}

}  // namespace

Cp932Table::Cp932Table() {
  Converters cv;
  if (!cv.Ready()) return;  // holds nothing: every text is left to the converters
  std::uint8_t leads = 0;
  for (int b = 0; b < 256; ++b) {
    char one = static_cast<char>(b);
    single_[b] = Decode(cv, std::string_view(&one, 1));
    if (single_[b].size != 0) continue;
    // A byte that is no character alone begins a pair when some byte after it makes one.
    std::vector<Char> block(256);
    bool any = false;
    for (int t = 0; t < 256; ++t) {
      char two[2] = {static_cast<char>(b), static_cast<char>(t)};
      block[t] = Decode(cv, std::string_view(two, 2));
      any = any || block[t].size != 0;
    }
    if (!any) continue;
    leadIndex_[b] = ++leads;
    pairs_.insert(pairs_.end(), block.begin(), block.end());
  }
  // What each character's code point converts back to, for the way from UTF-8.
  back_.resize(0x10000);
  auto note = [&](const Char& c) {
    if (c.size == 0 || c.backSize == 0 || c.codePoint >= back_.size()) return;
    Back& b = back_[c.codePoint];
    b.size = c.backSize;
    std::memcpy(b.bytes, c.back, c.backSize);
  };
  for (const Char& c : single_) note(c);
  for (const Char& c : pairs_) note(c);
  asciiHeld_ = true;
  for (int b = 0; b < 0x80; ++b) {
    const Char& c = single_[b];
    asciiHeld_ = asciiHeld_ && c.size == 1 && c.codePoint == static_cast<char32_t>(b) && c.backSize == 1 &&
                 c.back[0] == static_cast<char>(b);
  }
}

bool Cp932Table::HoldsText(std::string_view bytes) const {
  std::size_t i = 0, n = bytes.size();
  while (i < n) {
    // Eight ASCII bytes at a time: every one of them is a character of its own.
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, bytes.data() + i, 8);
      if ((w & 0x8080808080808080ull) == 0 && asciiHeld_) {
        i += 8;
        continue;
      }
    }
    std::size_t count;
    if (!At(bytes, i, count)) return false;
    i += count;
  }
  return true;
}

void Cp932Table::AppendUtf8(std::string& out, std::string_view bytes) const {
  std::size_t at = out.size();
  out.resize(at + bytes.size() * 3);  // a character gives at most three bytes
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t count;
    const Char* c = At(bytes, i, count);
    if (!c) break;  // not for bytes the table does not hold
    std::memcpy(out.data() + at, c->utf8, c->size);
    at += c->size;
    i += count;
  }
  out.resize(at);
}

bool Cp932Table::AppendSjis(std::string& out, std::string_view utf8) const {
  if (!asciiHeld_) return false;
  bool ascii = true;
  for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    out.append(utf8);
    return true;
  }
  if (!IsValidUtf8(utf8)) return false;  // the converter refuses what is not UTF-8
  std::size_t at = out.size();
  out.resize(at + utf8.size());  // a character never takes more bytes than in UTF-8
  char* p = out.data() + at;
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    std::size_t n = Utf8SequenceLength(b);
    if (n == 1) {
      *p++ = utf8[i++];
      continue;
    }
    if (n > 3) {
      out.resize(at);
      return false;
    }
    char32_t cp = n == 2 ? (b & 0x1F) : (b & 0x0F);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    const Back& back = back_[cp];
    if (back.size == 0) {
      out.resize(at);
      return false;
    }
    *p++ = back.bytes[0];
    if (back.size == 2) *p++ = back.bytes[1];
    i += n;
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
  return true;
}

}  // namespace edi::cii
