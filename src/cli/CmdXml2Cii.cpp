// edi xml2cii: an XML document back into CII message groups appended to a CII file.
#include <cstdio>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "cii/Encoder.h"
#include "cli/Command.h"
#include "cli/Configure.h"
#include "cli/Progress.h"
#include "xml/XmlToCii.h"

namespace edi::cli {
namespace {

// Checks for exactly two paths, configures the state for its database and error log, and lets
// xml::XmlToCii read the first file and append to the second. A code in the result means failure;
// without one, the counts are printed.
int Xml2Cii(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    return WrongUsage("xml2cii", "two files are needed");
  }
  app::AppState state;
  if (!ConfigureLikeStartup("xml2cii", state)) return kExitCannotStart;
  platform::ErrorLog log(state.where.ErrorLogPath());
  cii::DbDefinitionSource definitions(*state.db);
  xml::XmlToCiiResult result;
  {
    // The meter is sized by the XML input and ends with this block, before the result is printed.
    ProgressMeter progress(FileSize(args[0]));
    result = xml::XmlToCii(definitions, log, args[0], args[1]);
  }
  if (result.code) {
    Complain("edi xml2cii: error " + result.code->Text() + ": " + result.text + "; " + args[1] + " is unchanged");
    return 1;
  }
  std::printf("%d message group(s), %d message(s) appended to %s\n", result.groups, result.messages, args[1].c_str());
  return 0;
}

const Registration kRegistration{{
    "xml2cii",
    "XML CII",
    "appends the message groups of an XML document to a CII file",
    Xml2Cii,
}};

}  // namespace
}  // namespace edi::cli
