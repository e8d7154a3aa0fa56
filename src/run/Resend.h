#pragma once
// Sending a past run again from the archive (edi resend, the history window's 再送信): the run's
// archived send file(s) go out once more through the center's send method as it is configured
// now, without extracting or converting anew. The bytes sent are those the archive's record of the
// run (run/Archive.h) says were archived: each file is copied out of the archive into a private
// folder beside the out folder, its size and SHA-256 taken on the way, and a file that is not as it
// was archived is refused. The transport reads the copies (the run value's out folder is that
// private folder), so the bytes it sends are exactly those that were checked.
//
// Each attempt adds a row "20" of the run's serial with detail code "5300", closed with the
// attempt's code and naming the archived CII file; the run's own rows are never touched. [RETRY]
// applies as to a run's send. A resend holds the run lock of the base folder as a batch run does,
// and the lock of the run's center across the site (run/CenterHold.h); before anything else it
// closes this machine's runs that a killed process left open (run/AbandonedRuns.h). Its events go
// to the operational log and the database (run/RunLog.h).
//
// Refused before anything is sent, without any history row: another run holds the lock; "9200"
// another run or resend of the center holds it (on this machine or another); "5310" nothing to send
// again (no run of that serial, its run has not ended or its conversion did not end "0000", the
// center's method sends nothing or names no file for its data format, the archive keeps no record
// of the run's files (archived before records were kept, or archived by another machine of the
// site in an OLD_FILE this machine does not share: the machine is named) or the file is not in the
// archive); "5311" an archived file or the record is not as it was archived; "7002" and "6101" as
// the send stage; "9999" settings without the folders a send needs.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Settings.h"
#include "base/Outcome.h"
#include "platform/OperationLog.h"
#include "platform/Sha256.h"
#include "run/FileRoute.h"
#include "run/Stage.h"

namespace edi::run {

// The stage the progress window names while a resend runs.
inline const char* const kResendingText = "再送信中";

struct ResendRequest {
  std::int32_t serial = 0;
  std::string operatorCode;
  SaveChoice saveChoice = SaveChoice::ByProgramId;  // edi resend: the configured path of method W
};

struct ResentFile {
  std::string name;
  platform::FileDigest digest;
};

struct ResendOutcome {
  Outcome outcome;           // "0000" when sent; the send's code; a refusal's code
  bool refused = false;      // nothing was sent and nothing written to the history
  bool lockRefused = false;  // refused because another run holds the base folder
  std::string centerCode;
  std::string sendMethod;         // 送受信方式 as configured now
  std::vector<ResentFile> files;  // the archived files handed to the transport
};

// What a resend works with besides the program's state; the desktop and the tests set them.
struct ResendServices {
  // The settings of the resend; empty: the start-up settings. The desktop reads EDI.ini again.
  std::function<app::Settings(const app::AppState&)> settingsForResend;
  // The send; empty: SendStep of the resend (tests replace it).
  StageCall send;
  // Where the lines of the operational log go as well; empty: only into the log.
  platform::OperationLog::Echo logEcho;
  // True once the resend is to stop; empty: never.
  std::function<bool()> stopRequested;
  // The wait before a further attempt; empty: the real one (see RunServices).
  std::function<bool(int seconds)> waitBeforeRetry;
};

// The names of the run's archived files that the center's send method sends: "Z" the CII file;
// "M" those the mail attaches among the archived names (data format "C": the CII file; "X" the
// numbered XML documents); "W" and "S" the file of the data format's extension. Empty when the method
// sends nothing or names no file for its data format.
std::vector<std::string> FilesToResend(const app::RunContext& run, const std::vector<std::string>& archivedNames);

ResendOutcome Resend(app::AppState& state, const ResendRequest& request, const ResendServices& services = {});

}  // namespace edi::run
