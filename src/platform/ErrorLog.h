#pragma once
// ERR.LOG: one line per event, a four-digit code followed by a message, CR LF, in Shift-JIS.
// It only records: what a conversion ended with is the conversion's own result, never read back
// from here.
//
// Within one file's conversion (from a start line, code 0, up to the next one or FlushRepeats) a
// line with a code other than 0 is written once: its repetitions are counted, and at the end of
// the file one line "NNNN" + message + "--repeated N more times" is written per repeated line. A
// file of garbage thus costs a few lines of log, not one line per bad block.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/ResultCode.h"

namespace edi::platform {

class ErrorLog {
 public:
  explicit ErrorLog(std::string path) : path_(std::move(path)) {}
  ~ErrorLog();
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  // Appends "NNNN" + message + CR LF (message given in UTF-8, written in Shift-JIS; characters
  // without a Shift-JIS form are written as "?", line breaks as blanks). Creates the file when
  // missing; a link or anything but a regular file under the log's name is not written. Failures
  // to write are swallowed: logging never stops a run.
  void Write(ResultCode code, const std::string& message);
  // Ends the file's conversion: writes the count lines of the repetitions not yet written, and
  // the next line is written whatever it is.
  void FlushRepeats();

  const std::string& Path() const { return path_; }

 private:
  void Append(const std::string& line);

  std::string path_;
  // The lines of this file written so far (code other than 0), in order, with the repetitions
  // of each that were not written.
  std::vector<std::pair<std::string, std::int64_t>> written_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace edi::platform
