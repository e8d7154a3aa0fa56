#pragma once
// What the definitions of a message group must hold before anything of the group is written: the
// values that would give a file a partner's translator rejects or misreads. A fault names the row
// and the value in its reason.
#include <string>

#include "base/Outcome.h"
#include "cii/Definitions.h"

namespace edi::cii {

// The FL1916 row found for 相手先コード, 自社コード and 情報区分 (as the group key holds them): its
// 格納モード must be "M", "S" or a blank (kCiiUnknownStorageMode). A null 格納モード is left to the
// header, which refuses every null value.
Outcome CheckGroupInfo(const MessageGroupInfo& info, const std::string& partnerCode, const std::string& ownCode,
                       const std::string& infoKind);

// The layouts of 情報区分 and BPID: every EDI-layout item that a local-layout row feeds (every item
// that can be written) must have a 項目№ of kFirstItemNo to kLastItemNo (kCiiItemNoOutOfRange).
Outcome CheckLayouts(const FormatDefinition& definition, const std::string& infoKind, const std::string& bpid);

}  // namespace edi::cii
