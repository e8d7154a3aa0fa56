// The format definition queries: message group, format information and record layouts.
#include "cii/Definitions.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "cii/SjisText.h"

namespace edi::cii {
namespace {

const std::string kGroupSql =
    "SELECT * FROM FL1916メッセージグループ情報マスタ WHERE 相手先コード = ? AND 自社コード = ? AND 情報区分 = ?";
const std::string kFormatSql = "SELECT * FROM FL1902フォーマット情報マスタ WHERE 情報区分コード = ? AND BPID = ?";
// The order matters: ComputeGroupLengths takes the rows after a group row, as long as their level
// is deeper, for the content of that group.
const std::string kLayoutSql =
    "SELECT * FROM FL1903レコードフォーマット情報マスタ WHERE フォーマット種別 = ? AND 情報区分コード = ? AND BPID = ? "
    "ORDER BY 項目通番";

// A number column: its value converted to a 32-bit integer (rounded half to even); null or a text
// that is not a number fails the load.
std::int32_t NumberColumn(const db::ResultSet& rs, const char* column) {
  std::optional<std::string> value = rs.Get(column);
  if (!value) throw std::runtime_error(std::string("null in number column ") + column + " of FL1903");
  std::optional<double> v = StrictNumber(*value);
  if (!v) throw std::runtime_error(std::string("column ") + column + " of FL1903 is not a number");
  double r = std::nearbyint(*v);
  // Tested while still a double, because casting a value outside the 32-bit range is undefined.
  // 2147483647.4 has been rounded to 2147483647 by now and passes.
  if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max())
    throw std::runtime_error(std::string("column ") + column + " of FL1903 is out of range");
  return static_cast<std::int32_t>(r);
}

// Null becomes an empty string here, so callers cannot tell the two apart; the text is not
// trimmed.
std::string TextColumn(const db::ResultSet& rs, const char* column) {
  return db::NullDefault(rs.Get(column), std::string());
}

RecordFormatRow ReadRow(const db::ResultSet& rs) {
  RecordFormatRow row;
  row.itemSeq = NumberColumn(rs, "項目通番");
  row.linkedItemSeq = NumberColumn(rs, "対応項目通番");
  row.level = NumberColumn(rs, "レベル番号");
  row.itemNo = NumberColumn(rs, "項目№");
  row.position = TrimOrDefault(rs.Get("項目位置"), "");
  row.itemName = TrimOrDefault(rs.Get("項目名称"), "");
  std::optional<std::string> attribute = rs.Get("属性");
  if (!attribute) throw std::runtime_error("null in column 属性 of FL1903");
  // Taken as stored, not trimmed like the other texts of the row; IsGroup compares it with exactly
  // "M".
  row.attribute = *attribute;
  row.length = NumberColumn(rs, "長さ");
  row.decimalLength = NumberColumn(rs, "小数部長さ");
  row.multiDetailNo = TrimOrDefault(rs.Get("マルチ明細番号"), "0");
  row.repeatCount = NumberColumn(rs, "繰返し数");
  row.fixedValue = TrimOrDefault(rs.Get("固定項目値"), "");
  row.onConversionError = TrimOrDefault(rs.Get("変換エラー対処"), "");
  return row;
}

bool IsGroup(const RecordFormatRow& row) { return row.attribute == "M"; }

// Marks a level at which no group is open; no row index reaches this value.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Bounds the open-group list, which grows to level + 1 entries: 1001 at most.
constexpr std::int32_t kMaxLevel = 1000;

// open[k - 1] is entry k of the open-group list: the row index of the open group whose level is
// k - 1, or kNone. Closes the entries from the innermost down to entry s: each adds its full size
// (Length times RepeatCount, times 1 when that is 0) to the entry below it; then keeps s entries.
// Adds to a group's length; a sum that a length cannot hold is a fault of the rows.
void AddToGroup(RecordLayout& rows, std::size_t group, std::int64_t size) {
  // Summed in 64 bits so that an overflow is seen before it is stored. The product CloseGroups
  // passes, of two 32-bit values, fits as well.
  std::int64_t sum = std::int64_t{rows[group].length} + size;
  if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max())
    throw std::runtime_error("the length of group row " + std::to_string(group + 1) + " of FL1903 is out of range");
  rows[group].length = static_cast<std::int32_t>(sum);
}

// Callers pass an s of at least 1 and a list that is never empty, so size() - 1 does not wrap.
void CloseGroups(RecordLayout& rows, std::vector<std::size_t>& open, std::size_t s) {
  // Innermost first, so a child's length is complete before it is multiplied into its parent.
  // Stopping at 1 keeps k - 1 a valid index.
  for (std::size_t k = open.size() - 1; k >= s && k >= 1; --k) {
    std::size_t parent = open[k - 1];
    std::size_t child = open[k];
    // When a level was skipped, one side is missing and nothing is added.
    if (parent != kNone && child != kNone) {
      const RecordFormatRow& c = rows[child];
      AddToGroup(rows, parent, std::int64_t{c.length} * (c.repeatCount == 0 ? 1 : c.repeatCount));
    }
  }
  if (open.size() > s) open.resize(s);
}

}  // namespace

// One pass over the rows, with open[n] holding the group now open at level n. Example: group A at
// level 0, an item of length 5 at level 1, group B at level 1 repeated 3 times, and in B an item
// of length 4 with decimals at level 2. A gets 5 and B gets 4 + 1 = 5; closing B adds 5 * 3 to A,
// which ends at 20.
void ComputeGroupLengths(RecordLayout& rows) {
  std::vector<std::size_t> open(1, kNone);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    RecordFormatRow& row = rows[i];
    // Checked before the level is used as an index and as the size of the list.
    if (row.level < 0 || row.level > kMaxLevel)
      throw std::runtime_error("レベル番号 " + std::to_string(row.level) + " of FL1903 is out of range");
    auto level = static_cast<std::size_t>(row.level);
    if (IsGroup(row)) {
      if (open.size() < level + 1) open.resize(level + 1, kNone);
      open[level] = i;
      // The length read from the database is dropped for a group, since it is summed from the
      // content.
      row.length = 0;
    }
    // A row belongs to the group one level above it; without one open there, its length counts
    // nowhere.
    if (level != 0 && level <= open.size() && open[level - 1] != kNone && open[level - 1] != i) {
      // A row with a decimal part takes one more: length 7 with 2 decimals adds 8. A group's own
      // length is still 0 here and is added when the group closes.
      AddToGroup(rows, open[level - 1], std::int64_t{row.length} + (row.decimalLength != 0 ? 1 : 0));
    }
    if (i + 1 < rows.size()) {
      std::int32_t next = rows[i + 1].level;
      // A next row at the level of an open group, or above it, ends that group. A negative level
      // is left to the range check on that row's own turn.
      if (next >= 0 && static_cast<std::size_t>(next) < open.size()) {
        // Level 0 has no parent to add to, so closing stops at entry 1.
        CloseGroups(rows, open, next == 0 ? 1 : static_cast<std::size_t>(next));
      }
    }
  }
  // No next row closes the groups still open after the last one.
  CloseGroups(rows, open, 1);
}

void LoadRecordFormat(RecordLayout& rows, db::ResultSet& rs) {
  rows.clear();
  while (!rs.AtEnd()) {
    rows.push_back(ReadRow(rs));
    rs.MoveNext();
  }
  // Needs the whole list, as a group's length depends on the rows after it.
  ComputeGroupLengths(rows);
}

std::optional<MessageGroupInfo> LoadMessageGroupInfo(db::DbConnection& db, const std::string& partnerCode,
                                                     const std::string& ownCode, const std::string& infoKind) {
  db::ResultSet rs = db.OpenPrepared(kGroupSql, {partnerCode, ownCode, infoKind});
  // A failed query and a missing row look the same to the caller. Of several rows, the first is
  // used.
  if (db.LastQueryStatus() != "0" || rs.AtEnd()) return std::nullopt;
  MessageGroupInfo info;
  // These columns stay optional, so a null can still be told from a blank later, as CheckGroupInfo
  // does for the storage mode.
  info.bpid = rs.Get("BPID");
  info.operationMode = rs.Get("運用モード");
  info.senderVan = rs.Get("発信VANコード");
  info.senderCenter = rs.Get("発信センターコード");
  info.sender = rs.Get("発信者コード");
  info.receiverVan = rs.Get("受信VANコード");
  info.receiverCenter = rs.Get("受信センターコード");
  info.receiver = rs.Get("受信者コード");
  info.infoKind = rs.Get("情報区分");
  info.exchangeRef = rs.Get("交換参照番号");
  info.syntaxVersion = rs.Get("シンタックスIDバージョン");
  info.storageMode = rs.Get("格納モード");
  info.code8 = rs.Get("8ビット文字コード");
  info.code16 = rs.Get("16ビット文字コード");
  info.shortForm = rs.Get("短縮表示");
  info.senderVanAgency = rs.Get("発信VANコード管理機関コード");
  info.senderCenterAgency = rs.Get("発信センターコード管理機関コード");
  info.senderAgency = rs.Get("発信者コード管理機関コード");
  info.receiverVanAgency = rs.Get("受信VANコード管理機関コード");
  info.receiverCenterAgency = rs.Get("受信センターコード管理機関コード");
  info.receiverAgency = rs.Get("受信者コード管理機関コード");
  return info;
}

std::optional<FormatInfo> LoadFormatInfo(db::DbConnection& db, const std::string& infoKind, const std::string& bpid) {
  db::ResultSet rs = db.OpenPrepared(kFormatSql, {infoKind, bpid});
  // Only status "9" counts as a failed query here, while the other two loads accept nothing but
  // "0".
  if (db.LastQueryStatus() == "9" || rs.AtEnd()) return std::nullopt;
  FormatInfo f;
  f.formId = TextColumn(rs, "様式識別");
  f.syntaxVersion = TextColumn(rs, "シンタックスIDバージョン");
  f.storageMode = TextColumn(rs, "格納モード");
  f.singleByteSet = TextColumn(rs, "1バイト文字集合");
  f.doubleByteSet = TextColumn(rs, "2バイト文字集合");
  f.localForm = TextColumn(rs, "ローカル形式");
  f.xmlCharset = TextColumn(rs, "XML文字コード");
  return f;
}

std::optional<RecordLayout> LoadLayout(db::DbConnection& db, char kind, const std::string& infoKind,
                                       const std::string& bpid) {
  db::ResultSet rs = db.OpenPrepared(kLayoutSql, {std::string(1, kind), infoKind, bpid});
  // A layout without rows gives no value rather than an empty list; a bad value in a row throws
  // from LoadRecordFormat instead.
  if (db.LastQueryStatus() != "0" || rs.AtEnd()) return std::nullopt;
  RecordLayout rows;
  LoadRecordFormat(rows, rs);
  return rows;
}

}  // namespace edi::cii
