#pragma once
// Small text routines every layer uses: trimming, walking UTF-8 text by characters, and the width
// a text takes on a terminal.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace edi {

// The text without the half-width blanks (' ') around it.
std::string TrimBlanks(std::string_view text);
// The same as a view into the text.
std::string_view TrimBlanksView(std::string_view text);
// The text without the blanks and tabs around it.
std::string TrimBlanksAndTabs(std::string_view text);
// True when the text is empty or holds only half-width blanks.
bool IsAllBlanks(std::string_view text);

// The byte length of the UTF-8 sequence that begins with this byte (1 for ASCII and for bytes
// that begin no sequence).
inline std::size_t Utf8SequenceLength(unsigned char lead) {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}
// True for a byte that continues a UTF-8 sequence.
inline bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The characters of a UTF-8 text, one view each (a sequence cut short at the end counts as one).
std::vector<std::string_view> Utf8Characters(std::string_view text);
// The number of characters of a UTF-8 text.
std::size_t Utf8CharacterCount(std::string_view text);
// The first n characters of a UTF-8 text (all of it when it has fewer).
std::string_view Utf8Prefix(std::string_view text, std::size_t n);
// The last n characters of a UTF-8 text (all of it when it has fewer).
std::string_view Utf8Suffix(std::string_view text, std::size_t n);
// The first n characters of a UTF-8 text, padded with blanks to n characters.
std::string Utf8CutAndPad(std::string_view text, std::size_t n);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);

// Columns the text takes on a terminal: ASCII and half-width katakana one each, every other
// character two.
std::size_t DisplayWidth(std::string_view utf8);
// The text followed by blanks up to the given width (at least one blank).
std::string PadToWidth(const std::string& utf8, std::size_t width);

}  // namespace edi
