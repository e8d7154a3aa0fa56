// Byte-oriented Shift-JIS text routines: lengths, cuts, conversions, full width, numbers.
#include "cii/SjisText.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "cii/FullWidthTable.h"

namespace edi::cii {
namespace {

constexpr unsigned char kIdeographicBlank1 = 0x81;
constexpr unsigned char kIdeographicBlank2 = 0x40;

unsigned char U(char c) { return static_cast<unsigned char>(c); }

bool IsHalfwidthKatakana(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }

// Length of the character starting at i: 2 for a lead byte followed by another byte, else 1.
std::size_t CharLength(std::string_view s, std::size_t i) {
  // A lead byte that ends the text counts as one byte, so callers never step past the end.
  return (IsSjisLeadByte(U(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

// The largest character boundary at or below n.
std::size_t BoundaryAtOrBelow(std::string_view s, std::size_t n) {
  // A byte alone does not tell whether it is a trail byte, so boundaries are found by walking from
  // the front. For 82 A0 61, n = 1 gives 0, n = 2 gives 2.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = CharLength(s, i);
    if (i + len > n) break;
    i += len;
  }
  return i;
}

// The smallest character boundary at or above n.
std::size_t BoundaryAtOrAbove(std::string_view s, std::size_t n) {
  // For 82 A0 61, n = 1 gives 2: the walk steps over the whole pair. An n beyond the text gives
  // its size.
  std::size_t i = 0;
  while (i < s.size() && i < n) i += CharLength(s, i);
  return i;
}

// ---- Full-width form ----------------------------------------------------------------------------

icu::Transliterator& HalfToFull() {
  // Each thread keeps its own instance, so no lock is needed. If creation fails, t stays empty and
  // the next call tries again.
  thread_local std::unique_ptr<icu::Transliterator> t;
  if (!t) {
    UErrorCode status = U_ZERO_ERROR;
    t.reset(icu::Transliterator::createInstance("Halfwidth-Fullwidth", UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !t) throw std::runtime_error("Halfwidth-Fullwidth transliteration unavailable");
  }
  return *t;
}

std::string TransliterateUtf8(std::string_view utf8) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), utf8.size()));
  HalfToFull().transliterate(u);
  // The combining sound marks that a lone ﾞ or ﾟ becomes have no code page 932 form; the
  // spacing marks ゛ and ゜ are their full-width counterparts there.
  u.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x3099)), icu::UnicodeString(static_cast<UChar>(0x309B)));
  u.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x309A)), icu::UnicodeString(static_cast<UChar>(0x309C)));
  std::string out;
  u.toUTF8String(out);
  return out;
}

// ---- UTF-16LE ------------------------------------------------------------------------------------

std::string Utf8ToUtf16Le(std::string_view utf8) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), utf8.size()));
  std::string out;
  out.reserve(static_cast<std::size_t>(u.length()) * 2);
  // The loop goes over code units, not characters: a surrogate pair simply comes out as two units,
  // each low byte first.
  for (int32_t i = 0; i < u.length(); ++i) {
    std::uint16_t unit = u.charAt(i);
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  if (bytes.size() % 2 != 0) throw TextError("odd number of bytes where UTF-16 code units are read");
  icu::UnicodeString u;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    // The low byte comes first: 42 30 is read as U+3042.
    u.append(static_cast<char16_t>(U(bytes[i]) | (U(bytes[i + 1]) << 8)));
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

void AppendSjisToJisPair(std::string& out, unsigned s1, unsigned s2) {
  // Each lead byte covers two JIS rows; this gives the odd one. Lead bytes skip A0 to DF, hence
  // the second offset from 160 on. For 82 A0: (130 - 113) * 2 + 1 = 35.
  unsigned j1 = ((s1 < 160 ? s1 - 113 : s1 - 177) * 2 + 1) & 0xFF;
  // No trail byte is 7F; moving the higher ones down by one closes that gap.
  if (s2 > 127) s2 -= 1;
  unsigned j2;
  // Trail bytes above 157 belong to the even row, one higher. For 82 A0, s2 is now 159, so j2 = 34
  // and j1 = 36, which gives the JIS pair 24 22.
  if (s2 > 157) {
    j2 = s2 - 125;
    j1 += 1;
  } else {
    j2 = s2 - 31;
  }
  out += static_cast<char>(j1 & 0xFF);
  out += static_cast<char>(j2 & 0xFF);
}

}  // namespace

// ---- Counting and cutting -------------------------------------------------------------------

std::int32_t SjisByteLength(std::string_view utf8) { return static_cast<std::int32_t>(ToSjis(utf8).size()); }

// Cuts at the plain byte count and may leave half of a double-byte character at the end;
// SjisLeftWhole drops such a character instead.
SjisView SjisLeft(SjisView bytes, std::size_t n) { return SjisView(bytes.bytes.substr(0, n)); }

SjisView SjisLeftWhole(SjisView bytes, std::size_t n) {
  return SjisView(bytes.bytes.substr(0, BoundaryAtOrBelow(bytes.bytes, n)));
}

std::string SjisLeft(std::string_view utf8, std::size_t n) {
  // n counts Shift-JIS bytes, not UTF-8 bytes. A pair that n would split is left out, so that
  // FromSjis gets whole characters.
  SjisBytes s = ToSjis(utf8);
  return FromSjis(std::string_view(s.bytes).substr(0, BoundaryAtOrBelow(s.bytes, n)));
}

SjisView SjisMid(SjisView bytes, std::int64_t start, std::optional<std::size_t> n) {
  if (start < 1) throw TextError("a cut starts below byte 1");
  auto from = static_cast<std::size_t>(start - 1);
  if (from >= bytes.size()) return SjisView();
  // The cut goes by bytes, whatever characters it splits. substr stops at the end of the text, so
  // n may be larger than what is left.
  return SjisView(bytes.bytes.substr(from, n ? *n : std::string_view::npos));
}

std::string SjisMid(std::string_view utf8, std::int64_t start, std::optional<std::size_t> n) {
  if (start < 1) throw TextError("a cut starts below byte 1");
  SjisBytes s = ToSjis(utf8);
  auto from = static_cast<std::size_t>(start - 1);
  if (from >= s.size()) return {};
  std::size_t to = n ? std::min(s.size(), from + *n) : s.size();
  // The start moves up and the end moves down to a character boundary, so only characters wholly
  // inside the cut remain. With two double-byte characters, start 2 and n 2 cover bytes 1 to 3;
  // both boundaries become 2 and the result is empty.
  std::size_t b = BoundaryAtOrAbove(s.bytes, from);
  std::size_t e = BoundaryAtOrBelow(s.bytes, to);
  if (e <= b) return {};
  return FromSjis(std::string_view(s.bytes).substr(b, e - b));
}

SjisView TrimBlanks(SjisView view) {
  std::string_view s = view.bytes;
  // Neither end can begin a blank: nothing to take.
  if (!s.empty() && s.front() != ' ' && U(s.front()) != kIdeographicBlank1 && s.back() != ' ' &&
      U(s.back()) != kIdeographicBlank2)
    return view;
  // Half-width blanks can be taken from the back directly (no trail byte is 0x20); only an
  // ideographic blank at either end needs the walk over the characters.
  std::size_t end = s.size();
  // The bytes are copied into w because the address may not be aligned. All eight bytes of the
  // pattern are equal, so byte order does not matter.
  for (std::uint64_t w; end >= 8; end -= 8) {  // eight blanks at a time first
    std::memcpy(&w, s.data() + end - 8, 8);
    if (w != 0x2020202020202020ull) break;
  }
  while (end > 0 && s[end - 1] == ' ') --end;
  // Past this point the text holds something other than a half-width blank, which is what stops
  // the next loop without a bounds check.
  if (end == 0) return SjisView();
  std::size_t first = 0;
  while (s[first] == ' ') ++first;
  std::size_t last = end - 1;
  // This is only a hint: in 82 81 40 the 81 is a trail byte and the 40 a plain '@'. The walk over
  // the characters below decides.
  bool ideographicEnd = last >= 1 && U(s[last]) == kIdeographicBlank2 && U(s[last - 1]) == kIdeographicBlank1;
  bool ideographicStart =
      first + 1 < s.size() && U(s[first]) == kIdeographicBlank1 && U(s[first + 1]) == kIdeographicBlank2;
  if (!ideographicEnd && !ideographicStart) return SjisView(s.substr(first, end - first));
  // Starts again from the front of the whole text, since both kinds of blank may alternate in any
  // order.
  std::size_t b = 0;
  while (b < s.size()) {
    if (s[b] == ' ') {
      ++b;
    } else if (b + 1 < s.size() && U(s[b]) == kIdeographicBlank1 && U(s[b + 1]) == kIdeographicBlank2) {
      b += 2;
    } else {
      break;
    }
  }
  // Trailing blanks: walk the characters so that a trail byte 0x40 is never mistaken.
  end = b;
  // end stays just behind the last character that was no blank. When only blanks are found it
  // remains at b and the result is empty.
  std::size_t i = b;
  while (i < s.size()) {
    std::size_t len = CharLength(s, i);
    bool blank =
        (len == 1 && s[i] == ' ') || (len == 2 && U(s[i]) == kIdeographicBlank1 && U(s[i + 1]) == kIdeographicBlank2);
    i += len;
    if (!blank) end = i;
  }
  return SjisView(s.substr(b, end - b));
}

std::string TrimBlanks(std::string_view utf8) {
  // UTF-8 needs no walk over the characters: E3 is never a continuation byte, so these three bytes
  // cannot match across two characters.
  static constexpr std::string_view kIdeographic = "\xE3\x80\x80";
  std::size_t b = 0, e = utf8.size();
  for (;;) {
    if (b < e && utf8[b] == ' ') {
      ++b;
    } else if (e - b >= 3 && utf8.substr(b, 3) == kIdeographic) {
      b += 3;
    } else {
      break;
    }
  }
  // b never passes e, so e - b cannot wrap, even when the first loop has used up the text.
  for (;;) {
    if (e > b && utf8[e - 1] == ' ') {
      --e;
    } else if (e - b >= 3 && utf8.substr(e - 3, 3) == kIdeographic) {
      e -= 3;
    } else {
      break;
    }
  }
  return std::string(utf8.substr(b, e - b));
}

// ---- Fixed fields -----------------------------------------------------------------------------

int TextToField(std::span<char> field, SjisView view) {
  std::string_view s = view.bytes;
  int flags = 0;
  std::size_t i = 0;
  while (i < s.size() && i < field.size()) {
    std::size_t len = CharLength(s, i);
    if (len == 2) {
      // Only one byte of the field is left for a pair: with a field of 3 bytes and two pairs this
      // happens at i = 2. The first pair is already in the field when the exception leaves.
      if (i + 1 >= field.size()) throw TextError("a double-byte character does not fit its field");
      field[i] = s[i];
      field[i + 1] = s[i + 1];
      flags |= kCopiedDoubleByte;
    } else {
      field[i] = s[i];
      flags |= kCopiedSingleByte;
    }
    i += len;
  }
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(std::min(i, field.size())), field.end(), ' ');
  return flags;
}

// The converted bytes are a temporary that lasts until the call has returned, which is as long as
// the view is used.
int TextToField(std::span<char> field, std::string_view utf8) { return TextToField(field, SjisView(ToSjis(utf8))); }

void WideTextToField(std::span<char> field, std::string_view utf8) {
  TextToField(field, SjisView(ToSjis(FullWidth(utf8))));
}

void WideTextToField(std::span<char> field, SjisView bytes) { TextToField(field, SjisView(FullWidth(bytes))); }

// ---- Character sets ----------------------------------------------------------------------------

SjisBytes FullWidth(SjisView view) {
  std::string out;
  AppendFullWidth(out, view);
  return SjisBytes(std::move(out));
}

void AppendFullWidth(std::string& out, SjisView view) { AppendFullWidth(out, view, 0); }

// Appends the full-width form of the entire text, whatever fit is. The result is the length of the
// longest run of whole characters from its start that has at most fit bytes, so a caller can cut
// there.
std::size_t AppendFullWidth(std::string& out, SjisView view, std::size_t fit) {
  std::string_view s = view.bytes;
  // Written through a cursor: every form has one or two bytes, so two bytes per byte read are
  // room enough.
  std::size_t at = out.size();
  out.resize(at + 2 * s.size());
  char* const first = out.data() + at;
  char* p = first;
  // Every form is a whole character, so the characters that fit end where a form ends.
  std::size_t whole = 0;
  auto fits = [&] {
    // With fit = 3 and two double-byte forms, the first sets whole to 2; the second ends at 4 and
    // leaves it.
    if (static_cast<std::size_t>(p - first) <= fit) whole = static_cast<std::size_t>(p - first);
  };
  auto put = [&](const fullwidth::Form& f) {
    // Both bytes are copied whatever the size. The second byte of a one-byte form is overwritten
    // by the next form or cut off by the final resize.
    p[0] = f.bytes[0];
    p[1] = f.bytes[1];
    p += f.size;
    fits();
  };
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = U(s[i]);
    if (IsSjisLeadByte(b)) {
      // Stricter than CharLength, which takes a lone lead byte as a character of its own.
      if (i + 1 >= s.size()) throw EncodingError("a lone lead byte ends the text");
      auto code = static_cast<std::uint16_t>(b << 8 | U(s[i + 1]));
      if (!fullwidth::IsValidPair(code)) throw EncodingError("bytes that are not code page 932 in the text");
      if (fullwidth::IsChangedPair(code)) {
        // The search relies on kChangedPairs being sorted by code. The result is used without an
        // end check because IsChangedPair has just said that the code is listed.
        auto it = std::lower_bound(fullwidth::kChangedPairs.begin(), fullwidth::kChangedPairs.end(), code,
                                   [](const fullwidth::ChangedPair& c, std::uint16_t v) { return c.code < v; });
        put(it->form);
      } else {
        p[0] = s[i];
        p[1] = s[i + 1];
        p += 2;
        fits();
      }
      i += 2;
      continue;
    }
    // A katakana and the sound mark behind it may join into one character, so the pair is tried
    // before the single byte.
    if (IsHalfwidthKatakana(b) && i + 1 < s.size()) {
      unsigned char m = U(s[i + 1]);
      if (m == 0xDE || m == 0xDF) {
        // Two entries per katakana, one for each mark: B6 DE gives (B6 - A1) * 2 + 0 = 42, and B6
        // DF gives 43. Where size is 0 the two do not combine, and each is converted by itself
        // through kSingle.
        const fullwidth::Form& c = fullwidth::kComposed[static_cast<std::size_t>((b - 0xA1) * 2 + (m - 0xDE))];
        if (c.size != 0) {
          put(c);
          i += 2;
          continue;
        }
      }
    }
    const fullwidth::Form& c = fullwidth::kSingle[b];
    if (c.size == 0) throw EncodingError("bytes that are not code page 932 in the text");
    put(c);
    ++i;
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
  return whole;
}

std::string FullWidth(std::string_view utf8) { return TransliterateUtf8(utf8); }

// Reads every byte as a character of its own, never as half of a pair: ASCII stays, half-width
// katakana become their Unicode characters, and each other byte becomes U+FFFD.
std::string BytesToText(SjisView view) {
  std::string out;
  out.reserve(view.size());
  for (char c : view.bytes) {
    unsigned char b = U(c);
    if (b < 0x80) {
      out += c;
    } else if (IsHalfwidthKatakana(b)) {
      // B1 gives U+FF71, written as the three UTF-8 bytes EF BD B1.
      char32_t cp = 0xFF61 + (b - 0xA1);
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

// In mode "MS" the result is always one byte: the first byte as a lower-case letter, or a blank
// when it is no ASCII letter or there is none. "A1" gives "a", "7" gives a blank. Other modes copy
// the input.
SjisBytes DecodeSingleByte(SjisView bytes, std::string_view mode) {
  if (mode == "MS") {
    if (bytes.empty()) return SjisBytes(" ");
    unsigned char b = U(bytes.bytes[0]);
    if (b >= 'A' && b <= 'Z') return SjisBytes(std::string(1, static_cast<char>(b - 'A' + 'a')));
    if (b >= 'a' && b <= 'z') return SjisBytes(std::string(1, static_cast<char>(b)));
    return SjisBytes(" ");
  }
  return bytes.Copy();
}

SjisBytes ConvertDoubleByte(SjisView bytes, std::string_view mode) {
  // The first letter of the mode names the form of the input, the second that of the result: S is
  // JIS pairs, U is UTF-16LE, and anything else, a missing letter included, is Shift-JIS.
  char from = mode.size() > 0 ? mode[0] : '\0';
  char to = mode.size() > 1 ? mode[1] : '\0';
  // The input as Shift-JIS bytes.
  SjisBytes sjis;
  // The input is converted before the target is looked at, so input that cannot be read fails even
  // when both letters are the same.
  if (from == 'S') {
    sjis = JisToSjis(bytes);
  } else if (from == 'U') {
    sjis = ToSjis(Utf16LeToUtf8(bytes.bytes));
  } else {
    if (bytes.size() % 2 != 0) throw TextError("odd number of bytes where double-byte pairs are read");
    sjis = bytes.Copy();
  }
  if (to == 'S') {
    // The original bytes are returned rather than converted back, so the round trip cannot change
    // them.
    if (from == 'S') return bytes.Copy();
    return SjisToJis(sjis);
  }
  if (to == 'U') {
    if (from == 'U') return bytes.Copy();
    return SjisBytes(Utf8ToUtf16Le(FromSjis(sjis)));
  }
  return sjis;
}

SjisBytes JisToSjis(SjisView view) {
  std::string_view s = view.bytes;
  if (s.size() % 2 != 0) throw TextError("odd number of bytes where JIS pairs are read");
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); i += 2) {
    int j1 = U(s[i]);
    int j2 = U(s[i + 1]);
    // Undoes AppendSjisToJisPair: an even row takes the upper trail bytes of the lead byte it
    // shares with the row before. For 24 22, j1 becomes 35 and j2 becomes 159.
    if (j1 % 2 == 0) {
      j1 -= 1;
      j2 += 125;
    } else {
      j2 += 31;
    }
    // Trail byte 7F is skipped: 159 becomes 160, which is A0.
    if (j2 > 126) j2 += 1;
    int s1 = (j1 - 33) / 2 + 129;
    // Lead bytes jump from 9F to E0, leaving out the range that holds the half-width katakana.
    if (s1 >= 160) s1 += 64;
    out += static_cast<char>(s1 & 0xFF);
    out += static_cast<char>(j2 & 0xFF);
  }
  return SjisBytes(std::move(out));
}

SjisBytes SjisToJis(SjisView view) {
  std::string_view s = view.bytes;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = CharLength(s, i);
    if (len == 2) {
      AppendSjisToJisPair(out, U(s[i]), U(s[i + 1]));
    } else {
      // Single bytes go through unchanged and unmarked, so JisToSjis can only read back text made
      // of pairs alone.
      out += s[i];
    }
    i += len;
  }
  return SjisBytes(std::move(out));
}

// ---- Values -------------------------------------------------------------------------------------

std::string TrimOrDefault(const std::optional<std::string>& value, const std::string& fallback) {
  // A value that is present but blank gives an empty string; the fallback serves only a missing
  // value.
  return value ? TrimBlanks(std::string_view(*value)) : fallback;
}

std::optional<PlainDecimal> ReadPlainDecimal(std::string_view text) {
  const char* b = text.data();
  const char* e = b + text.size();
  while (e > b && e[-1] == ' ') --e;
  while (b < e && *b == ' ') ++b;
  PlainDecimal d;
  // number keeps the sign and the point and loses only the outer blanks.
  d.number = std::string_view(b, static_cast<std::size_t>(e - b));
  if (b < e && (*b == '-' || *b == '+')) d.negative = *b++ == '-';
  const char* point = nullptr;
  std::uint64_t m = 0;
  for (const char* p = b; p < e; ++p) {
    // Characters below '0' wrap to large unsigned values, so one comparison rejects both sides.
    auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
    if (digit <= 9) {
      // m may wrap in a long text; it is not used then, because more than 15 digits are refused
      // below.
      m = m * 10 + digit;
    } else if (*p == '.' && !point) {
      point = p;
    } else {
      return std::nullopt;
    }
  }
  // Leading zeros count as digits too. No digits at all is accepted as 0, so an empty text, a lone
  // sign or a lone point reads as zero.
  auto digits = static_cast<std::size_t>(e - b) - (point ? 1 : 0);
  if (digits > 15) return std::nullopt;
  d.digits = m;
  // "-12.50" gives digits 1250, scale 2 and negative set.
  d.scale = point ? static_cast<int>(e - 1 - point) : 0;
  return d;
}

double NumericValue(std::string_view text) {
  if (std::optional<PlainDecimal> d = ReadPlainDecimal(text)) {
    // m / 10^k of two exact doubles: the same double that a full reading gives.
    static const double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    double v = static_cast<double>(d->digits) / kPow10[d->scale];
    return d->negative ? -v : v;
  }
  // Gather the readable characters, blanks, tabs and line feeds skipped.
  char buf[128];
  std::size_t n = 0;
  std::size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  };
  skip();
  // &H starts a hexadecimal and &O an octal constant, in either case of the letter. An & followed
  // by anything else goes on below and reads as 0.
  if (i + 1 < text.size() && text[i] == '&') {
    char kind = static_cast<char>(text[i + 1] | 0x20);
    if (kind == 'h' || kind == 'o') {
      int base = kind == 'h' ? 16 : 8;
      i += 2;
      std::uint64_t v = 0;
      int digits = 0;
      for (;; ++i) {
        skip();
        if (i >= text.size()) break;
        int d;
        char c = text[i];
        if (c >= '0' && c <= '9')
          d = c - '0';
        else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
          d = (c | 0x20) - 'a' + 10;
        else
          break;
        // An 8 or 9 ends an octal constant, as any other foreign character does.
        if (d >= base) break;
        v = v * base + static_cast<unsigned>(d);
        ++digits;
        if (digits > 22) throw TextError("number out of range");
      }
      // Short hexadecimal and octal constants are 16- or 32-bit signed integers.
      if (v <= 0xFFFF && ((base == 16 && digits <= 4) || (base == 8 && v <= 0xFFFF && digits <= 6)))
        return static_cast<double>(static_cast<std::int16_t>(v));
      // "&HFFFF" has taken the 16-bit way above and is -1, while "&H0FFFF" has five digits and
      // stays 65535. "&HFFFFFFFF" is -1 here; larger values are taken as unsigned.
      if (v <= 0xFFFFFFFFull) return static_cast<double>(static_cast<std::int32_t>(v));
      return static_cast<double>(v);
    }
  }
  auto put = [&](char c) {
    if (n + 1 < sizeof buf) buf[n++] = c;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    // A plus is dropped because from_chars does not accept one in front.
    if (text[i] == '-') put('-');
    ++i;
  }
  bool any = false, point = false;
  std::size_t mantissaDigits = 0;
  for (;; ++i) {
    // Blanks between digits are skipped as well, so "1 234" reads as 1234.
    skip();
    if (i >= text.size()) break;
    char c = text[i];
    if (c >= '0' && c <= '9') {
      any = true;
      // At most 100 digits go into buf, which leaves room for the exponent. Further decimals are
      // dropped, but a further digit before the point would change the magnitude and is refused.
      if (mantissaDigits < 100)
        put(c);
      else if (!point)
        throw TextError("number out of range");
      ++mantissaDigits;
    } else if (c == '.' && !point) {
      point = true;
      put('.');
    } else {
      // Reading ends at the first character that does not belong to a number; what was read before
      // it counts, so "12abc" is 12.
      break;
    }
  }
  if (!any) return 0;
  if (i < text.size() && ((text[i] | 0x20) == 'e' || (text[i] | 0x20) == 'd')) {
    std::size_t save = i;
    ++i;
    skip();
    char sign = '+';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) sign = text[i++];
    skip();
    long exp = 0;
    bool expDigits = false;
    for (; i < text.size(); ++i) {
      skip();
      if (i >= text.size() || text[i] < '0' || text[i] > '9') break;
      expDigits = true;
      // The cap keeps exp from overflowing on a long run of digits; it is still far outside the
      // range of a double.
      exp = std::min(exp * 10 + (text[i] - '0'), 100000L);
    }
    if (expDigits) {
      // A d is written as e, the form from_chars knows: "1.5d3" becomes "1.5e+3". Letters with no
      // digits behind them add nothing.
      n += static_cast<std::size_t>(std::snprintf(buf + n, sizeof buf - n, "e%c%ld", sign, exp));
    } else {
      i = save;
    }
  }
  double v = 0;
  auto [ptr, ec] = std::from_chars(buf, buf + n, v);
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as 0; overflow cannot be represented.
    const char* e = std::strchr(buf, 'e');
    // 100 digits without an exponent stay within the range of a double, so snprintf has written
    // the e and the closing zero that strchr relies on.
    if (e && e[1] == '-') return 0;
    throw TextError("number out of range");
  }
  if (!std::isfinite(v)) throw TextError("number out of range");
  return v;
}

// Unlike NumericValue, the whole trimmed text must be a number: "12abc" and an empty text give
// nullopt.
std::optional<double> StrictNumber(std::string_view text) {
  std::string t = TrimBlanks(text);
  if (t.empty()) return std::nullopt;
  std::string_view s = t;
  if (s[0] == '+') s.remove_prefix(1);
  // from_chars takes no plus, so one was removed above; a second one is refused here.
  if (s.empty() || s[0] == '+') return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars also reads "inf" and "nan", which the last test rejects.
  if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string NumberText(double value) {
  // Negative zero is caught here too and loses its sign.
  if (value == 0 || !std::isfinite(value)) return "0";
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value));
    return std::string(digits, end);
  }
  char buf[64];
  // d.dddddddddddddde±x: 15 significant digits, correctly rounded.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string s(buf, end);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  std::size_t e = s.find('e');
  int exponent = std::atoi(s.c_str() + e + 1);
  // Joins the digits without the point: 1234.5 is "1.23450000000000e+03" in buf and becomes
  // "12345" with exponent 3 once the zeros are gone.
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  if (exponent >= 15 || exponent < -4) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char ex[16];
    std::snprintf(ex, sizeof ex, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += ex;
  } else if (exponent >= 0) {
    auto intDigits = static_cast<std::size_t>(exponent) + 1;
    // Rounding to 15 digits can leave a whole number, which then gets no point: 2.9999999999999996
    // becomes "3".
    if (digits.size() <= intDigits) {
      out = digits + std::string(intDigits - digits.size(), '0');
    } else {
      // "12345" with exponent 3 has four digits before the point: "1234.5".
      out = digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  } else {
    // 0.00125 has digits "125" and exponent -3, so two zeros follow the point.
    out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  return negative ? "-" + out : out;
}

std::string PrefixCentury(std::string_view text) {
  if (text.size() != 6) return std::string(text);
  // "500101" becomes "20500101" and "510101" becomes "19510101". A year part without digits reads
  // as 0 and so gets "20"; a negative one matches neither range and leaves the text as it is.
  double y = NumericValue(text.substr(0, 2));
  if (y >= 0 && y <= 50) return "20" + std::string(text);
  if (y >= 51 && y <= 99) return "19" + std::string(text);
  return std::string(text);
}

}  // namespace edi::cii
