/*
 * Words the failure for memory that ran out and turns a caller's path into the system's name; a
 * path NativeFromPath has no name for still appears in the message there, but is refused here.
 */
#include "stream/call_guard.h"

#include <optional>
#include <string>

#include "common/messages.h"
#include "textstream/native_path.h"

namespace textstream::detail {

Status NoMemoryFor(bool loading, std::u16string_view path) noexcept {
  try {
    std::optional<std::string> bytes = NativeFromPath(path);
    const std::filesystem::path named(bytes ? *bytes : ToUtf8(path));
    return FailureOn(StatusCode::kOutOfMemory,
                     loading ? FailedSide::kReading : FailedSide::kWriting,
                     named, OutOfMemoryMessage(loading, named));
  } catch (const std::exception&) {
    // Building the message may itself run out of memory, and an exception leaving a noexcept
    // function would end the process, so a constant text stands in.
    return Status::Failure(StatusCode::kOutOfMemory, kNoMemoryForTextMessage);
  }
}

Status ToPath(std::u16string_view path, std::filesystem::path& native,
              FailedSide side) {
  std::optional<std::string> bytes = NativeFromPath(path);
  if (!bytes) {
    FailurePlace place;
    place.side = side;
    place.file = path;
    return Status::Failure(StatusCode::kFileSystem, UnusablePathMessage(path),
                           std::move(place));
  }
  native = std::filesystem::path(std::move(*bytes));
  return Status::Ok();
}

}  // namespace textstream::detail
