// Private temporary folders and file helpers for the tests.
#include "testsupport/TempDir.h"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/Cp932.h"

namespace edi::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "edi-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteSjisFile(const std::string& path, const std::string& utf8) {
  std::string crlf;
  for (char c : utf8) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  WriteFileBytes(path, ToSjis(crlf).bytes);
}

std::map<std::string, std::string> FolderState(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> state;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    std::string name = p.lexically_relative(folder).string();
    fs::file_status s = fs::symlink_status(p);
    switch (s.type()) {
      case fs::file_type::regular: state[name] = "file:" + ReadFileBytes(p.string()); break;
      case fs::file_type::directory: state[name] = "folder"; break;
      case fs::file_type::symlink: state[name] = "link:" + fs::read_symlink(p).string(); break;
      case fs::file_type::fifo: state[name] = "fifo"; break;
      case fs::file_type::character: state[name] = "character device"; break;
      default: state[name] = "other"; break;
    }
  }
  return state;
}

std::string TestDataPath(const std::string& relative) {
  const char* base = std::getenv("EDI_TEST_DATA");
  return std::string(base ? base : "tests/data") + "/" + relative;
}

std::string DemoLocalPath(const std::string& name) { return TestDataPath("../../demo/local/" + name); }

}  // namespace edi::test
