#pragma once
// A run's or a resend's hold on its center across the site (db/CenterLock.h), taken before it
// starts anything, with the refusal the operator is shown while another run or resend of the
// center holds it, on this machine or another.
#include <memory>
#include <optional>
#include <string>

#include "base/Outcome.h"
#include "db/CenterLock.h"
#include "db/RunEvents.h"

namespace edi::run {

struct CenterHold {
  std::unique_ptr<db::CenterLock> lock;  // held while it lives
  // Success when taken; kCenterHeldElsewhere with HeldMessage when another holds the center;
  // "9999" with the reason when the lock cannot be tried.
  Outcome outcome;
};

CenterHold HoldCenter(db::DbConnection& db, const std::string& centerCode);

// "センター C01 は他の端末 (PC-A, 通番 00000012) で処理中です" (a resend: "通番 00000012 の再送信"),
// without the parenthesis when the events do not tell who holds it (yet).
std::string HeldMessage(const std::string& centerCode, const std::optional<db::RunEvent>& holder);

}  // namespace edi::run
