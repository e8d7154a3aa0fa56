#include "xml/XmlConversion.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cii/BlockReader.h"
#include "xml/XmlToCii.h"
#include "xml/CiiToXml.h"

namespace edi::xml {

bool IsCiiInput(const std::string& input) {
  std::string tail = input.size() > 3 ? input.substr(input.size() - 3) : input;
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return tail == "CII";
}

void XmlConversion(app::AppState& state, platform::ErrorLog& log, const std::string& input,
                   const std::string& output, std::int32_t serial) {
  char serial8[16];
  std::snprintf(serial8, sizeof serial8, "%08d", static_cast<int>(serial));
  log.Write(0, std::string("--K408385 start--") + serial8, 0);
  if (!state.Db) throw std::runtime_error("no database connection");
  cii::DbDefinitionSource definitions(*state.Db);
  if (IsCiiInput(input)) {
    ConvertCiiToXml(definitions, log, input, output);
  } else {
    xml::XmlToCii(definitions, log, input, output);
  }
}

}  // namespace edi::xml
