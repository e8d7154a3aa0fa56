// The XML conversion control: the start line and the direction by the input's extension.
#include "xml/XmlConversion.h"

#include <algorithm>
#include <cctype>

#include "cii/BlockReader.h"
#include "xml/CiiToXml.h"
#include "xml/XmlToCii.h"

namespace edi::xml {

bool IsCiiInput(const std::string& input) {
  // Without the length test, size() - 3 would wrap around for a shorter name and substr would
  // throw. No dot is asked for: "a.cii" and "xcii" both pass.
  std::string tail = input.size() > 3 ? input.substr(input.size() - 3) : input;
  // toupper is undefined for negative values, which bytes of a non-ASCII name can be as plain
  // char.
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return tail == "CII";
}

std::optional<ResultCode> XmlConversion(cii::DefinitionSource& definitions, platform::ErrorLog& log,
                                        const std::string& input, const std::string& output,
                                        const std::string& serialText) {
  // Written before any file is opened, so the line is logged even when the conversion throws.
  log.Write(kXmlStart, "--K408385 start--" + serialText);
  if (IsCiiInput(input)) return ConvertCiiToXml(definitions, log, input, output).code;
  return xml::XmlToCii(definitions, log, input, output).code;
}

}  // namespace edi::xml
