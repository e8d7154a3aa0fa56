#pragma once
// The conversion stage of a run: every local file of the run into the run's CII file, one history
// branch per file, and the XML form for XML centers.
#include <cstdint>
#include <string>

#include "app/RunContext.h"
#include "base/Outcome.h"
#include "cii/Encoder.h"
#include "db/DbConnection.h"
#include "platform/ErrorLog.h"
#include "run/Stage.h"

namespace edi::run {

Outcome ConversionStep(const app::RunContext& run, RunServices& services);

// The mode of ConvertToCii that converts a local file into CII.
inline const std::string kLocalToCii = "1";

// Converts one local file into the output file (appending) with the definitions of the database:
// writes the start line "0000--K408395 start--" + serial8 + two blanks + "yyyy/mm/dd hh:mm:ss" to
// the log, then encodes. Returns kResultOk, the code that stopped the encoder (0001-0006, logged
// as well), or 9999 for any other failure, which is logged as 9999 with a short reason. `last` receives
// the BPID, 情報区分 and 格納モード of the last group read from this file. `options` limit the
// encoder's workers ([PERF] Threads). Never throws.
ResultCode ConvertToCii(db::DbConnection* db, platform::ErrorLog& log, std::int32_t serial, const std::string& mode,
                        const std::string& localPath, const std::string& outputPath, cii::GroupSummary* last = nullptr,
                        const cii::EncoderOptions& options = {});

// The same with definitions from any source (tests, tools).
ResultCode ConvertToCii(cii::DefinitionSource& definitions, platform::ErrorLog& log, std::int32_t serial,
                        const std::string& mode, const std::string& localPath, const std::string& outputPath,
                        cii::GroupSummary* last = nullptr, const cii::EncoderOptions& options = {});

}  // namespace edi::run
