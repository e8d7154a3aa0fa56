// Private temporary folders and file helpers for the tests.
#include "testsupport/TempDir.h"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace edi::test {

// Makes a uniquely named folder on construction and deletes it with its contents on destruction,
// next to helpers for whole files and test data.
TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "edi-test-XXXXXX").string();
  // mkdtemp writes the unique name over the X characters of tmpl, so path_ is set only afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error_code remove_all reports file system errors here instead of throwing out of the
  // destructor.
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

std::string TestDataPath(const std::string& relative) {
  const char* base = std::getenv("EDI_TEST_DATA");
  return std::string(base ? base : "tests/data") + "/" + relative;
}

}  // namespace edi::test
