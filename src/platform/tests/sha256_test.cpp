// SHA-256 against the published test vectors, of files, and of the copy that digests what it writes.
#include "platform/Sha256.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "testsupport/TempDir.h"

namespace edi::platform {
namespace {

TEST(Sha256Test, KnownVectors) {
  const struct {
    std::string bytes;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sha256Hex(c.bytes), c.digest) << c.bytes.substr(0, 20);
}

// A file of more than one read block, with every byte value, digested and copied.
TEST(Sha256Test, FilesAndCopies) {
  test::TempDir dir;
  std::string bytes;
  for (int i = 0; i < (3 << 20) + 17; ++i) bytes += static_cast<char>(i * 7 % 256);
  test::WriteFileBytes(dir.File("a.CII"), bytes);
  const FileDigest digest = DigestOfFile(dir.File("a.CII"));
  EXPECT_EQ(digest.size, bytes.size());
  EXPECT_EQ(digest.sha256, Sha256Hex(bytes));

  test::WriteFileBytes(dir.File("copy.CII"), std::string(5 << 20, 'x'));  // longer: replaced whole
  EXPECT_EQ(CopyFileWithDigest(dir.File("a.CII"), dir.File("copy.CII")), digest);
  EXPECT_EQ(test::ReadFileBytes(dir.File("copy.CII")), bytes);

  EXPECT_THROW(DigestOfFile(dir.File("missing")), std::system_error);
  EXPECT_THROW(CopyFileWithDigest(dir.File("missing"), dir.File("never")), std::system_error);
  EXPECT_FALSE(std::filesystem::exists(dir.File("never")));
  EXPECT_THROW(CopyFileWithDigest(dir.File("a.CII"), dir.File("no-folder/copy")), std::system_error);
}

}  // namespace
}  // namespace edi::platform
