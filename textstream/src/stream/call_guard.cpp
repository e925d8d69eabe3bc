/*
 * Turns a UTF-16 path into the system's name through NativeFromPath, and words the failure when
 * there is no such name or memory has run out.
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
    return Status::Failure(
        StatusCode::kOutOfMemory,
        OutOfMemoryMessage(
            loading, std::filesystem::path(bytes ? *bytes : ToUtf8(path))));
  } catch (const std::exception&) {
    // Building the path or the message can throw too, which noexcept would turn into termination,
    // so a constant message is used.
    return Status::Failure(StatusCode::kOutOfMemory, kNoMemoryForTextMessage);
  }
}

Status ToPath(std::u16string_view path, std::filesystem::path& native) {
  std::optional<std::string> bytes = NativeFromPath(path);
  if (!bytes) {
    return Status::Failure(StatusCode::kFileSystem, UnusablePathMessage(path));
  }
  native = std::filesystem::path(std::move(*bytes));
  return Status::Ok();
}

}  // namespace textstream::detail
