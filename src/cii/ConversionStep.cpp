/*
 * Returns kResultFailure on every call, without using its arguments.
 */
#include "cii/ConversionStep.h"

namespace edi::cii {

ResultCode ConversionStep(app::AppState& state, const std::string& centerCode, std::int32_t serial) {
  return kResultFailure;
}

}  // namespace edi::cii
