#pragma once
// What a stage of a run or a transport hands back: the result code and, for a failure, the reason
// in words (the outside program's exit status, the server's reply, the missing file's path), for
// the operational log and the people who read it. The reason never holds a password.
#include <string>
#include <utility>

#include "base/ResultCode.h"

namespace edi {

struct Outcome {
  ResultCode code = kResultOk;
  std::string reason;
  // A failed send after which the partner has nothing and that may pass when tried again later
  // (the mail server not reachable or answering 4xx, the transfer package's "not transferred").
  bool mayPass = false;
  // The run was stopped by our own stop (a signal to the command-line tool): the code is
  // kRunStopped. Nothing from outside raises it.
  bool stopped = false;

  bool Ok() const { return code == kResultOk; }

  static Outcome Success() { return {}; }
  static Outcome Failure(ResultCode code, std::string reason) { return {code, std::move(reason)}; }
  static Outcome FailureThatMayPass(ResultCode code, std::string reason) { return {code, std::move(reason), true}; }
  static Outcome Stopped(std::string reason) { return {kRunStopped, std::move(reason), false, true}; }
};

}  // namespace edi
