// The definition checks before a group is written: 格納モード of FL1916, 項目№ of the EDI layout.
#include "cii/DefinitionChecks.h"

#include <unordered_set>

#include "base/Text.h"
#include "cii/CiiFormat.h"

namespace edi::cii {
namespace {

// A key value as a person reads it: quoted, without the blanks the key pads it with.
std::string Quoted(const std::string& value) { return "\"" + edi::TrimBlanks(value) + "\""; }

}  // namespace

// Only the storage mode is judged here; partnerCode, ownCode and infoKind serve the reason text
// alone, so that it names the row by its key.
Outcome CheckGroupInfo(const MessageGroupInfo& info, const std::string& partnerCode, const std::string& ownCode,
                       const std::string& infoKind) {
  // The null test has to come first, since the value is dereferenced right after it.
  if (!info.storageMode || StorageModeOf(*info.storageMode)) return Outcome::Success();
  return Outcome::Failure(kCiiUnknownStorageMode, "FL1916メッセージグループ情報マスタ row of 相手先コード " +
                                                      Quoted(partnerCode) + ", 自社コード " + Quoted(ownCode) +
                                                      ", 情報区分 " + Quoted(infoKind) + ": 格納モード \"" +
                                                      *info.storageMode + "\" is not \"M\", \"S\" or a blank");
}

// The first offending row in layout order ends the check, so a definition with several bad numbers
// reports them one per call.
Outcome CheckLayouts(const FormatDefinition& definition, const std::string& infoKind, const std::string& bpid) {
  std::unordered_set<std::int32_t> fed;
  // linkedItemSeq of a local row points to the itemSeq of an EDI row. With a single local row
  // linked to 12, EDI item 12 is checked and item 13 passes whatever its number is. Several local
  // rows may feed the same item.
  for (const RecordFormatRow& l : definition.localLayout) fed.insert(l.linkedItemSeq);
  for (const RecordFormatRow& e : definition.ediLayout) {
    // Group rows pass here even when a local row links to them.
    if (e.attribute == "M" || !fed.contains(e.itemSeq)) continue;
    if (e.itemNo >= kFirstItemNo && e.itemNo <= kLastItemNo) continue;
    std::string row = "FL1903レコードフォーマット情報マスタ row of フォーマット種別 \"E\", 情報区分コード " +
                      Quoted(infoKind) + ", BPID " + Quoted(bpid) + ", 項目通番 " + std::to_string(e.itemSeq);
    // The name is an aid to the reader only; 項目通番 already identifies the row within its layout.
    if (!e.itemName.empty()) row += " (" + e.itemName + ")";
    return Outcome::Failure(kCiiItemNoOutOfRange, row + ": 項目№ " + std::to_string(e.itemNo) + " is outside " +
                                                      std::to_string(kFirstItemNo) + "-" + std::to_string(kLastItemNo) +
                                                      ", the item numbers a two-byte tag holds");
  }
  return Outcome::Success();
}

}  // namespace edi::cii
