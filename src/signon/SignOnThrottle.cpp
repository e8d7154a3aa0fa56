// The growing wait after wrong passwords in a row.
#include "signon/SignOnThrottle.h"

#include <algorithm>

namespace edi::signon {

// Keeps a failure count and an earliest next check time per code: Failed raises both, TimeLeft
// reads the time, Succeeded drops the entry. The setter replaces a count of zero or less with the
// default.
SignOnThrottle::SignOnThrottle(int allowedFailures, Now now) : now_(std::move(now)) {
  SetAllowedFailures(allowedFailures);
}

void SignOnThrottle::SetAllowedFailures(int allowedFailures) {
  allowed_ = allowedFailures > 0 ? allowedFailures : kDefaultAllowedFailures;
}

std::chrono::milliseconds SignOnThrottle::DelayAfter(int failures) const {
  if (failures < allowed_) return std::chrono::milliseconds(0);
  std::chrono::milliseconds delay = kFirstDelay;
  // With 5 allowed, 5 failures give 2 s, 6 give 4 s and 12 give 256 s; 13 reach 512 s, cut to 300
  // s below. Stopping at the limit keeps a large count from overflowing.
  for (int i = allowed_; i < failures && delay < kLongestDelay; ++i) delay *= 2;
  return std::min<std::chrono::milliseconds>(delay, kLongestDelay);
}

std::chrono::milliseconds SignOnThrottle::TimeLeft(const std::string& code) const {
  const auto found = counts_.find(code);
  if (found == counts_.end()) return std::chrono::milliseconds(0);
  const Clock::time_point now = now_();
  if (now >= found->second.notBefore) return std::chrono::milliseconds(0);
  // Rounded up, so that a wait never reads as over before it is.
  return std::chrono::ceil<std::chrono::milliseconds>(found->second.notBefore - now);
}

void SignOnThrottle::Failed(const std::string& code) {
  Count& count = counts_[code];
  ++count.failures;
  // Uses the raised count, so the failure that reaches the allowed number already brings a wait.
  count.notBefore = now_() + DelayAfter(count.failures);
}

void SignOnThrottle::Succeeded(const std::string& code) { counts_.erase(code); }

}  // namespace edi::signon
