// Outcome of one text stream call, and the one way callers turn a failure
// into an exception.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "textstream/export.h"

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

// Which end of a load, save or conversion failed.
enum class FailedSide {
  kNone,     // neither: an argument, a charset name, a closed stream, memory
  kReading,  // the source: opening, reading, or bytes it does not decode
  kWriting,  // the target: opening, writing, replacing, or a character the
             // target charset cannot hold
};

// Where a failure happened, as data for a caller that words or sorts
// failures itself; each field is set only when it applies.
struct FailurePlace {
  FailedSide side = FailedSide::kNone;
  // The path the caller passed for the file that failed (a symbolic link's
  // own name, not its target's), or the name given to bytes in memory;
  // empty when no file was involved, and for a character the target cannot
  // hold, which line and column place in the text instead.
  std::u16string file;
  // kFileSystem: the system's error number (errno) when a system call
  // failed, such as ENOENT or EACCES; 0 otherwise (a timed-out wait, a file
  // changed while read).
  int system_error = 0;
  // kMalformedInput: where the malformed sequence starts, in bytes from the
  // start of the input (counting a byte-order mark and bytes already read).
  std::optional<std::uint64_t> byte_offset;
  // kUnrepresentable: the character, and its place in the text counted from
  // 1 (a CR LF, a lone CR and an LF each end a line; a column counts
  // characters, a surrogate pair as one).
  std::optional<char32_t> code_point;
  std::optional<std::uint64_t> line;
  std::optional<std::uint64_t> column;
};

// Every operation returns one of these; the component never throws.
// The message is meant for the user: it says what failed and where. The
// code and the place say the same as data, so no caller reads the words.
class [[nodiscard]] Status {
 public:
  static Status Ok() { return Status(); }
  static Status Failure(StatusCode code, std::string message,
                        FailurePlace place = {}, std::string reason = {}) {
    return Status(code, std::move(message), std::move(place),
                  std::move(reason));
  }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  // UTF-8, a sentence naming the file in quotes where one is involved.
  const std::string& message() const { return message_; }
  // The message without the file's quoted name, for a caller that puts the
  // name first itself ("tool: FILE: reason"); the message when it names no
  // file.
  const std::string& reason() const {
    return reason_.empty() ? message_ : reason_;
  }
  const FailurePlace& place() const { return place_; }

 private:
  Status() = default;
  Status(StatusCode code, std::string message, FailurePlace place,
         std::string reason)
      : code_(code),
        message_(std::move(message)),
        reason_(std::move(reason)),
        place_(std::move(place)) {}

  StatusCode code_ = StatusCode::kOk;
  std::string message_;
  std::string reason_;
  FailurePlace place_;
};

// The exception the application side raises for a failed call.
class TEXTSTREAM_EXPORT Error : public std::runtime_error {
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
