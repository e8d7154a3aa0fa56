// SHA-256 of bytes and files through libsodium, and the copy that digests what it writes.
#include "platform/Sha256.h"

#include <sodium.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/SafeFile.h"

namespace edi::platform {
namespace {

constexpr std::size_t kBlock = 1 << 20;

class Hasher {
 public:
  Hasher() {
    static const int ready = sodium_init();
    if (ready < 0) throw std::system_error(ENOSYS, std::generic_category(), "the SHA-256 library could not start");
    crypto_hash_sha256_init(&state_);
  }
  void Update(const void* bytes, std::size_t n) {
    crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(bytes), n);
  }
  std::string Hex() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state_, digest);
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
  }

 private:
  crypto_hash_sha256_state state_;
};

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  Hasher hasher;
  hasher.Update(bytes.data(), bytes.size());
  return hasher.Hex();
}

FileDigest DigestOfFile(const std::string& path) {
  InputFile in(OpenForReading(path, Links::kFollow), kBlock);
  Hasher hasher;
  FileDigest digest;
  std::vector<char> buffer(kBlock);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    hasher.Update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    digest.size += static_cast<std::uint64_t>(in.gcount());
  }
  if (in.bad()) throw FileError(EIO, "cannot read " + path);
  digest.sha256 = hasher.Hex();
  return digest;
}

FileDigest CopyFileWithDigest(const std::string& source, const std::string& target) {
  Hasher hasher;
  FileDigest digest;
  digest.size = CopyFile(source, Links::kRefuse, target,
                         [&hasher](std::string_view piece) { hasher.Update(piece.data(), piece.size()); });
  digest.sha256 = hasher.Hex();
  return digest;
}

}  // namespace edi::platform
