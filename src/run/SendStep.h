#pragma once
// The send stage of a run: the center's send method chooses the TCP transfer package ("Z"),
// mail ("M") or a file the operator picks ("W"); any other method sends nothing. A successful
// send records one history branch ("20").
#include "app/RunContext.h"
#include "base/Outcome.h"
#include "run/FileRoute.h"
#include "run/Stage.h"

namespace edi::run {

struct SendOptions {
  SaveChoice saveChoice = SaveChoice::ByProgramId;  // how method "W" finds its destination
};

Outcome SendStep(const app::RunContext& run, RunServices& services, const SendOptions& options = {});

}  // namespace edi::run
