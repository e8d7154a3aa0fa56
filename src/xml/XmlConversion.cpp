#include "xml/XmlConversion.h"

#include <cstdio>

namespace edi::xml {

void XmlConversion(app::AppState& state, cii::ErrorLog& log, const std::string& input,
                   const std::string& output, std::int32_t serial) {
  char serial8[16];
  std::snprintf(serial8, sizeof serial8, "%08d", static_cast<int>(serial));
  log.Write(0, std::string("--K408385 start--") + serial8, 0);
}

}  // namespace edi::xml
