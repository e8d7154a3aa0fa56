#pragma once
// Wrong passwords in a row, counted per operator code while the program runs. Once a code has had
// the allowed number of wrong passwords in a row, each further check of it waits a delay that
// doubles with every further wrong password, so that guessing is slow; a right password ends the
// count. Nothing here waits: the caller asks how long is left and refuses the check until then.
#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace edi::signon {

class SignOnThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // The delay after the allowed number of wrong passwords, and the longest delay.
  static constexpr std::chrono::seconds kFirstDelay{2};
  static constexpr std::chrono::seconds kLongestDelay{300};
  static constexpr int kDefaultAllowedFailures = 5;

  explicit SignOnThrottle(int allowedFailures = kDefaultAllowedFailures, Now now = Clock::now);

  void SetAllowedFailures(int allowedFailures);
  // Replaces the clock (tests).
  void SetClock(Now now) { now_ = std::move(now); }

  // Time left before a password of this code may be checked; zero when it may be now.
  std::chrono::milliseconds TimeLeft(const std::string& code) const;
  // The outcome of a check of this code.
  void Failed(const std::string& code);
  void Succeeded(const std::string& code);

  // The wait after this many wrong passwords in a row: none up to the allowed number.
  std::chrono::milliseconds DelayAfter(int failures) const;

 private:
  struct Count {
    int failures = 0;
    Clock::time_point notBefore{};
  };
  int allowed_;
  Now now_;
  std::map<std::string, Count> counts_;
};

}  // namespace edi::signon
