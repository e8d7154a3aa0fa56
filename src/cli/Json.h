#pragma once
// One JSON object on one line, for the --json output of the commands (JSON lines).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace edi::cli {

// A JSON string literal of a UTF-8 text: quotes, backslashes and control characters escaped;
// bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view value);
  JsonObject& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
  JsonObject& Add(std::string_view key, const std::string& value) { return Add(key, std::string_view(value)); }
  JsonObject& Add(std::string_view key, std::int64_t value);
  // null when the value is absent.
  JsonObject& Add(std::string_view key, const std::optional<std::string>& value);
  // The object's text, without a line end.
  std::string Text() const { return "{" + members_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string members_;
};

}  // namespace edi::cli
