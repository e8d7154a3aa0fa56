#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#include <filesystem>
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

// A file of the tests' data folder (tests/data of the sources, $EDI_TEST_DATA).
std::string TestDataPath(const std::string& relative);

}  // namespace edi::test
