#pragma once
// Carrying a converted file between CII and XML; the direction follows the input's extension.
#include <cstdint>
#include <string>

#include "app/AppState.h"
#include "platform/ErrorLog.h"

namespace edi::xml {

// Writes the start line, then converts input (ending "CII": CII to XML into output, one document
// per message group, see xml/CiiToXml.h; otherwise XML to CII appended to output, see
// cii/XmlToCii.h). The outcome is recorded only in the error log. An input that cannot be opened
// and database failures throw.
void XmlConversion(app::AppState& state, platform::ErrorLog& log, const std::string& input,
                   const std::string& output, std::int32_t serial);

// True when the input's last three characters, upper-cased, are "CII" (the whole name when it is
// shorter): the CII-to-XML direction.
bool IsCiiInput(const std::string& input);

}  // namespace edi::xml
