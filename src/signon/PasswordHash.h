#pragma once
// Operator passwords: new ones are stored as salted argon2id hashes; rows written by older
// programs hold the password itself and still sign on.
#include <string>
#include <string_view>

namespace edi::signon {

// The value to store for a new password: its argon2id hash, or the password itself when the site
// keeps passwords in the clear for other programs. Throws std::runtime_error when hashing fails.
std::string StoredPasswordValue(std::string_view password, bool plain);

// True when the entered password matches the stored value (a hash, or a password kept in the
// clear, compared in constant time).
bool PasswordMatches(std::string_view stored, std::string_view entered);

// True for a stored value written as an argon2id hash.
bool IsPasswordHash(std::string_view stored);

// Overwrites the text's bytes before emptying it.
void Wipe(std::string& text);

// A text that is overwritten when it is replaced or goes away.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { Wipe(other.text_); }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      Wipe(text_);
      text_ = std::move(other.text_);
      Wipe(other.text_);
    }
    return *this;
  }
  ~SecretText() { Wipe(text_); }

  const std::string& get() const { return text_; }
  void clear() { Wipe(text_); }

 private:
  std::string text_;
};

}  // namespace edi::signon
