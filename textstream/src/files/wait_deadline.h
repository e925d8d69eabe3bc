// The wait limits of a call: the limit a load or save sets on its thread,
// and the end of it that a reader or writer takes when it opens, of which
// every wait of the call for the other end of a FIFO, pipe or terminal
// uses up what is left.
#pragma once

#include <chrono>

namespace textstream::detail {

// How long a load or save on this thread may take, in all, when its other end
// is a FIFO, pipe or terminal: every wait for bytes to read, for a reader to
// open a FIFO and for room to write comes out of it, so a trickle of bytes
// cannot stretch a call past it. Negative, the default, waits as long as it
// takes. Set for the length of one call; readers and writers take it when
// they open.
class WaitLimitScope {
 public:
  explicit WaitLimitScope(int milliseconds);
  ~WaitLimitScope();
  WaitLimitScope(const WaitLimitScope&) = delete;
  WaitLimitScope& operator=(const WaitLimitScope&) = delete;

 private:
  int saved_;
};

class WaitDeadline {
 public:
  // Starts now; `milliseconds` negative is no limit.
  static WaitDeadline Start(int milliseconds);
  // Starts now the limit this thread's WaitLimitScope set, if any.
  static WaitDeadline StartOfCall();
  bool limited() const { return limit_ms_ >= 0; }
  int limit_ms() const { return limit_ms_; }
  // What is left of it, as poll(2) takes a timeout: -1 without a limit, 0
  // once it is up.
  int RemainingMs() const;

 private:
  int limit_ms_ = -1;
  std::chrono::steady_clock::time_point end_;
};

}  // namespace textstream::detail
