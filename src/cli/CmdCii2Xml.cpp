// edi cii2xml: one CII file into its XML documents, with the definitions of the database.
#include <cstdio>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "cii/Encoder.h"
#include "cli/Command.h"
#include "cli/Configure.h"
#include "cli/Progress.h"
#include "xml/CiiToXml.h"

namespace edi::cli {
namespace {

// Sets up the state as at startup, then converts the first file named into the second with the
// definitions of the connected database. The names of the documents come out before the error
// check, so those the result holds are listed even when the conversion ends with a code.
int Cii2Xml(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    return WrongUsage("cii2xml", "two files are needed");
  }
  app::AppState state;
  if (!ConfigureLikeStartup("cii2xml", state)) return kExitCannotStart;
  platform::ErrorLog log(state.where.ErrorLogPath());
  cii::DbDefinitionSource definitions(*state.db);
  xml::CiiToXmlResult result;
  {
    // The block ends the meter's life before the lines below are printed, which is why the result
    // is declared outside it.
    ProgressMeter progress(FileSize(args[0]));
    result = xml::ConvertCiiToXml(definitions, log, args[0], args[1]);
  }
  for (const std::string& d : result.documents) std::printf("%s\n", d.c_str());
  std::printf("%d message group(s), %zu document(s) written\n", result.groups, result.documents.size());
  if (result.code) {
    Complain("edi cii2xml: error " + result.code->Text() + (result.text.empty() ? "" : ": ") + result.text + " (see " +
             log.Path() + ")");
    return 1;
  }
  // No error code but no document either still exits with 1.
  return result.documents.empty() ? 1 : 0;
}

const Registration kRegistration{{
    "cii2xml",
    "CII OUT",
    "writes one XML document per message group of a CII file (OUT, and OUT numbered per group)",
    Cii2Xml,
}};

}  // namespace
}  // namespace edi::cli
