// SHA-256 of bytes and files through libsodium, and the copy that digests what it writes.
#include "platform/Sha256.h"

#include <sodium.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/SafeFile.h"

namespace edi::platform {
namespace {

// Feeds bytes from a string, a file or a running copy through one incremental libsodium state and
// gives the result as hexadecimal or base64 text. Each digest function makes a Hasher of its own,
// updates it in the order of the bytes and finishes it once, since the final step ends the state.
// Files are read in pieces of kBlock bytes, so memory does not grow with the file, and a copy is
// digested through CopyFile's callback instead of being read again.
constexpr std::size_t kBlock = 1 << 20;

class Hasher {
 public:
  Hasher() {
    // The static runs sodium_init once for the process. It answers 1 when the library was already
    // started, so only a negative value is a failure.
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

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  Hasher hasher;
  hasher.Update(bytes.data(), bytes.size());
  return hasher.Hex();
}

namespace {

std::string Base64Of(std::string_view bytes, int variant) {
  // The encoded length counts the closing NUL (a 32-byte digest without padding takes 43
  // characters and the NUL, 44), so the text is cut at the NUL afterwards.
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

// An empty stop never ends the read early, so the optional always holds a value here.
FileDigest DigestOfFile(const std::string& path) { return *DigestOfFile(path, {}); }

std::optional<FileDigest> DigestOfFile(const std::string& path, const std::function<bool()>& stop) {
  InputFile in(OpenForReading(path, Links::kFollow), kBlock);
  Hasher hasher;
  FileDigest digest;
  std::vector<char> buffer(kBlock);
  // The last, short read makes the stream false although it delivered bytes, so gcount decides: a
  // file of 2.5 blocks gives two full pieces and then half a block.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    if (stop && stop()) return std::nullopt;
    hasher.Update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    digest.size += static_cast<std::uint64_t>(in.gcount());
  }
  // The loop ends alike at the end of the file and on a failed read; without this check the digest
  // of a part would pass for that of the file.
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
