#pragma once
// Format definitions read from the database: message group information (FL1916), format
// information (FL1902) and record layouts (FL1903, kinds 'E' and 'L').
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/DbConnection.h"

namespace edi::cii {

// One FL1903レコードフォーマット情報マスタ row. Texts are UTF-8.
struct RecordFormatRow {
  std::int32_t itemSeq = 0;        // 項目通番
  std::int32_t linkedItemSeq = 0;  // 対応項目通番
  std::int32_t level = 0;          // レベル番号
  std::int32_t itemNo = 0;         // 項目№
  std::string position;            // 項目位置 (trimmed)
  std::string itemName;            // 項目名称 (trimmed)
  std::string attribute;           // 属性 (as stored; "M" marks a group row)
  std::int32_t length = 0;         // 長さ (one repetition's size for group rows)
  std::int32_t decimalLength = 0;  // 小数部長さ
  std::string multiDetailNo;       // マルチ明細番号 (trimmed, "0" when null)
  std::int32_t repeatCount = 0;    // 繰返し数
  std::string fixedValue;          // 固定項目値
  std::string onConversionError;   // 変換エラー対処
};

using RecordLayout = std::vector<RecordFormatRow>;  // in 項目通番 order (index 0 is row 1)

// One FL1916メッセージグループ情報マスタ row, all texts as stored (trailing spaces kept).
struct MessageGroupInfo {
  std::optional<std::string> bpid, operationMode /*運用モード*/, senderVan /*発信VANコード*/,
      senderCenter /*発信センターコード*/, sender /*発信者コード*/, receiverVan /*受信VANコード*/,
      receiverCenter /*受信センターコード*/, receiver /*受信者コード*/, infoKind /*情報区分*/,
      exchangeRef /*交換参照番号*/, syntaxVersion /*シンタックスIDバージョン*/, storageMode /*格納モード*/,
      code8 /*8ビット文字コード*/, code16 /*16ビット文字コード*/, shortForm /*短縮表示*/,
      senderVanAgency /*発信VANコード管理機関コード*/, senderCenterAgency /*発信センターコード管理機関コード*/,
      senderAgency /*発信者コード管理機関コード*/, receiverVanAgency /*受信VANコード管理機関コード*/,
      receiverCenterAgency /*受信センターコード管理機関コード*/, receiverAgency /*受信者コード管理機関コード*/;
};

// The FL1902フォーマット情報マスタ columns.
struct FormatInfo {
  std::string formId;         // 様式識別
  std::string syntaxVersion;  // シンタックスIDバージョン
  std::string storageMode;    // 格納モード
  std::string singleByteSet;  // 1バイト文字集合
  std::string doubleByteSet;  // 2バイト文字集合
  std::string localForm;      // ローカル形式
  std::string xmlCharset;     // XML文字コード
};

struct FormatDefinition {
  FormatInfo format;
  RecordLayout ediLayout;    // フォーマット種別 'E'
  RecordLayout localLayout;  // フォーマット種別 'L'
};

// Lookups; nullopt when nothing is found. Values are bound as they stand, trailing spaces kept.
// Each query is prepared once on the connection and run again with the new values.
// Database failures and nulls in number columns throw (db::DbError / std::runtime_error).
std::optional<MessageGroupInfo> LoadMessageGroupInfo(db::DbConnection& db, const std::string& partnerCode,
                                                     const std::string& ownCode, const std::string& infoKind);
std::optional<FormatInfo> LoadFormatInfo(db::DbConnection& db, const std::string& infoKind, const std::string& bpid);
std::optional<RecordLayout> LoadLayout(db::DbConnection& db, char kind, const std::string& infoKind,
                                       const std::string& bpid);
// Reads every row of an open FL1903 result set into rows and computes the group lengths.
void LoadRecordFormat(RecordLayout& rows, db::ResultSet& rs);
// The group-length computation alone, on rows already read.
void ComputeGroupLengths(RecordLayout& rows);

}  // namespace edi::cii
