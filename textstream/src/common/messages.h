// The wording of the component's failure messages, kept in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "textstream/status.h"

namespace textstream::detail {

class TextPosition;

std::string ToUtf8(std::u16string_view text);

// A failure of `side` on `path` worded as `message`, which names the path
// as Quoted does; the status's place and reason are filled from them.
Status FailureOn(StatusCode code, FailedSide side,
                 const std::filesystem::path& path, std::string message,
                 FailurePlace place = {});

// `at` is where the malformed sequence starts, with `available` bytes after
// it in hand; `offset` is its place in the file.
Status MalformedInput(const std::filesystem::path& path,
                      std::u16string_view charset, const unsigned char* at,
                      std::size_t available, std::size_t offset);

// `index` is the code unit where the character starts in `text`.
Status Unrepresentable(std::u16string_view text, std::size_t index,
                       char32_t code_point, std::u16string_view charset);
// The same for a character at `position`, counted as the text passed.
Status Unrepresentable(const TextPosition& position, char32_t code_point,
                       std::u16string_view charset);

// Text that the conversion was asked to change joins into a run longer
// than `limit` units at `position` (thousands of combining marks).
std::string SegmentTooLongMessage(const TextPosition& position,
                                  std::size_t limit);

// "Cannot <action> "<path>": <the system's text for error>."
Status FileError(FailedSide side, const char* action,
                 const std::filesystem::path& path, int error);

// `path` has replaced the earlier file, but the folder `folder` that holds
// its new entry could not be flushed to the disk (`error`): a crash may
// bring the earlier file back.
std::string FolderNotFlushedMessage(const std::filesystem::path& path,
                                    const std::filesystem::path& folder,
                                    int error);

// Memory ran out while detecting a charset.
std::string DetectionOutOfMemoryMessage();

// Memory ran out while loading or saving `path`.
std::string OutOfMemoryMessage(bool loading, const std::filesystem::path& path);

// An input that is not a regular file gave `bytes` without ending: more than
// the text can hold in this process's memory.
std::string EndlessInputMessage(const std::filesystem::path& path,
                                std::uint64_t bytes);

// The caller's wait limit for a FIFO, pipe or terminal was up: nothing came
// from it; bytes came but it did not end; nothing opened it to read; or what
// reads it stopped taking the text, or took it too slowly.
std::string NoWriterMessage(const std::filesystem::path& path,
                            int milliseconds);
std::string UnendedInputMessage(const std::filesystem::path& path,
                                int milliseconds);
std::string NoReaderMessage(const std::filesystem::path& path,
                            int milliseconds);
std::string StalledReaderMessage(const std::filesystem::path& path,
                                 int milliseconds);

// A save to `link`, a symbolic link whose chain ends at `missing`, a name
// that does not exist.
std::string DanglingLinkMessage(const std::filesystem::path& link,
                                const std::filesystem::path& missing);

// A regular file was written to while it was being read.
std::string ChangedWhileReadMessage(const std::filesystem::path& path);

// A path holding a NUL or a lone surrogate that stands for no byte.
std::string UnusablePathMessage(std::u16string_view path);

// The calls' own refusals: a closed stream, values the component does not
// implement, the charset changed midway.
inline constexpr const char* kNotOpenMessage =
    "The operation needs an open stream; this one is closed.";
inline constexpr const char* kAlreadyOpenMessage =
    "The stream is already open.";
inline constexpr const char* kAlreadyClosedMessage =
    "The stream is already closed.";
inline constexpr const char* kPositionNotZeroMessage =
    "The charset can only be changed at position 0.";
inline constexpr const char* kNoDestinationMessage =
    "There is no stream to copy to.";
inline constexpr const char* kDestinationClosedMessage =
    "The stream to copy to is closed.";
inline constexpr const char* kNoMemoryForTextMessage =
    "Not enough memory for the text.";

// What a call was asked to do that the component does not do.
enum class Unsupported {
  kOpenFromSource,
  kOpenMode,
  kOpenOption,
  kOpenWithCredentials,
  kMoveToPosition,
  kSaveOption,
  kCopyCount,
  kReadCount,
};
// `value` is the argument refused, where the wording names one.
std::string NotSupportedMessage(Unsupported what, std::int64_t value = 0);

std::string UnknownCharsetMessage(std::u16string_view name);

// A replacement chosen for lost characters that `charset` cannot hold.
std::string UnusableReplacementMessage(char32_t code_point,
                                       std::u16string_view charset);

// A state to go on from that `charset` has not.
std::string UnknownStateMessage(std::uint32_t state,
                                std::u16string_view charset);

}  // namespace textstream::detail
