// The profile-file reader on the raw bytes of the file.
#include "platform/ProfileFile.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "base/Text.h"
#include "platform/Cp932.h"
#include "platform/SafeFile.h"

namespace edi::platform {
namespace {

// Blanks around names and values. None of them can be the second byte of a Shift-JIS
// double-byte character (those are 0x40 and above), so trimming never splits a character.
bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0x1A;
}

std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsBlank(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Position of the first single-byte `c` at or after `from`, stepping over double-byte
// characters; npos when there is none.
std::size_t FindSingleByte(std::string_view s, char c, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (IsSjisLeadByte(b)) {
      ++i;  // the trail byte belongs to this character
      continue;
    }
    if (s[i] == c) return i;
  }
  return std::string_view::npos;
}

unsigned char FoldAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

}  // namespace

bool ProfileNamesEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (IsSjisLeadByte(x)) {
      // A double-byte character matches only itself, byte for byte.
      if (x != y || i + 1 >= a.size() || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (FoldAscii(x) != FoldAscii(y)) return false;
  }
  return true;
}

ProfileFile ProfileFile::Load(const std::string& path) {
  // Anything but a readable regular file reads as an empty one. It is never opened: opening a
  // pipe waits for a writer, opening a device may do what the device does on an open. The open
  // itself cannot wait either, should a pipe take the file's place in between.
  std::string bytes;
  try {
    std::optional<FileHandle> file = OpenForReadingIfThere(path, Links::kFollow);
    if (!file) return FromBytes({});
    char chunk[8192];
    for (;;) {
      ssize_t n = read(file->Fd(), chunk, sizeof chunk);
      if (n > 0) {
        bytes.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        bytes.clear();
        break;
      }
    }
  } catch (const FileError&) {
    return FromBytes({});
  }
  return FromBytes(std::move(bytes));
}

ProfileFile ProfileFile::FromBytes(std::string bytes) {
  std::vector<Section> sections;
  std::string_view all(bytes);
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t nl = all.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? all.size() : nl;
    std::string_view line = Trim(all.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;

    if (line[0] == '[') {
      std::size_t close = FindSingleByte(line, ']', 1);
      if (close != std::string_view::npos) {
        sections.push_back(Section{std::string(line.substr(1, close - 1)), {}});
        continue;
      }
      // Without a closing bracket the line is an ordinary entry, as the platform reads it.
    }
    if (sections.empty()) continue;  // lines before the first section belong to none

    Entry entry;
    std::size_t eq = line.find('=');  // "=" (0x3D) is never the second byte of a character
    if (eq == std::string_view::npos) {
      entry.key = std::string(line);
    } else {
      entry.key = std::string(Trim(line.substr(0, eq)));
      entry.value = std::string(Trim(line.substr(eq + 1)));
      entry.hasValue = true;
    }
    sections.back().entries.push_back(std::move(entry));
  }
  const bool beyondAscii = std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
  return ProfileFile(std::move(sections), beyondAscii && IsValidUtf8(bytes));
}

const ProfileFile::Section* ProfileFile::Find(const std::string& section) const {
  for (const auto& s : sections_) {
    if (ProfileNamesEqual(s.name, section)) return &s;
  }
  return nullptr;
}

std::string ProfileFile::ReadString(const std::string& section, const std::string& key, std::size_t bufferBytes) const {
  const Section* s = Find(section);
  if (!s || bufferBytes == 0) return {};
  for (const auto& e : s->entries) {
    if (!e.hasValue || !ProfileNamesEqual(e.key, key)) continue;
    std::string_view value(e.value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    value = value.substr(0, bufferBytes - 1);
    std::size_t nul = value.find('\0');
    if (nul != std::string_view::npos) value = value.substr(0, nul);
    return std::string(value);
  }
  return {};
}

std::vector<std::string> ProfileFile::ReadSection(const std::string& section, std::size_t bufferBytes) const {
  std::vector<std::string> out;
  const Section* s = Find(section);
  if (!s || bufferBytes < 2) return out;

  // The buffer holds "entry NUL entry NUL ... NUL" and a closing NUL. When that does not fit,
  // the platform keeps the first bufferBytes - 2 bytes and closes them with two NULs.
  std::string list;
  for (const auto& e : s->entries) {
    list += e.hasValue ? e.key + "=" + e.value : e.key;
    list += '\0';
  }
  if (list.size() + 1 > bufferBytes) list.resize(bufferBytes - 2);

  std::string_view rest(list);
  while (!rest.empty()) {
    std::size_t nul = rest.find('\0');
    std::string_view item = rest.substr(0, nul);
    if (item.empty()) break;  // the list ends at the first empty entry
    out.emplace_back(item);
    if (nul == std::string_view::npos) break;
    rest = rest.substr(nul + 1);
  }
  return out;
}

}  // namespace edi::platform
