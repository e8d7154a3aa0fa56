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
  std::int32_t ItemSeq = 0;        // 項目通番
  std::int32_t LinkedItemSeq = 0;  // 対応項目通番
  std::int32_t Level = 0;          // レベル番号
  std::int32_t ItemNo = 0;         // 項目№
  std::string Position;            // 項目位置 (trimmed)
  std::string ItemName;            // 項目名称 (trimmed)
  std::string Attribute;           // 属性 (as stored; "M" marks a group row)
  std::int32_t Length = 0;         // 長さ (one repetition's size for group rows)
  std::int32_t DecimalLength = 0;  // 小数部長さ
  std::string MultiDetailNo;       // マルチ明細番号 (trimmed, "0" when null)
  std::int32_t RepeatCount = 0;    // 繰返し数
  std::string FixedValue;          // 固定項目値
  std::string OnConversionError;   // 変換エラー対処
};

using RecordLayout = std::vector<RecordFormatRow>;  // in 項目通番 order (index 0 is row 1)

// One FL1916メッセージグループ情報マスタ row, all texts as stored (trailing spaces kept).
struct MessageGroupInfo {
  std::optional<std::string> BPID, OperationMode /*運用モード*/, SenderVan /*発信VANコード*/,
      SenderCenter /*発信センターコード*/, Sender /*発信者コード*/, ReceiverVan /*受信VANコード*/,
      ReceiverCenter /*受信センターコード*/, Receiver /*受信者コード*/, InfoKind /*情報区分*/,
      ExchangeRef /*交換参照番号*/, SyntaxVersion /*シンタックスIDバージョン*/, StorageMode /*格納モード*/,
      Code8 /*8ビット文字コード*/, Code16 /*16ビット文字コード*/, ShortForm /*短縮表示*/,
      SenderVanAgency /*発信VANコード管理機関コード*/, SenderCenterAgency /*発信センターコード管理機関コード*/,
      SenderAgency /*発信者コード管理機関コード*/, ReceiverVanAgency /*受信VANコード管理機関コード*/,
      ReceiverCenterAgency /*受信センターコード管理機関コード*/, ReceiverAgency /*受信者コード管理機関コード*/;
};

// The FL1902フォーマット情報マスタ columns.
struct FormatInfo {
  std::string FormId;         // 様式識別
  std::string SyntaxVersion;  // シンタックスIDバージョン
  std::string StorageMode;    // 格納モード
  std::string SingleByteSet;  // 1バイト文字集合
  std::string DoubleByteSet;  // 2バイト文字集合
  std::string LocalForm;      // ローカル形式
  std::string XmlCharset;     // XML文字コード
};

struct FormatDefinition {
  FormatInfo Format;
  RecordLayout EdiLayout;    // フォーマット種別 'E'
  RecordLayout LocalLayout;  // フォーマット種別 'L'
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
