#pragma once
// The four-digit result codes of the programs: a type of their own, whose only values are the
// named constants below. Each has the place where it is found and its meaning in the one table of
// codes (CodeTable(), what `edi codes` and the README print). A code that comes from outside (the
// transfer package's status, an SMTP reply, an exit status, a database error) is never one of
// these: it belongs in the reason that goes with a code.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace edi {

// Where a code is found.
enum class CodePlace : std::uint8_t {
  kRun,     // 終了コード of a run's or a stage's row, edi run, the failed cell of the grid
  kDetail,  // 詳細コード of an extraction or a send row
  kResend,  // a resend refused before anything was sent
  kCiiLog,  // ERR.LOG of the conversion into CII
  kXmlLog,  // ERR.LOG of the XML form
};

class ResultCode {
 public:
  // Success of a run.
  constexpr ResultCode() = default;

  constexpr std::uint16_t Number() const { return number_; }
  constexpr CodePlace Place() const { return place_; }
  // The four digits, as written to the history, ERR.LOG and every output.
  std::string Text() const;
  // What it means, from the table.
  std::string_view Meaning() const;

  // The same code in the same place.
  constexpr bool operator==(const ResultCode&) const = default;
  // Its four digits are these (a stored 終了コード, a test's expectation).
  bool operator==(std::string_view digits) const { return Text() == digits; }

 private:
  constexpr ResultCode(std::uint16_t number, CodePlace place) : number_(number), place_(place) {}
  friend constexpr ResultCode DefineCode(std::uint16_t number, CodePlace place);

  std::uint16_t number_ = 0;
  CodePlace place_ = CodePlace::kRun;
};

// Only the constants below are made with it.
constexpr ResultCode DefineCode(std::uint16_t number, CodePlace place) { return ResultCode(number, place); }

std::ostream& operator<<(std::ostream& out, const ResultCode& code);

// ---- What a run and its stages end with ----
inline constexpr ResultCode kResultOk = DefineCode(0, CodePlace::kRun);
inline constexpr ResultCode kExtractionFailed = DefineCode(4100, CodePlace::kRun);
inline constexpr ResultCode kNoPartnerCompany = DefineCode(7300, CodePlace::kRun);
inline constexpr ResultCode kConversionFailed = DefineCode(7200, CodePlace::kRun);
inline constexpr ResultCode kNoControlRow = DefineCode(7002, CodePlace::kRun);
inline constexpr ResultCode kNoTransferPath = DefineCode(6101, CodePlace::kRun);
inline constexpr ResultCode kTransferFailed = DefineCode(5002, CodePlace::kRun);
inline constexpr ResultCode kMailOrRouteFailed = DefineCode(5100, CodePlace::kRun);
// Send method "S" (SFTP): the transfer failed (connection, upload, rename, the [SFTP] settings or
// the destination URL); the host's key is not in [SFTP] KnownHosts; the host's key differs from
// the one KnownHosts holds for it; the server refused the log-in. The server's message, where
// there is one, is in the reason.
inline constexpr ResultCode kSftpTransferFailed = DefineCode(5200, CodePlace::kRun);
inline constexpr ResultCode kSftpHostKeyUnknown = DefineCode(5201, CodePlace::kRun);
inline constexpr ResultCode kSftpHostKeyChanged = DefineCode(5202, CodePlace::kRun);
inline constexpr ResultCode kSftpLoginRefused = DefineCode(5203, CodePlace::kRun);
// Send method "W": the operator cancelled the save dialog; nothing was written.
inline constexpr ResultCode kSaveCancelled = DefineCode(5101, CodePlace::kRun);
// The partner has the file, but the send's history row could not be written: never send again.
inline constexpr ResultCode kDeliveredNotRecorded = DefineCode(5900, CodePlace::kRun);
// The run was stopped (SIGTERM or SIGINT to the command-line tool) before it ended; also the end
// of a run whose process was gone (killed, or its machine stopped), closed by the next run there.
inline constexpr ResultCode kRunStopped = DefineCode(9100, CodePlace::kRun);
// A center not run because another run or resend of it holds it, on this machine or another of
// the site: nothing was started and no serial taken.
inline constexpr ResultCode kCenterHeldElsewhere = DefineCode(9200, CodePlace::kRun);
inline constexpr ResultCode kResultFailure = DefineCode(9999, CodePlace::kRun);

// ---- 詳細コード of extraction and send rows ----
inline constexpr ResultCode kDetailOk = DefineCode(0, CodePlace::kDetail);
// Beside 4100: the extraction program could not be started, or it left no status file.
inline constexpr ResultCode kExtractionNotStarted = DefineCode(1, CodePlace::kDetail);
inline constexpr ResultCode kExtractionNoStatusFile = DefineCode(2, CodePlace::kDetail);
// A send of the run's archived files again (edi resend, the history window), and a further
// attempt of a run's send after a failure that may pass ([RETRY]). A run's own send keeps 0000.
inline constexpr ResultCode kResendDetail = DefineCode(5300, CodePlace::kDetail);
inline constexpr ResultCode kRetryDetail = DefineCode(5301, CodePlace::kDetail);

// ---- A resend refused before anything is sent (no history row is written) ----
// Nothing of the run to send again (no such serial, its conversion did not end 0000, its send
// file or the record of its archived files is not in the archive, the center's method sends
// nothing), and an archived file that is no longer as it was archived (size or SHA-256 differ).
inline constexpr ResultCode kResendNothingToSend = DefineCode(5310, CodePlace::kResend);
inline constexpr ResultCode kResendArchiveChanged = DefineCode(5311, CodePlace::kResend);
// Another run or resend of the run's center holds it, on this machine or another of the site.
inline constexpr ResultCode kResendCenterHeld = DefineCode(9200, CodePlace::kResend);

// ---- ERR.LOG of the conversion into CII ----
inline constexpr ResultCode kCiiStart = DefineCode(0, CodePlace::kCiiLog);
inline constexpr ResultCode kCiiNoGroupInfo = DefineCode(1, CodePlace::kCiiLog);
inline constexpr ResultCode kCiiNoFormatInfo = DefineCode(2, CodePlace::kCiiLog);
inline constexpr ResultCode kCiiNoEdiLayout = DefineCode(3, CodePlace::kCiiLog);
inline constexpr ResultCode kCiiNoLocalLayout = DefineCode(4, CodePlace::kCiiLog);
inline constexpr ResultCode kCiiBadMultiDetailNo = DefineCode(5, CodePlace::kCiiLog);
inline constexpr ResultCode kCiiBadItemNo = DefineCode(6, CodePlace::kCiiLog);
// What a partner's translator would reject or misread, refused with a reason that names the group
// or the row and the value: a message group that would pass 99999 messages (its trailer's count
// and the message numbers have five digits), a 格納モード of FL1916 other than "M", "S" or a blank,
// and a 項目№ of an EDI-layout item outside 1-61439 (what a two-byte tag holds).
inline constexpr ResultCode kCiiTooManyMessages = DefineCode(101, CodePlace::kCiiLog);
inline constexpr ResultCode kCiiUnknownStorageMode = DefineCode(102, CodePlace::kCiiLog);
inline constexpr ResultCode kCiiItemNoOutOfRange = DefineCode(103, CodePlace::kCiiLog);
// A line of the local file longer than any record (cii::LineReader::kMaxLineBytes): the
// conversion stops before it.
inline constexpr ResultCode kCiiRecordTooLong = DefineCode(104, CodePlace::kCiiLog);
inline constexpr ResultCode kCiiFailure = DefineCode(9999, CodePlace::kCiiLog);

// ---- ERR.LOG of the XML form (both directions) ----
inline constexpr ResultCode kXmlStart = DefineCode(0, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlNoFormat = DefineCode(1, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlNoLayout = DefineCode(3, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlInputEnds = DefineCode(7, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlUnknownBlock = DefineCode(8, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlInvalidLength = DefineCode(9, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlBadStorageMode = DefineCode(10, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlBadCharset = DefineCode(11, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlNotXmlContent = DefineCode(12, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlBadNesting = DefineCode(13, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlEmptyElement = DefineCode(14, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlOutsideGroup = DefineCode(15, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlBadMultiDetailNo = DefineCode(16, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlCannotWrite = DefineCode(17, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlUnreadable = DefineCode(18, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlNotConvertible = DefineCode(19, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlNotCii = DefineCode(20, CodePlace::kXmlLog);
inline constexpr ResultCode kXmlFailure = DefineCode(9999, CodePlace::kXmlLog);

// One row of the table of codes.
struct CodeRow {
  ResultCode code;
  std::string_view meaning;  // for the operator and support
};

// Every code, in the order `edi codes` prints them.
const std::vector<CodeRow>& CodeTable();

// The name of a place as the table prints it ("run", "detail", "resend", "ERR.LOG CII", ...).
std::string_view PlaceName(CodePlace place);

// The code of a place whose four digits are these; nullopt when there is none (a stored value
// written by another program, say).
std::optional<ResultCode> CodeOfText(std::string_view digits, CodePlace place);

}  // namespace edi
