// Trimming, UTF-8 character walks and terminal widths.
#include "base/Text.h"

namespace edi {

// Text is handled here as raw bytes, without a locale. The trims look for the first and last byte
// worth keeping. The character walks step from one character start to the next through
// CharacterEnd and accept malformed input, while IsValidUtf8 is the strict check that decodes each
// sequence. Functions that return views point into the caller's text, which must outlive them.
std::string_view TrimBlanksView(std::string_view text) {
  std::size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

std::string TrimBlanks(std::string_view text) { return std::string(TrimBlanksView(text)); }

std::string TrimBlanksAndTabs(std::string_view text) {
  std::size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return std::string(text.substr(b, text.find_last_not_of(" \t") - b + 1));
}

bool IsAllBlanks(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

namespace {

// The end of the character that begins at i: its continuation bytes are taken up to the end.
std::size_t CharacterEnd(std::string_view text, std::size_t i) {
  // The byte at i is taken whatever it is, so a stray continuation byte still moves the walk
  // forward and the callers' loops end.
  std::size_t end = i + 1;
  while (end < text.size() && IsUtf8Continuation(static_cast<unsigned char>(text[end]))) ++end;
  return end;
}

}  // namespace

std::vector<std::string_view> Utf8Characters(std::string_view text) {
  std::vector<std::string_view> chars;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = CharacterEnd(text, i);
    chars.push_back(text.substr(i, end - i));
    i = end;
  }
  return chars;
}

std::size_t Utf8CharacterCount(std::string_view text) {
  std::size_t n = 0;
  // Counts the bytes that are not continuations; this equals the size of Utf8Characters unless the
  // text opens with a continuation byte.
  for (unsigned char c : text) n += IsUtf8Continuation(c) ? 0 : 1;
  return n;
}

std::string_view Utf8Prefix(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < text.size() && chars < n; ++chars) i = CharacterEnd(text, i);
  return text.substr(0, i);
}

std::string_view Utf8Suffix(std::string_view text, std::size_t n) {
  std::size_t count = Utf8CharacterCount(text);
  std::size_t i = 0;
  // With 5 characters and n = 2, skip is 3; with n = 9 it is 0 and the whole text stays, where an
  // unsigned 5 - 9 would wrap.
  for (std::size_t skip = count > n ? count - n : 0; skip > 0 && i < text.size(); --skip) {
    i = CharacterEnd(text, i);
  }
  return text.substr(i);
}

std::string Utf8CutAndPad(std::string_view text, std::size_t n) {
  std::string out(Utf8Prefix(text, n));
  std::size_t chars = Utf8CharacterCount(out);
  if (chars < n) out.append(n - chars, ' ');
  return out;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses longer forms of smaller values, surrogates and values past U+10FFFF. E6 BC A2 gives
    // 0x6000 + 0xF00 + 0x22 = 0x6F22 and passes; ED A0 80 gives 0xD800 and does not.
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = Utf8SequenceLength(c);
    char32_t cp = c;
    // Only three-byte sequences are decoded, because the half-width katakana lie there; a sequence
    // cut short keeps its lead byte as cp and counts two columns.
    if (len == 3 && i + 2 < text.size()) {
      cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
    }
    width += (len == 1 || (cp >= 0xFF61 && cp <= 0xFF9F)) ? 1 : 2;
    i += len;
  }
  return width;
}

std::string PadToWidth(const std::string& utf8, std::size_t width) {
  std::size_t w = DisplayWidth(utf8);
  return utf8 + std::string(w < width ? width - w : 1, ' ');
}

}  // namespace edi
