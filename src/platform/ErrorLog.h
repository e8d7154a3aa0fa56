#pragma once
// ERR.LOG: one line per event, a four-digit code followed by a message, CR LF, in Shift-JIS.
// The log also carries the conversion result: the code of the first error logged (with the
// keep-result flag 0) since the last Reset.
#include <cstdint>
#include <string>

namespace edi::platform {

class ErrorLog {
 public:
  explicit ErrorLog(std::string path) : path_(std::move(path)) {}

  // Appends "NNNN" + message + CR LF (message given in UTF-8, written in Shift-JIS; characters
  // without a Shift-JIS form are written as "?"). Creates the file when missing. With keepResult
  // 0 and a code other than 0, the conversion result becomes the code as four digits, unless an
  // earlier error already set it. Failures to write are swallowed: logging never stops a run.
  void Write(std::int32_t code, const std::string& message, std::int16_t keepResult);

  const std::string& ConversionResult() const { return result_; }
  void ResetResult() { result_.clear(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string result_;
};

}  // namespace edi::platform
