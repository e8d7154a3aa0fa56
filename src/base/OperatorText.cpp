// The Japanese sentence of every result code.
#include "base/OperatorText.h"

namespace edi {

// The table is built on the first call and lives until the program ends, so the returned reference
// and the views in its rows stay valid. Rows are found by their code, not by position; the group
// comments are for the reader only. Long sentences are adjacent literals that the compiler joins
// with nothing between them. Some sentences repeat limits as plain text (99999 messages, 8 MiB,
// item numbers 1 to 61439, 1000 unreadable blocks), as the rows of CodeTable() do, so a changed
// limit means changing both tables.
const std::vector<OperatorTextRow>& OperatorTexts() {
  static const std::vector<OperatorTextRow> table = {
      // What a run and its stages end with.
      {kResultOk, "正常に終了しました。"},
      {kExtractionFailed,
       "データ抽出プログラムを起動できなかったか、抽出プログラムが結果のファイルを残しませんでした。"},
      {kNoPartnerCompany, "センタ利用企業マスタ(FL1915)にこのセンターの行がないため、データを抽出できませんでした。"},
      {kConversionFailed,
       "変換するデータファイルがないか、CII(またはXML)"
       "への変換に失敗しました。詳しいコードは履歴のファイルの行にあります。"},
      {kNoControlRow, "EDI制御マスタ(FL1903)にこのセンターの行がないため、送信できませんでした。"},
      {kNoTransferPath, "EDI制御マスタのQTX送信ファイルパスが空のため、送信できませんでした。"},
      {kTransferFailed, "TCP手順の送信パッケージによる転送に失敗しました。"},
      {kMailOrRouteFailed, "メールの送信、またはファイルへの保存に失敗しました。"},
      {kSftpTransferFailed, "SFTPによる送信に失敗しました。"},
      {kSftpHostKeyUnknown, "送信先サーバの鍵が登録されていないため、接続する前に止めました。何も送信していません。"},
      {kSftpHostKeyChanged,
       "送信先サーバの鍵が登録されている鍵と違うため、接続する前に止めました。何も送信していません。"},
      {kSftpLoginRefused, "送信先サーバにログインを拒否されました。何も送信していません。"},
      {kSaveCancelled, "保存先の指定が取り消されたため、何も書き込んでいません。"},
      {kDeliveredNotRecorded,
       "相手先には送信済みですが、送信の履歴を書き込めませんでした。もう一度送信しないでください。"},
      {kRunStopped, "処理が中断されました。"},
      {kCenterHeldElsewhere, "このセンターは他の処理(この端末か他の端末)が処理中のため、処理しませんでした。"},
      {kResultFailure, "処理中にエラーが発生しました。"},
      // 詳細コード of extraction and send rows.
      {kDetailOk, "正常に終了しました。"},
      {kExtractionNotStarted, "データ抽出プログラムを起動できませんでした。"},
      {kExtractionNoStatusFile, "データ抽出プログラムが結果のファイルを残しませんでした。"},
      {kResendDetail, "アーカイブから再送信しました。"},
      {kRetryDetail, "失敗した送信をもう一度試みました。"},
      // A resend refused before anything was sent.
      {kResendNothingToSend,
       "再送信できるものがありません(処理が終わっていないか、変換が正常に終わっていないか、"
       "アーカイブにファイルがありません)。"},
      {kResendArchiveChanged, "アーカイブのファイルが保管したときと違うため、再送信しませんでした。"},
      {kResendCenterHeld, "このセンターは他の処理(この端末か他の端末)が処理中のため、再送信しませんでした。"},
      // ERR.LOG of the conversion into CII.
      {kCiiStart, "ファイルの変換を始めました。"},
      {kCiiNoGroupInfo, "メッセージグループ情報マスタ(FL1916)に該当する行がありません。"},
      {kCiiNoFormatInfo, "フォーマット情報マスタ(FL1902)に該当する行がありません。"},
      {kCiiNoEdiLayout, "レコードフォーマット情報マスタ(FL1903)にEDIレイアウトの行がありません。"},
      {kCiiNoLocalLayout, "レコードフォーマット情報マスタ(FL1903)にローカルレイアウトの行がありません。"},
      {kCiiBadMultiDetailNo, "グループのマルチ明細番号をCIIに書けません。"},
      {kCiiBadItemNo, "項目№をCIIに書けません。"},
      {kCiiTooManyMessages, "1つのメッセージグループのメッセージが99999件を超えるため、変換を止めました。"},
      {kCiiUnknownStorageMode, "メッセージグループ情報マスタの格納モードが M、S、空白のどれでもありません。"},
      {kCiiItemNoOutOfRange, "EDIレイアウトの項目№が1から61439の範囲の外です。"},
      {kCiiRecordTooLong, "ローカルファイルに8MiBを超える行があるため、その行の手前で変換を止めました。"},
      {kCiiFailure, "変換中にエラーが発生しました。"},
      // ERR.LOG of the XML form.
      {kXmlStart, "XMLへの変換を始めました。"},
      {kXmlNoFormat, "情報区分とBPIDに該当するフォーマット情報(FL1902)がありません。"},
      {kXmlNoLayout, "情報区分とBPIDに該当するEDIレイアウトがありません。"},
      {kXmlInputEnds, "CIIファイルが途中で終わっています。"},
      {kXmlUnknownBlock, "ブロックの種類が読み取れないところがあります。"},
      {kXmlInvalidLength, "項目の長さが正しくないところがあります。"},
      {kXmlBadStorageMode, "格納モードが S、M、空白のどれでもありません。"},
      {kXmlBadCharset, "XML文字コードが M、U、S のどれでもないため、XML文書を作りませんでした。"},
      {kXmlNotXmlContent, "XMLに書けない名前か値があるため、XML文書を作りませんでした。"},
      {kXmlBadNesting, "グループの区切りか終わりが正しくないため、XML文書を作りませんでした。"},
      {kXmlEmptyElement, "長さ0の項目を読み飛ばしました。"},
      {kXmlOutsideGroup, "メッセージグループの外にメッセージかトレーラがあります。"},
      {kXmlBadMultiDetailNo, "レイアウトのマルチ明細番号が数字でないため、XML文書を作りませんでした。"},
      {kXmlCannotWrite, "XML文書を書き込めませんでした(フォルダかディスク)。"},
      {kXmlUnreadable, "XML文書を読み込めません(正しいXMLでないか、DOCTYPEか実体宣言があります)。"},
      {kXmlNotConvertible, "XML文書をCIIに変換できません。"},
      {kXmlNotCii,
       "ブロックの種類が読み取れないところが1000回続いたため、CIIファイルではないとして読むのをやめました。"},
      {kXmlFailure, "XMLへの変換中にエラーが発生しました。"},
  };
  return table;
}

// Searches the rows from the top and returns the first match, so a second row for the same code
// would never be shown. The view points at a string literal and may be kept by the caller.
std::string_view OperatorText(ResultCode code) {
  for (const OperatorTextRow& row : OperatorTexts()) {
    if (row.code == code) return row.text;
  }
  // Reached by a code without a row. The wording is the same as in the row of kResultFailure, so
  // the operator reads of an error rather than an empty message; this also holds for a code that
  // means success, which is why a new code needs its row above. Keep the two wordings alike.
  return "処理中にエラーが発生しました。";
}

// The sentence is copied into a string of its own, so the result does not depend on the view. "A"
// with the detail "b" gives "A", a line feed and "(b)"; with an empty detail it gives just "A",
// without empty parentheses. The detail goes in unchanged, including its own line breaks.
// OperatorMessage builds its text through this function.
std::string WithDetail(std::string_view sentence, const std::string& detail) {
  std::string text(sentence);
  if (!detail.empty()) text += "\n(" + detail + ")";
  return text;
}

}  // namespace edi
