#pragma once
// The result of a step that gives a value when it succeeds: the value, or the failure as an
// Outcome (code and reason).
#include <cassert>
#include <exception>
#include <optional>
#include <utility>

#include "base/Outcome.h"

namespace edi {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  // A failure; its code is never kResultOk.
  Result(Outcome failure) : failure_(std::move(failure)) {
    assert(!failure_.Ok());
    if (failure_.Ok()) failure_.code = kResultFailure;
  }

  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }

  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

  // The failure (Success when there is a value).
  const Outcome& Failure() const { return failure_; }
  // The outcome either way: Success, or the failure.
  Outcome AsOutcome() const { return Ok() ? Outcome::Success() : failure_; }

 private:
  std::optional<T> value_;
  Outcome failure_;
};

// Runs a call that gives an Outcome or a Result, turning anything it throws into 9999 with what it
// said: the one guard between what throws and what reports.
template <typename Call>
auto Guarded(Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::exception& e) {
    return Outcome::Failure(kResultFailure, e.what());
  } catch (...) {
    return Outcome::Failure(kResultFailure, "unexpected failure");
  }
}

}  // namespace edi
