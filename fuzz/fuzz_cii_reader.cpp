// Any bytes as a CII file: through the run into XML documents (in a private folder), and through
// the dump. Must end without a crash, a hang or a sanitizer report.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "cii/CiiDump.h"
#include "fuzz/FuzzDefinitions.h"
#include "platform/ErrorLog.h"
#include "xml/CiiToXml.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "edi-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl + "/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const char* charsets[] = {"M", "U", "S", "?"};
  edi::fuzz::FuzzDefinitions definitions(charsets[size % 4]);
  edi::platform::ErrorLog log("/dev/null");
  {
    edi::cii::CiiInput input(bytes);
    edi::xml::ConvertCiiToXml(definitions, log, input, Folder() + "out.XML");
  }
  {
    edi::cii::CiiInput input(bytes);
    std::ostringstream out;
    edi::cii::DumpCii(input, out);
  }
  return 0;
}
