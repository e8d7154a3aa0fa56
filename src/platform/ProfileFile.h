#pragma once
// Reading a Windows-style profile file ("[section]" lines, then "key=value" lines) on its raw
// bytes, so that Shift-JIS section and key names such as [動作環境] match as written.
//
// The results follow the platform's private-profile reading functions for what this program
// uses:
//  - section and key names are compared as bytes, ASCII letters without regard to case (only
//    single-byte characters: the second byte of a double-byte character is never folded);
//  - blanks around names and values are removed; a value enclosed in a matching pair of double
//    or single quotes loses them;
//  - the first matching section is the one read, and in it the first matching key;
//  - lines end with LF or CR LF; a line whose first non-blank character is ";" is a comment;
//  - a missing or unreadable file, section or key gives the empty value, never an error.
// The caller's buffer size is honoured as the platform honours it: a value is cut at
// bufferBytes - 1 bytes and at its first NUL; a section at bufferBytes - 2 bytes.
#include <cstddef>
#include <string>
#include <vector>

namespace edi::platform {

class ProfileFile {
 public:
  // The bytes of a whole file; a missing or unreadable file reads as an empty one, and so does
  // anything that is not a regular file (a pipe, a device, a folder), which is not even opened.
  static ProfileFile Load(const std::string& path);
  // The bytes given (for callers that already hold the text).
  static ProfileFile FromBytes(std::string bytes);

  // The value of key in section, as raw bytes, cut as a buffer of bufferBytes bytes cuts it.
  std::string ReadString(const std::string& section, const std::string& key, std::size_t bufferBytes) const;

  // The entries of section ("key=value", or the line alone when it has no "="), in file order,
  // cut as a buffer of bufferBytes bytes cuts the NUL-separated list: the last entry that does
  // not fit whole is cut short. Blank lines and comments are not entries.
  std::vector<std::string> ReadSection(const std::string& section, std::size_t bufferBytes) const;

  // Whether the bytes hold characters beyond ASCII and are UTF-8 throughout: a file saved as
  // UTF-8 rather than Shift-JIS (Japanese Shift-JIS text is hardly ever valid UTF-8).
  bool LooksLikeUtf8() const { return looksLikeUtf8_; }

 private:
  struct Entry {
    std::string key;
    std::string value;
    bool hasValue = false;  // the line had an "="
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };

  ProfileFile(std::vector<Section> sections, bool looksLikeUtf8)
      : sections_(std::move(sections)), looksLikeUtf8_(looksLikeUtf8) {}
  const Section* Find(const std::string& section) const;

  std::vector<Section> sections_;
  bool looksLikeUtf8_ = false;
};

// Equal as profile names: bytes equal, single-byte ASCII letters compared without case.
bool ProfileNamesEqual(const std::string& a, const std::string& b);

}  // namespace edi::platform
