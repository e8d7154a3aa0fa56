#pragma once
// The conversion stage of a run: every local file of the run into the run's CII file, one history
// branch per file, and the XML form for XML centers.
#include <cstdint>
#include <string>

#include "app/AppState.h"
#include "app/ResultCode.h"

namespace edi::cii {

ResultCode ConversionStep(app::AppState& state, const std::string& centerCode, std::int32_t serial);

}  // namespace edi::cii
