// The center's lock taken for a run or a resend, and the refusal naming who holds it.
#include "run/CenterHold.h"

#include "app/RunFileNames.h"
#include "base/Text.h"

namespace edi::run {

std::string HeldMessage(const std::string& centerCode, const std::optional<db::RunEvent>& holder) {
  std::string who;
  if (holder) {
    who = " (" + holder->machine + ", 通番 " + app::SerialText(holder->serial) +
          (holder->event == db::kEventResend ? " の再送信" : "") + ") ";
  }
  return "センター " + TrimBlanks(centerCode) + " は他の端末" + who + "で処理中です";
}

CenterHold HoldCenter(db::DbConnection& db, const std::string& centerCode) {
  CenterHold hold;
  hold.lock = std::make_unique<db::CenterLock>(db, centerCode);
  if (hold.lock->Taken()) return hold;
  if (!hold.lock->HeldElsewhere()) {
    hold.outcome = Outcome::Failure(kResultFailure, hold.lock->Problem());
  } else {
    std::optional<db::RunEvent> holder;
    try {
      holder = db::UnendedCenterStart(db, centerCode);
    } catch (const db::DbError&) {
      // Who holds it only helps the message.
    }
    hold.outcome = Outcome::Failure(kCenterHeldElsewhere, HeldMessage(centerCode, holder));
  }
  hold.lock.reset();
  return hold;
}

}  // namespace edi::run
