// The XML conversion control: the start line and the direction by the input's extension.
#include "xml/XmlConversion.h"

#include <algorithm>
#include <cctype>

#include "cii/BlockReader.h"
#include "xml/CiiToXml.h"
#include "xml/XmlToCii.h"

namespace edi::xml {

bool IsCiiInput(const std::string& input) {
  std::string tail = input.size() > 3 ? input.substr(input.size() - 3) : input;
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return tail == "CII";
}

void XmlConversion(cii::DefinitionSource& definitions, platform::ErrorLog& log, const std::string& input,
                   const std::string& output, const std::string& serialText) {
  log.Write(0, "--K408385 start--" + serialText, 0);
  if (IsCiiInput(input)) {
    ConvertCiiToXml(definitions, log, input, output);
  } else {
    xml::XmlToCii(definitions, log, input, output);
  }
}

}  // namespace edi::xml
