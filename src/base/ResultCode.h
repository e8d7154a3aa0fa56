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
// The run was stopped (SIGTERM or SIGINT to the command-line tool) before it ended.
inline const ResultCode kRunStopped = "9100";

}  // namespace edi
