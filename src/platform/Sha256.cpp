// SHA-256 of bytes and files through libsodium, and the copy that digests what it writes.
#include "platform/Sha256.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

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
    const std::string digest = Digest();
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
    return hex;
  }
  std::string Digest() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state_, digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
  }

 private:
  crypto_hash_sha256_state state_;
};

// A descriptor closed on every path out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

[[noreturn]] void Fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Reads up to n bytes, retrying interrupted reads; 0 at the end.
std::size_t ReadSome(int fd, char* buffer, std::size_t n, const std::string& path) {
  for (;;) {
    const ssize_t got = read(fd, buffer, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) Fail("cannot read " + path);
  }
}

void WriteAll(int fd, const char* bytes, std::size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t put = write(fd, bytes, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write " + path);
    }
    bytes += put;
    n -= static_cast<std::size_t>(put);
  }
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  Hasher hasher;
  hasher.Update(bytes.data(), bytes.size());
  return hasher.Hex();
}

namespace {

std::string Base64Of(std::string_view bytes, int variant) {
  std::string text(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  text.resize(text.find('\0'));
  return text;
}

}  // namespace

std::string Base64(std::string_view bytes) { return Base64Of(bytes, sodium_base64_VARIANT_ORIGINAL); }

std::string Sha256Base64(std::string_view bytes) {
  Hasher hasher;
  hasher.Update(bytes.data(), bytes.size());
  return Base64Of(hasher.Digest(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
}

FileDigest DigestOfFile(const std::string& path) {
  Descriptor in{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) Fail("cannot open " + path);
  Hasher hasher;
  FileDigest digest;
  std::vector<char> buffer(kBlock);
  while (const std::size_t got = ReadSome(in.fd, buffer.data(), buffer.size(), path)) {
    hasher.Update(buffer.data(), got);
    digest.size += got;
  }
  digest.sha256 = hasher.Hex();
  return digest;
}

FileDigest CopyFileWithDigest(const std::string& source, const std::string& target) {
  Descriptor in{open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) Fail("cannot open " + source);
  Descriptor out{open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (out.fd < 0) Fail("cannot create " + target);
  try {
    Hasher hasher;
    FileDigest digest;
    std::vector<char> buffer(kBlock);
    while (const std::size_t got = ReadSome(in.fd, buffer.data(), buffer.size(), source)) {
      WriteAll(out.fd, buffer.data(), got, target);
      hasher.Update(buffer.data(), got);
      digest.size += got;
    }
    const int fd = out.fd;
    out.fd = -1;
    if (close(fd) != 0) Fail("cannot write " + target);
    digest.sha256 = hasher.Hex();
    return digest;
  } catch (...) {
    unlink(target.c_str());
    throw;
  }
}

}  // namespace edi::platform
