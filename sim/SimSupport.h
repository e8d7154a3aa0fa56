#pragma once
// Small helpers shared by the simulators of the outside programs: their settings file beside the
// program, whole-file reading and writing, and CR LF line splitting.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace edi::sim {

inline std::filesystem::path ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

inline std::string ReadBytes(const std::filesystem::path& path, bool* ok = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (ok) *ok = static_cast<bool>(in);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool WriteBytes(const std::filesystem::path& path, const std::string& bytes, bool append = false) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << bytes;
  out.close();
  return static_cast<bool>(out);
}

// Lines of a text, without their CR LF or LF ends.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// "KEY=VALUE" lines of the program's settings file <name>.ini beside the program; "#" starts a
// comment line. A missing file gives no settings.
inline std::map<std::string, std::string> ReadSimSettings(const std::string& programName) {
  std::map<std::string, std::string> values;
  for (const std::string& line : SplitLines(ReadBytes(ProgramFolder() / (programName + ".ini")))) {
    if (line.empty() || line[0] == '#') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

inline std::string Setting(const std::map<std::string, std::string>& values, const std::string& key,
                           const std::string& fallback = "") {
  auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

}  // namespace edi::sim
