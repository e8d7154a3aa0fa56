// Operator passwords: argon2id hashes, constant-time checks, wiping.
#include "signon/PasswordHash.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace edi::signon {
namespace {

// Makes the text to store for a new password and checks an entered one against it, telling by the
// prefix whether the stored text is a hash or the password itself. Hashing and checking start
// libsodium here first; the static runs sodium_init once, and a failed start throws again on later
// calls.
void InitSodium() {
  static const int ready = sodium_init();
  if (ready < 0) throw std::runtime_error("the password library could not start");
}

}  // namespace

bool IsPasswordHash(std::string_view stored) {
  // sizeof counts the literal's closing NUL, hence the minus one; a text shorter than the prefix
  // compares unequal.
  return stored.substr(0, sizeof(crypto_pwhash_STRPREFIX) - 1) == crypto_pwhash_STRPREFIX;
}

std::string StoredPasswordValue(std::string_view password, bool plain) {
  if (plain) return std::string(password);
  InitSodium();
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("the password could not be hashed");
  }
  std::string result(hash);
  sodium_memzero(hash, sizeof hash);
  return result;
}

bool PasswordMatches(std::string_view stored, std::string_view entered) {
  InitSodium();
  if (IsPasswordHash(stored)) {
    const std::string hash(stored);  // the library wants the hash NUL-terminated
    return crypto_pwhash_str_verify(hash.c_str(), entered.data(), entered.size()) == 0;
  }
  // A password kept in the clear: compare equal-length buffers in constant time.
  const std::size_t n = std::max(stored.size(), entered.size());
  // The extra byte keeps the buffers non-empty when both texts are empty.
  std::vector<unsigned char> a(n + 1, 0), b(n + 1, 0);
  std::copy(stored.begin(), stored.end(), a.begin());
  std::copy(entered.begin(), entered.end(), b.begin());
  // Zero padding makes "ab" look the same as "ab" plus a NUL byte, so the lengths must agree too.
  const bool same = sodium_memcmp(a.data(), b.data(), a.size()) == 0 && stored.size() == entered.size();
  sodium_memzero(a.data(), a.size());
  sodium_memzero(b.data(), b.size());
  return same;
}

void Wipe(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

}  // namespace edi::signon
