#pragma once
// The four-digit result that every stage and most routines hand back.
#include <string>

namespace edi {

using ResultCode = std::string;

inline const ResultCode kResultOk = "0000";
inline const ResultCode kResultFailure = "9999";

// Stage codes that reach the batch run driver.
inline const ResultCode kExtractionFailed = "4100";
inline const ResultCode kNoPartnerCompany = "7300";
inline const ResultCode kConversionFailed = "7200";
inline const ResultCode kNoControlRow = "7002";
inline const ResultCode kNoTransferPath = "6101";
inline const ResultCode kTransferFailed = "5002";
inline const ResultCode kMailOrRouteFailed = "5100";

// Codes of this system's own, for what the codes above cannot say.
// Send method "W": the operator cancelled the save dialog; nothing was written.
inline const ResultCode kSaveCancelled = "5101";
// The partner has the file, but the send's history row could not be written: never send again.
inline const ResultCode kDeliveredNotRecorded = "5900";
// The run was stopped (SIGTERM or SIGINT to the command-line tool) before it ended; also the end
// of a run whose process was gone (killed, or its machine stopped), closed by the next run there.
inline const ResultCode kRunStopped = "9100";
// A run or resend of a center refused before it started anything (no serial taken, nothing sent):
// another run or resend of the center holds it, on this machine or another of the site.
inline const ResultCode kCenterHeldElsewhere = "9200";

// Detail codes (詳細コード) of send rows ("20"): a send of the run's archived files again (edi
// resend, the history window), and a further attempt of a run's send after a failure that may
// pass ([RETRY]). A run's own first send keeps "0000".
inline const ResultCode kResendDetail = "5300";
inline const ResultCode kRetryDetail = "5301";
// A resend that is refused before anything is sent (no history row is written): nothing of the
// run to send again (no such serial, its conversion did not end "0000", its send file or the
// record of its archived files is not in the archive, or the center's method sends nothing), and
// an archived file that is no longer as it was archived (size or SHA-256 differ).
inline const ResultCode kResendNothingToSend = "5310";
inline const ResultCode kResendArchiveChanged = "5311";

}  // namespace edi
