// What every call of the interface does on its way in and out: the caller's
// path turned into the system's name, and anything thrown below turned into
// a failure status, as the component reports and never throws.
#pragma once

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string_view>

#include "textstream/status.h"

namespace textstream::detail {

// Runs `body`; memory that ran out becomes the status `no_memory` gives,
// any other exception a file-system failure with its text.
template <typename NoMemory, typename Body>
Status GuardedWith(NoMemory no_memory, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return no_memory();
  } catch (const std::length_error&) {
    return no_memory();
  } catch (const std::exception& e) {
    return Status::Failure(StatusCode::kFileSystem, e.what());
  }
}

// Memory that ran out while loading (reading) or saving (writing) `path`:
// the message names the file and which of the two it was, when there is
// memory left to say so.
Status NoMemoryFor(bool loading, std::u16string_view path) noexcept;

// The system's name for `path`; a name no system name maps to is refused
// rather than turned into the name of some other file.
Status ToPath(std::u16string_view path, std::filesystem::path& native,
              FailedSide side = FailedSide::kNone);

}  // namespace textstream::detail
