#pragma once
// The operational log: what happened to each run, for the operator and the support person. One
// UTF-8 line per event, fields separated by tabs:
//
//   yyyy/mm/dd hh:mm:ss <TAB> serial (8 digits) <TAB> center <TAB> event <TAB> code <TAB> text
//
// Events: "start" (text: the operator), "extraction", "conversion", "send" (a stage that ended
// with a code other than "0000": code and reason), "serial" (no serial could be taken),
// "archive" (a file not copied to the archive folder), "skipped" (an entry under a run's name that
// is no regular file, a link or a FIFO, and so was not read), "settings" (the settings name no
// folder the run can use: no serial is taken), "end" (the run's code). Tabs and line
// breaks inside a field are written as blanks, so that every event stays one line. The file is
// only ever appended to; several programs may write it at once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StandardError.h"

namespace edi::platform {

struct OperationEvent {
  std::string stamp;  // "yyyy/mm/dd hh:mm:ss"; Write fills it from the clock when empty
  std::int32_t serial = 0;
  std::string center;
  std::string event;
  std::string code;
  std::string text;
};

class OperationLog {
 public:
  // echo: gets every line as well, with its line end and the event's severity (the command-line
  // run: standard error).
  using Echo = std::function<void(Severity, const std::string& line)>;
  explicit OperationLog(std::string path, Echo echo = {}) : path_(std::move(path)), echo_(std::move(echo)) {}

  // Appends the event's line (one write, so that lines of several writers never mix). False when
  // the file could not be written; logging never stops a run.
  bool Write(OperationEvent event) const;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  Echo echo_;
};

// The line of an event, without its line end.
std::string OperationLine(const OperationEvent& event);
// An event read back from its line; nullopt for a line of another shape.
std::optional<OperationEvent> ParseOperationLine(std::string_view line);
// How grave an event is where its line is echoed (the journal's priority): an event with a code
// other than "0000" is an error, except an attempt of a send that is tried again (a warning); the
// rest are notices.
Severity SeverityOf(const OperationEvent& event);
// The events of the log, in the order written; those of one serial only when serial is given. A
// missing log has none.
std::vector<OperationEvent> ReadOperationLog(const std::string& path, std::optional<std::int32_t> serial = {});

}  // namespace edi::platform
