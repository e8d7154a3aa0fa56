#pragma once
// Carrying a converted file between CII and XML; the direction follows the input's extension.
#include <cstdint>
#include <optional>
#include <string>

#include "cii/Encoder.h"
#include "platform/ErrorLog.h"

namespace edi::xml {

// Writes the start line (with the run's serial as its eight-digit text), then converts input (ending "CII": CII to XML
// into output, one document per message group, see xml/CiiToXml.h; otherwise XML to CII appended to output, see
// xml/XmlToCii.h). Gives the first code that ended the conversion or cost a document (also in the
// error log); none when there was none. An input that cannot be opened and database failures
// throw.
std::optional<ResultCode> XmlConversion(cii::DefinitionSource& definitions, platform::ErrorLog& log,
                                        const std::string& input, const std::string& output,
                                        const std::string& serialText);

// True when the input's last three characters, upper-cased, are "CII" (the whole name when it is
// shorter): the CII-to-XML direction.
bool IsCiiInput(const std::string& input);

}  // namespace edi::xml
