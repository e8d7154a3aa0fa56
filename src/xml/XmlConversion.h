#pragma once
// Carrying a converted file between CII and XML; the direction follows the input's extension.
#include <cstdint>
#include <string>

#include "app/AppState.h"
#include "cii/ErrorLog.h"

namespace edi::xml {

// Writes the start line, then converts input (ending "CII": CII to XML into output; otherwise
// XML to CII appended to output). The outcome is recorded only in the error log.
void XmlConversion(app::AppState& state, cii::ErrorLog& log, const std::string& input,
                   const std::string& output, std::int32_t serial);

}  // namespace edi::xml
