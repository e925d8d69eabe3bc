// For callers that raise errors: closes and releases a stream however the
// scope that uses it ends.
#pragma once

#include <exception>

#include "textstream/status.h"
#include "textstream/stream.h"

namespace textstream {

// A failed close is raised only when no error is already on its way out,
// so the first failure is the one reported.
class StreamCloser {
 public:
  explicit StreamCloser(StreamPtr& stream) : stream_(stream) {}
  ~StreamCloser() noexcept(false) {
    if (!stream_) return;
    const Status closed = stream_->Close();
    stream_.reset();
    if (std::uncaught_exceptions() == uncaught_on_entry_) Check(closed);
  }
  StreamCloser(const StreamCloser&) = delete;
  StreamCloser& operator=(const StreamCloser&) = delete;

 private:
  StreamPtr& stream_;
  const int uncaught_on_entry_ = std::uncaught_exceptions();
};

}  // namespace textstream
