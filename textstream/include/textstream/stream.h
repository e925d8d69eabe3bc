// The text stream: holds text and a charset; loads a file by decoding it in
// the charset and saves by encoding in it.
//
// Streams are reference counted (`StreamPtr`); releasing one is resetting the
// pointer. Every call reports a `Status`; nothing is thrown across this
// interface. Text and positions are in UTF-16 code units.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "textstream/charset_names.h"
#include "textstream/export.h"
#include "textstream/status.h"

namespace textstream {

// Argument values, named as the callers know them. Only the ones the program
// passes are implemented; any other value is refused as "not supported".
enum ConnectMode : int { adModeUnknown = 0 };
enum StreamOpenOptions : int { adOpenStreamUnspecified = -1 };
enum SaveOptions : int { adSaveCreateNotExist = 1, adSaveCreateOverWrite = 2 };
inline constexpr std::int64_t adCopyAll = -1;  // CopyTo: every character
inline constexpr std::int64_t adReadAll = -1;  // ReadText: every character
inline constexpr std::nullopt_t kNoSource = std::nullopt;

class Stream;
using StreamPtr = std::shared_ptr<Stream>;

class TEXTSTREAM_EXPORT Stream {
 public:
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Opens an empty text stream; the charset starts as "unicode".
  Status Open(std::optional<std::u16string_view> source, int mode, int options,
              std::u16string_view user_name, std::u16string_view password);
  // Discards the text. A closed stream refuses every call but Open.
  Status Close();

  Status Position(std::int64_t position);
  Status GetPosition(std::int64_t& position) const;
  Status GetSize(std::int64_t& size) const;

  // Only at position 0, so text already held is never reinterpreted midway.
  Status Charset(std::u16string_view name);
  Status GetCharset(std::u16string& name) const;

  // Replaces the text with the file's content decoded in the charset, and
  // moves to position 0. On any failure the stream is left as it was; a
  // regular file written to while it is read is a failure.
  Status LoadFromFile(std::u16string_view path);
  // Writes the whole text, encoded in the charset, replacing `path`. A regular
  // file appears complete or not at all, keeping the old one's owner, group,
  // mode and extended attributes where it may; on failure an earlier file is
  // untouched. A symbolic link's file is the one replaced (a link that leads
  // to nothing is refused); a device, FIFO or pipe gets the bytes.
  Status SaveToFile(std::u16string_view path, int options);

  // An extension for callers that must not hang: the longest a load or save
  // of something that is not a regular file may take in all, waiting for its
  // other end (bytes from a FIFO, pipe or terminal; a reader to open a FIFO;
  // room in a pipe) however often. Past it the call fails and says what it
  // found at the other end.
  // Negative, the default, waits as long as it takes, as command-line tools
  // do. Kept until the stream is closed.
  Status SetWaitLimit(std::int64_t milliseconds);

  // Writes the characters from this stream's position to its end into
  // `destination` at its position; both positions end after the copied text.
  Status CopyTo(Stream* destination, std::int64_t count);

  // Reads from the position: `count` characters, or all with adReadAll.
  Status ReadText(std::int64_t count, std::u16string& text);
  // Writes at the position, overwriting and extending, and moves past it.
  Status WriteText(std::u16string_view text);

 private:
  friend class CoStream;
  struct State;
  explicit Stream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Creates streams, as a component's class factory does.
class TEXTSTREAM_EXPORT CoStream {
 public:
  static Status Create(StreamPtr& stream);
};

}  // namespace textstream
