#pragma once
// SHA-256 digests of bytes and files (libsodium), and a file copy that digests what it writes:
// what the archive keeps of each file of a run, and how a resend checks it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace edi::platform {

// The digest of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

// Bytes in base64 (RFC 4648, padded): an SSH key as a known_hosts line writes it, a MIME encoded word.
std::string Base64(std::string_view bytes);
// The SHA-256 of the bytes in base64 without padding: an SSH key's fingerprint as OpenSSH shows it
// after "SHA256:".
std::string Sha256Base64(std::string_view bytes);

// A file's size in bytes and the SHA-256 of its bytes (64 lower-case hexadecimal digits).
struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;

  bool operator==(const FileDigest&) const = default;
};

// The digest of the file's bytes, read once. Throws std::system_error when it cannot be read or
// is no regular file.
FileDigest DigestOfFile(const std::string& path);
// The same, asking stop between two reads of a megabyte; nullopt once it answered true.
std::optional<FileDigest> DigestOfFile(const std::string& path, const std::function<bool()>& stop);

// Copies a file the program found (never read through a link) to target, digesting the bytes as
// they are written, so that the digest is that of exactly the bytes the copy holds. The copy is
// written beside target and takes its name only when whole (CopyFile of platform/SafeFile.h):
// an older target stays as it was when the copy fails, and a target that is the source itself is
// refused. Throws std::system_error.
FileDigest CopyFileWithDigest(const std::string& source, const std::string& target);

}  // namespace edi::platform
