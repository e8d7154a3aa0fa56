// edi encode: one local data file into CII (appended to OUT), with the definitions of the database
// that EDI.ini names. Prints the result code; the exit status is 0 only for "0000".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "cli/Command.h"
#include "cli/Configure.h"
#include "cli/Progress.h"
#include "run/ConversionStep.h"

namespace edi::cli {
namespace {

// Splits the arguments into an optional serial number and two file names, sets up the state as at
// startup and hands both files to run::ConvertToCii. The result code goes to standard output in
// success and failure alike, and the exit status only tells kResultOk from the rest.
int Encode(const std::vector<std::string>& args) {
  std::int32_t serial = 0;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--serial" && i + 1 < args.size()) {
      char* end = nullptr;
      // The increment steps over the number, so that the loop does not take it for a file name.
      long value = std::strtol(args[++i].c_str(), &end, 10);
      // A number followed by other text is refused: "12x" leaves end at the "x". The upper limit
      // also keeps the cast to 32 bits below from losing digits.
      if (!end || *end != '\0' || value < 0 || value > 99999999) {
        return WrongUsage("encode", "--serial takes a number from 0 to 99999999");
      }
      serial = static_cast<std::int32_t>(value);
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) {
    return WrongUsage("encode", "two files are needed");
  }
  app::AppState state;
  if (!ConfigureLikeStartup("encode", state)) return kExitCannotStart;
  // The thread setting carries its own error, so it is checked before its value goes into the
  // encoder options.
  if (!state.config.encoderThreads.Ok()) {
    Complain(std::string("edi encode: ") + app::kSettingsErrorMessage + ": " + state.config.encoderThreads.error);
    return kExitCannotStart;
  }
  platform::ErrorLog log(state.where.ErrorLogPath());
  ResultCode result;
  {
    ProgressMeter progress(FileSize(files[0]));
    result = run::ConvertToCii(state.db.get(), log, serial, run::kLocalToCii, files[0], files[1], nullptr,
                               cii::EncoderOptions{state.config.encoderThreads.value});
  }
  std::printf("%s\n", result.Text().c_str());
  if (result != kResultOk) Complain("edi encode: see " + log.Path());
  return result == kResultOk ? 0 : 1;
}

const Registration kRegistration{{
    "encode",
    "[--serial N] LOCAL OUT",
    "converts a local data file into CII, appended to OUT; prints the result code",
    Encode,
}};

}  // namespace
}  // namespace edi::cli
