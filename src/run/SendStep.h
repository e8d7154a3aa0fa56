#pragma once
// The send stage of a run: the center's send method chooses the TCP transfer package ("Z"),
// mail ("M") or a file the operator picks ("W"); any other method sends nothing. A successful
// send records one history branch ("20").
#include <cstdint>
#include <string>

#include "app/AppState.h"
#include "base/ResultCode.h"
#include "run/FileRoute.h"

namespace edi::run {

struct SendOptions {
  SaveChoice saveChoice = SaveChoice::ByProgramId;  // how method "W" finds its destination
};

ResultCode SendStep(app::AppState& state, const std::string& centerCode, std::int32_t serial,
                    const std::string& programId, const SendOptions& options = {});

}  // namespace edi::run
