// The code page 932 characters one by one, as the converters give them.
#include "cii/Cp932Table.h"

#include <cstring>

#include "platform/Cp932.h"

namespace edi::cii {
namespace {

// The character of bytes that the converter reads as exactly one character, else an empty Char.
Cp932Table::Char Decode(const std::string& bytes) {
  Cp932Table::Char c;
  std::string utf8;
  try {
    utf8 = FromSjis(bytes);
  } catch (const EncodingError&) {
    return c;
  }
  if (utf8.empty() || utf8.size() > 3) return c;
  auto lead = static_cast<unsigned char>(utf8[0]);
  std::size_t need = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (need != utf8.size()) return c;  // more than one character, or no UTF-8 the table holds
  char32_t cp = need == 1 ? lead : need == 2 ? (lead & 0x1F) : (lead & 0x0F);
  for (std::size_t k = 1; k < need; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[k]) & 0x3F);
  c.size = static_cast<std::uint8_t>(utf8.size());
  std::memcpy(c.utf8, utf8.data(), utf8.size());
  c.codePoint = cp;
  try {
    SjisBytes back = ToSjis(utf8);
    if (!back.empty() && back.size() <= 2) {
      c.backSize = static_cast<std::uint8_t>(back.size());
      std::memcpy(c.back, back.bytes.data(), back.size());
    }
  } catch (const EncodingError&) {
  }
  return c;
}

}  // namespace

const Cp932Table& Cp932Table::Get() {
  static const Cp932Table table;
  return table;
}

Cp932Table::Cp932Table() {
  std::uint8_t leads = 0;
  for (int b = 0; b < 256; ++b) {
    single_[b] = Decode(std::string(1, static_cast<char>(b)));
    if (single_[b].size != 0) continue;
    // A byte that is no character alone begins a pair when some byte after it makes one.
    std::vector<Char> block(256);
    bool any = false;
    for (int t = 0; t < 256; ++t) {
      block[t] = Decode(std::string{static_cast<char>(b), static_cast<char>(t)});
      any = any || block[t].size != 0;
    }
    if (!any) continue;
    leadIndex_[b] = ++leads;
    pairs_.insert(pairs_.end(), block.begin(), block.end());
  }
  asciiHeld_ = true;
  for (int b = 0; b < 0x80; ++b) asciiHeld_ = asciiHeld_ && single_[b].size == 1 && single_[b].codePoint == static_cast<char32_t>(b);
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

}  // namespace edi::cii
