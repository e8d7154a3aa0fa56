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

  bool Ok() const { return code == kResultOk; }

  static Outcome Success() { return {}; }
  static Outcome Failure(ResultCode code, std::string reason) { return {std::move(code), std::move(reason)}; }
};

}  // namespace edi
