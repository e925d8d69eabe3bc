// The end of the wait limit that a load or save took when it began: every
// wait of the call for the other end of a FIFO, pipe or terminal comes out
// of what is left of it.
#pragma once

#include <chrono>

namespace textstream::detail {

class WaitDeadline {
 public:
  // Starts now; `milliseconds` negative is no limit.
  static WaitDeadline Start(int milliseconds);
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
