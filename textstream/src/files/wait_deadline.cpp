#include "files/wait_deadline.h"

#include <algorithm>

namespace textstream::detail {
namespace {

thread_local int wait_limit_ms = -1;

}  // namespace

WaitLimitScope::WaitLimitScope(int milliseconds) : saved_(wait_limit_ms) {
  wait_limit_ms = milliseconds;
}

WaitLimitScope::~WaitLimitScope() { wait_limit_ms = saved_; }

WaitDeadline WaitDeadline::StartOfCall() { return Start(wait_limit_ms); }

WaitDeadline WaitDeadline::Start(int milliseconds) {
  WaitDeadline deadline;
  deadline.limit_ms_ = milliseconds < 0 ? -1 : milliseconds;
  deadline.end_ = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(std::max(milliseconds, 0));
  return deadline;
}

int WaitDeadline::RemainingMs() const {
  if (!limited()) return -1;
  const auto left = end_ - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounded up: poll(2) may wake a little early, and a wait cut to 0 would
  // then end the call before its time.
  return static_cast<int>(
      std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace textstream::detail
