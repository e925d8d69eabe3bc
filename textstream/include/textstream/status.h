// Outcome of one text stream call, and the one way callers turn a failure
// into an exception.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace textstream {

enum class StatusCode {
  kOk,
  kNotSupported,     // an argument value the component does not implement
  kInvalidArgument,  // CopyTo without a destination
  kNotOpen,          // this stream, or the one copied into, is closed
                     // (or was never opened)
  kAlreadyOpen,
  kUnknownCharset,
  kPositionNotZero,  // the charset may only change at position 0
  kMalformedInput,   // bytes the charset's decoder does not accept
  kUnrepresentable,  // a character the target charset cannot hold
  kFileSystem,       // open, read, write, rename or flush failed
  kOutOfMemory,
};

// Every operation returns one of these; the component never throws.
// The message is meant for the user: it says what failed and where.
class [[nodiscard]] Status {
 public:
  static Status Ok() { return Status(); }
  static Status Failure(StatusCode code, std::string message) {
    return Status(code, std::move(message));
  }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  // UTF-8.
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  Status(StatusCode code, std::string message)
      : code_(code), message_(std::move(message)) {}

  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

// The exception the application side raises for a failed call.
class Error : public std::runtime_error {
 public:
  Error(StatusCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  StatusCode code() const { return code_; }

 private:
  StatusCode code_;
};

// Raises `Error` carrying the status's message when the call failed.
inline void Check(const Status& status) {
  if (!status.ok()) throw Error(status.code(), status.message());
}

}  // namespace textstream
