// The table of every result code: stage results, extraction details, and the codes of ERR.LOG.
#include "cli/CodeTable.h"

#include <cstdio>

#include "base/ResultCode.h"
#include "cii/BlockReader.h"
#include "cii/CiiReader.h"
#include "cii/Encoder.h"
#include "xml/CiiToXml.h"
#include "xml/XmlToCii.h"
#include "xml/XmlWriter.h"

namespace edi::cli {
namespace {

// Gives the program's result codes as one fixed list, each row holding the code as text, the place
// where it appears and its meaning. Codes kept as plain numbers pass through Four, so that they
// stand in the same text form as the named constants and literals beside them. The rows are
// grouped by place: run, detail, resend, CII conversion, XML form. A code alone does not identify
// a row, since the same one can mean different things in different places. The list is built at
// the first call and shared by later callers.
std::string Four(int code) {
  // Sixteen characters are more than a 32-bit int can need: at most ten digits, a sign and the
  // closing zero make twelve.
  char text[16];
  // The width of four is a minimum filled with zeros, not a limit: 0 becomes "0000" and 12 becomes
  // "0012", while 12345 would keep all five digits. Passing the buffer's size keeps the write
  // inside it whatever the number is.
  std::snprintf(text, sizeof text, "%04d", code);
  // The characters are copied into the returned string before the local buffer goes out of scope.
  return text;
}

}  // namespace

// Callers get a reference to the one table and cannot change it. Look a code up together with its
// place, or expect several rows: Four(0) appears as "0000" under both kWhereCii and kWhereXml, for
// the start lines of two different conversions, and kResultFailure has a row under kWhereRun,
// kWhereCii and kWhereXml. A search that stops at the first match of the code would give only one
// of these meanings.
const std::vector<CodeRow>& CodeTable() {
  // A static local is filled once, on the first call, and the language makes concurrent first
  // calls wait until it is complete. Filling it then, rather than while globals are being set up,
  // also means this file has no start-up work of its own. The rows keep the order written here, so
  // a new code belongs in the group of its place, and one that can appear in two places needs a
  // row in each.
  static const std::vector<CodeRow> table = {
      // What a run and its stages end with (the run's row, edi run, the failed grid cell).
      {kResultOk, kWhereRun, "success"},
      {kExtractionFailed, kWhereRun, "extraction: the extraction program could not be started or left no status file"},
      {kNoPartnerCompany, kWhereRun,
       "extraction: the center has no row in FL1915センタ利用企業マスタ (or it could not be read)"},
      {kConversionFailed, kWhereRun,
       "conversion: no local data file of the run, or the conversion of its last file or its XML form failed "
       "(the file's row holds the detailed code)"},
      {kNoControlRow, kWhereRun, "send: the center has no row in FL1903EDI制御マスタ (or it could not be read)"},
      {kNoTransferPath, kWhereRun, "send: method Z (TCP) with an empty QTX送信ファイルパス"},
      {kTransferFailed, kWhereRun, "send: the transfer through the TCP transfer package failed"},
      {kMailOrRouteFailed, kWhereRun, "send: the mail (method M) or the copy to a file (method W) failed"},
      {kSaveCancelled, kWhereRun, "send: method W, the operator cancelled the save dialog; nothing was written"},
      {kDeliveredNotRecorded, kWhereRun,
       "send: the partner has the file but its history row could not be written (送信済): do not send it again"},
      {kRunStopped, kWhereRun, "the run was stopped (SIGTERM or SIGINT to edi run): its open rows are closed (中断)"},
      {kResultFailure, kWhereRun,
       "any stage: a failure without a more specific code (database, file, missing data, an unexpected "
       "error); also a run that got no serial number (通番ｴﾗｰ)"},
      // Beside 4100 in an extraction row.
      {"0001", kWhereDetail, "the extraction program could not be started (or its command file not written)"},
      {"0002", kWhereDetail, "the extraction program left no status file"},
      {kResendDetail, kWhereDetail,
       "a send row (20) of a resend of the run's archived files (edi resend, the history window's 再送信)"},
      {kRetryDetail, kWhereDetail,
       "a send row (20) of a further attempt after a failure that may pass ([RETRY] Count)"},
      // A resend refused before anything was sent: no history row is written.
      {kResendNothingToSend, kWhereResend,
       "refused: nothing to send again (no run of the serial, not ended, its conversion did not end 0000, the "
       "center's method sends nothing, or the file or the archive's record of the run's files is not in OLD_FILE)"},
      {kResendArchiveChanged, kWhereResend,
       "refused: an archived file is not as it was archived (size or SHA-256 differ), or the archive's record "
       "of the run cannot be read"},
      // ERR.LOG of the conversion into CII; the failed file's conversion row holds the code too.
      {Four(0), kWhereCii, "\"--K408395 start--\" and the serial: a file's conversion begins"},
      {Four(cii::kNoGroupInfo), kWhereCii, "no FL1916メッセージグループ情報マスタ row for a group key"},
      {Four(cii::kNoFormatInfo), kWhereCii, "no FL1902フォーマット情報マスタ row for the group"},
      {Four(cii::kNoEdiLayout), kWhereCii, "no EDI layout rows in FL1903レコードフォーマット情報マスタ"},
      {Four(cii::kNoLocalLayout), kWhereCii, "no local layout rows in FL1903レコードフォーマット情報マスタ"},
      {Four(cii::kBadMultiDetailNo), kWhereCii, "a group's multi-detail number cannot be encoded"},
      {Four(cii::kBadItemNo), kWhereCii, "an item number cannot be encoded"},
      {Four(cii::kRecordTooLong), kWhereCii,
       "a line of the local file longer than 8 MiB (8388608 bytes): the conversion stops before it"},
      {kResultFailure, kWhereCii,
       "another failure, with a short reason (a file that cannot be read, a database error, a file not "
       "copied to the archive or not renamed)"},
      // ERR.LOG of the XML form.
      {Four(0), kWhereXml, "\"--K408385 start--\" and the serial: the XML form of a run's file begins"},
      {Four(xml::kCodeNoFormat), kWhereXml,
       "no format row (FL1902) for a group's 情報区分 and BPID: the file ends (xml2cii: the CII file is left as it "
       "was)"},
      {Four(xml::kCodeNoLayout), kWhereXml, "no EDI layout rows for them: the file ends (xml2cii: likewise)"},
      {Four(xml::kCodeInputEnds), kWhereXml, "the CII input ends inside a header, trailer, message head or block"},
      {Four(xml::kCodeUnknownBlock), kWhereXml, "a block start that names no block kind: reading goes on"},
      {Four(cii::kCodeInvalidLength), kWhereXml, "an element length byte that is neither 0-239 nor 0xF2"},
      {Four(cii::kCodeBadStorageMode), kWhereXml,
       "a storage mode other than S, M or blank (xml2cii: JPC23 missing or unknown): the file ends"},
      {Four(xml::kCodeBadXmlCharset), kWhereXml, "XML文字コード other than M, U or S: the group gets no document"},
      {Four(xml::kCodeNotXmlContent), kWhereXml, "a name or value XML cannot hold: the group gets no document"},
      {Four(cii::kCodeBadNesting), kWhereXml,
       "a separator or group end outside a group, or groups nested too deep: no document"},
      {Four(cii::kCodeEmptyElement), kWhereXml, "an element of length 0: the element is dropped"},
      {Four(xml::kCodeOutsideGroup), kWhereXml, "a message or trailer outside a message group"},
      {Four(cii::kCodeBadMultiDetailNo), kWhereXml, "a layout multi-detail number that is no number: no document"},
      {Four(xml::kCodeCannotWrite), kWhereXml, "the document cannot be written (folder, disk): no document"},
      {Four(xml::kCodeXmlUnreadable), kWhereXml,
       "an XML document that cannot be read: not well-formed, or with a DOCTYPE or entity declarations"},
      {Four(xml::kCodeXmlNotConvertible), kWhereXml,
       "an XML document that cannot be converted into CII (a value without a Shift-JIS form, a B value that "
       "is not hexadecimal, a number that cannot be encoded, a value over 65535 bytes)"},
      {Four(xml::kCodeNotCii), kWhereXml,
       "1000 block starts in a row that name no block kind: the file is no CII, reading stops"},
      {kResultFailure, kWhereXml, "another failure of the XML form, with a short reason"},
  };
  // The table has static storage, so the reference stays valid after the return, and pointers to
  // its rows do too, because nothing adds to the vector later.
  return table;
}

}  // namespace edi::cli
