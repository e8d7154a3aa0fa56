// The one table of result codes: every code with the place where it is found and its meaning.
#include "base/ResultCode.h"

#include <cstdio>
#include <ostream>

namespace edi {

// Pads with zeros to at least four digits: 0 becomes "0000" and 42 becomes "0042". A larger number
// is not cut down to four, since the 4 in the format is a minimum width.
std::string ResultCode::Text() const {
  // Room for seven digits and the terminating zero; snprintf never writes past the size it is
  // given.
  char digits[8];
  // The cast makes the argument match %u, which reads an unsigned int from the variable arguments
  // whatever the type of number_ is.
  std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(number_));
  return digits;
}

// Looks the code up in CodeTable() on each call instead of carrying the text in the code. The
// returned view points into a literal of the table, so it stays valid after the call.
std::string_view ResultCode::Meaning() const {
  for (const CodeRow& row : CodeTable()) {
    if (row.code == *this) return row.meaning;
  }
  // An empty view tells the caller that the code has no row. OperatorText differs here: it answers
  // an unknown code with a general error sentence.
  return {};
}

// Prints the digits only. The place is not shown, so codes of two places with the same digits
// would look alike in a log or a test message; PlaceName gives the missing half.
std::ostream& operator<<(std::ostream& out, const ResultCode& code) { return out << code.Text(); }

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a place is added.
std::string_view PlaceName(CodePlace place) {
  switch (place) {
    case CodePlace::kRun: return "run";
    case CodePlace::kDetail: return "detail";
    case CodePlace::kResend: return "resend";
    case CodePlace::kCiiLog: return "ERR.LOG CII";
    case CodePlace::kXmlLog: return "ERR.LOG XML";
  }
  // Reached only by a value that is none of the enumerators handled above; the empty name keeps
  // the function from running off its end.
  return {};
}

// Turns digits read back as text into the table's own constant. Digits alone do not settle which
// code is meant, so the caller has to say where they were found: a row with the right digits but
// another place is passed over.
std::optional<ResultCode> CodeOfText(std::string_view digits, CodePlace place) {
  for (const CodeRow& row : CodeTable()) {
    // The place is a property of the code itself, not a column of the row, so a row moved to
    // another group of the table is still found under the same place.
    if (row.code.Place() == place && row.code == digits) return row.code;
  }
  // Digits without a row at this place give nullopt, even when another place has a row for them;
  // the caller decides what an unknown code means.
  return std::nullopt;
}

// The one list that Meaning and CodeOfText search, both from the top and both stopping at the
// first match, so a code must stand here once. As a static inside the function it is built on the
// first call, by one thread even when several arrive together, and stays until the program ends. A
// new code needs its row here and a sentence in OperatorTexts(). The limits in the meanings are
// plain text, for example 8 MiB as 8 x 1024 x 1024 = 8388608 bytes: nothing here ties them to the
// code that applies them.
const std::vector<CodeRow>& CodeTable() {
  static const std::vector<CodeRow> table = {
      // What a run and its stages end with (the run's row, edi run, the failed grid cell).
      {kResultOk, "success"},
      {kExtractionFailed, "extraction: the extraction program could not be started or left no status file"},
      {kNoPartnerCompany, "extraction: the center has no row in FL1915センタ利用企業マスタ (or it could not be read)"},
      {kConversionFailed,
       "conversion: no local data file of the run, or the conversion of its last file or its XML form failed "
       "(the file's row holds the detailed code)"},
      {kNoControlRow, "send: the center has no row in FL1903EDI制御マスタ (or it could not be read)"},
      {kNoTransferPath, "send: method Z (TCP) or S (SFTP) with an empty QTX送信ファイルパス"},
      {kTransferFailed,
       "send: the transfer through the TCP transfer package failed (the package's own status code is in the reason)"},
      {kMailOrRouteFailed, "send: the mail (method M) or the copy to a file (method W) failed"},
      {kSftpTransferFailed,
       "send: the SFTP transfer (method S) failed: connection, upload, rename, the [SFTP] settings or the "
       "sftp:// URL of QTX送信ファイルパス (the server's message in the reason); the temporary .NAME.part is removed "
       "where the server lets us"},
      {kSftpHostKeyUnknown,
       "send: method S, the host's key is not in [SFTP] KnownHosts: refused before logging in, nothing sent"},
      {kSftpHostKeyChanged,
       "send: method S, the host's key differs from the one [SFTP] KnownHosts holds for it: refused before "
       "logging in, nothing sent"},
      {kSftpLoginRefused,
       "send: method S, the server refused the log-in (the key of [SFTP] KeyFile, or the password): nothing sent"},
      {kSaveCancelled, "send: method W, the operator cancelled the save dialog; nothing was written"},
      {kDeliveredNotRecorded,
       "send: the partner has the file but its history row could not be written (送信済): do not send it again"},
      {kRunStopped,
       "the run was stopped (SIGTERM or SIGINT to edi run): its open rows are closed (中断); also a run whose "
       "process was gone (killed, or its machine stopped), closed by the next run on that machine"},
      {kCenterHeldElsewhere,
       "not run: another run of the center holds it, on this machine or another of the site (他端末処理中); "
       "nothing was started and no serial taken"},
      {kResultFailure,
       "any stage: a failure without a more specific code (database, file, missing data, an unexpected "
       "error); also a run that got no serial number (通番ｴﾗｰ)"},
      // 詳細コード of extraction rows (beside 4100) and of send rows.
      {kDetailOk, "a row with nothing to add: an extraction line or a run's own send that ended 0000"},
      {kExtractionNotStarted, "the extraction program could not be started (or its command file not written)"},
      {kExtractionNoStatusFile, "the extraction program left no status file"},
      {kResendDetail,
       "a send row (20) of a resend of the run's archived files (edi resend, the history window's 再送信)"},
      {kRetryDetail, "a send row (20) of a further attempt after a failure that may pass ([RETRY] Count)"},
      // A resend refused before anything was sent: no history row is written.
      {kResendNothingToSend,
       "refused: nothing to send again (no run of the serial, not ended, its conversion did not end 0000, the "
       "center's method sends nothing, or the file or the archive's record of the run's files is not in OLD_FILE; a "
       "run of another machine whose OLD_FILE this one does not share: that machine is named)"},
      {kResendArchiveChanged,
       "refused: an archived file is not as it was archived (size or SHA-256 differ), or the archive's record "
       "of the run cannot be read"},
      {kResendCenterHeld,
       "refused: another run or resend of the run's center holds it, on this machine or another of the site"},
      // ERR.LOG of the conversion into CII; the failed file's conversion row holds the code too.
      {kCiiStart, "\"--K408395 start--\" and the serial: a file's conversion begins"},
      {kCiiNoGroupInfo, "no FL1916メッセージグループ情報マスタ row for a group key"},
      {kCiiNoFormatInfo, "no FL1902フォーマット情報マスタ row for the group"},
      {kCiiNoEdiLayout, "no EDI layout rows in FL1903レコードフォーマット情報マスタ"},
      {kCiiNoLocalLayout, "no local layout rows in FL1903レコードフォーマット情報マスタ"},
      {kCiiBadMultiDetailNo, "a group's multi-detail number cannot be encoded"},
      {kCiiBadItemNo, "an item number cannot be encoded"},
      {kCiiTooManyMessages,
       "a message group would pass 99999 messages (the trailer's count and the message numbers have five "
       "digits): the file's conversion stops at its 100000th record, the reason names the group"},
      {kCiiUnknownStorageMode,
       "a FL1916メッセージグループ情報マスタ row whose 格納モード is not \"M\", \"S\" or a blank: nothing of the "
       "group is written, the reason names the row and the value"},
      {kCiiItemNoOutOfRange,
       "an EDI-layout item of FL1903レコードフォーマット情報マスタ whose 項目№ is outside 1-61439 (what a "
       "two-byte tag holds): nothing of the group is written, the reason names the row and the value"},
      {kCiiRecordTooLong, "a line of the local file longer than 8 MiB (8388608 bytes): the conversion stops before it"},
      {kCiiFailure,
       "another failure, with a short reason (a file that cannot be read, a database error, a file not "
       "copied to the archive or not renamed)"},
      // ERR.LOG of the XML form.
      {kXmlStart, "\"--K408385 start--\" and the serial: the XML form of a run's file begins"},
      {kXmlNoFormat,
       "no format row (FL1902) for a group's 情報区分 and BPID: the file ends (xml2cii: the CII file is left as it "
       "was)"},
      {kXmlNoLayout, "no EDI layout rows for them: the file ends (xml2cii: likewise)"},
      {kXmlInputEnds, "the CII input ends inside a header, trailer, message head or block"},
      {kXmlUnknownBlock, "a block start that names no block kind: reading goes on"},
      {kXmlInvalidLength, "an element length byte that is neither 0-239 nor 0xF2"},
      {kXmlBadStorageMode,
       "a storage mode other than S, M or blank (xml2cii: JPC23 missing or unknown): the file ends"},
      {kXmlBadCharset, "XML文字コード other than M, U or S: the group gets no document"},
      {kXmlNotXmlContent, "a name or value XML cannot hold: the group gets no document"},
      {kXmlBadNesting, "a separator or group end outside a group, or groups nested too deep: no document"},
      {kXmlEmptyElement, "an element of length 0: the element is dropped"},
      {kXmlOutsideGroup, "a message or trailer outside a message group"},
      {kXmlBadMultiDetailNo, "a layout multi-detail number that is no number: no document"},
      {kXmlCannotWrite, "the document cannot be written (folder, disk): no document"},
      {kXmlUnreadable,
       "an XML document that cannot be read: not well-formed, or with a DOCTYPE or entity declarations"},
      {kXmlNotConvertible,
       "an XML document that cannot be converted into CII (a value without a Shift-JIS form, a B value that "
       "is not hexadecimal, a number that cannot be encoded, a value over 65535 bytes)"},
      {kXmlNotCii, "1000 block starts in a row that name no block kind: the file is no CII, reading stops"},
      {kXmlFailure, "another failure of the XML form, with a short reason"},
  };
  // Handed out by const reference: callers loop over the shared table without copying it and
  // cannot change it.
  return table;
}

}  // namespace edi
