#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end;
// and the file helpers of the tests.
#include <filesystem>
#include <map>
#include <string>

namespace edi::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() + "/" + name, as text.
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // path() with a trailing "/", the way folder settings are written.
  std::string Folder() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

// Whole file as bytes; empty when missing.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Writes UTF-8 text as a Shift-JIS file with CR LF line ends ("\n" in the text ends a line).
void WriteSjisFile(const std::string& path, const std::string& utf8);

// Every entry below folder, by path relative to it, with its kind and, for a regular file, its
// bytes (links are not followed): a folder's state, to compare before and after a run.
std::map<std::string, std::string> FolderState(const std::string& folder);

// A file of the tests' data folder (tests/data of the sources, $EDI_TEST_DATA).
std::string TestDataPath(const std::string& relative);
// A demo local file of the sources (demo/local/NAME).
std::string DemoLocalPath(const std::string& name);

}  // namespace edi::test
