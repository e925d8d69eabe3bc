/*
 * Keeps a text of UTF-16 units with a position in it, and loads, saves, copies, reads and writes
 * that text. A load may leave the file's bytes undecoded: sizes and saves work from them directly,
 * and the first call that needs characters has Readable() decode them. Text and bytes sit behind
 * shared pointers, so copying a whole text only shares it, and Writable() gives the stream a
 * buffer of its own before a change. A new stream is closed; apart from Open, the stream's calls
 * check that it is open before anything else.
 */
#include "textstream/stream.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

#include "codecs/codec.h"
#include "common/buffer.h"
#include "common/messages.h"
#include "files/wait_deadline.h"
#include "pipeline/held_text.h"
#include "pipeline/load.h"
#include "pipeline/save.h"
#include "stream/call_guard.h"
#include "textstream/native_path.h"

namespace textstream {

using detail::TextBuffer;

// A text copied whole into another stream is shared until either side
// writes to it, so a conversion holds its text in memory once.
using SharedText = std::shared_ptr<TextBuffer>;
// A loaded file is held as its bytes until its characters are needed.
using SharedHeld = std::shared_ptr<const detail::HeldText>;

// While `held` is set, `text` is only an empty buffer and must not be read as the text; it is
// never null. The position counts UTF-16 units and stays between 0 and Size(), which the
// subtraction in ReadText relies on.
struct Stream::State {
  bool open = false;
  const detail::Codec* codec = nullptr;
  SharedText text = std::make_shared<TextBuffer>();
  SharedHeld held;  // when set, the text is these bytes decoded
  std::size_t position = 0;
  int wait_limit_ms = -1;  // no limit

  // Answered without decoding. The held unit count has to equal the length DecodeHeld gives, since
  // positions set from one are used with the other.
  std::size_t Size() const { return held ? held->units : text->size(); }
  bool Empty() const { return Size() == 0; }

  // Sets both forms at once, so that neither is left over from an earlier text; leaving out
  // new_held drops the held bytes.
  void Replace(SharedText new_text, SharedHeld new_held = nullptr) {
    text = std::move(new_text);
    held = std::move(new_held);
  }

  // The characters, decoded from the held bytes the first time.
  const TextBuffer& Readable() {
    // The decoded buffer is complete before Replace runs, so if memory runs out the held bytes
    // stay in place. Another stream sharing the same bytes keeps them and decodes for itself.
    if (held) Replace(std::make_shared<TextBuffer>(detail::DecodeHeld(*held)));
    return *text;
  }

  // The text, made this stream's own before it is changed.
  TextBuffer& Writable() {
    Readable();
    // A count above 1 means another stream shows this buffer too, so the change goes into a copy.
    if (text.use_count() > 1) text = std::make_shared<TextBuffer>(*text);
    return *text;
  }
};

namespace {

using detail::Unsupported;

Status NotSupported(Unsupported what, std::int64_t value = 0) {
  return Status::Failure(StatusCode::kNotSupported,
                         detail::NotSupportedMessage(what, value));
}

Status NotOpen() {
  return Status::Failure(StatusCode::kNotOpen, detail::kNotOpenMessage);
}

Status NoMemoryForText() {
  return Status::Failure(StatusCode::kOutOfMemory,
                         detail::kNoMemoryForTextMessage);
}

using detail::GuardedWith;
using detail::NoMemoryFor;
using detail::ToPath;

// Memory that ran out outside a load or save is worded for the text.
template <typename Body>
Status Guarded(Body&& body) noexcept {
  // As this is noexcept, an exception that got past GuardedWith would end the program.
  return GuardedWith(NoMemoryForText, std::forward<Body>(body));
}

// Overwrites from `position`, growing the text where the new part runs past it.
void WriteAt(TextBuffer& text, std::size_t& position, const char16_t* data,
             std::size_t size) {
  if (size == 0) return;  // an empty text may have no storage to point at
  // Grown before data() is taken, since growing can move the storage. With 5 units, position 3 and
  // 4 new units, the text grows to 7, units 3 and 4 are overwritten and the position becomes 7.
  if (position + size > text.size()) text.resize(position + size);
  std::memmove(text.data() + position, data, size * sizeof(char16_t));
  position += size;
}

}  // namespace

Stream::Stream(std::unique_ptr<State> state) : state_(std::move(state)) {}
Stream::~Stream() = default;

Status CoStream::Create(StreamPtr& stream) {
  return Guarded([&] {
    stream = StreamPtr(new Stream(std::make_unique<Stream::State>()));
    return Status::Ok();
  });
}

// Accepts only the plain form of opening: no source, default mode and options, no credentials. The
// refusals come before the first change, so a refused call alters nothing.
Status Stream::Open(std::optional<std::u16string_view> source, int mode,
                    int options, std::u16string_view user_name,
                    std::u16string_view password) {
  if (state_->open)
    return Status::Failure(StatusCode::kAlreadyOpen,
                           detail::kAlreadyOpenMessage);
  if (source) return NotSupported(Unsupported::kOpenFromSource);
  if (mode != adModeUnknown) return NotSupported(Unsupported::kOpenMode, mode);
  if (options != adOpenStreamUnspecified) {
    return NotSupported(Unsupported::kOpenOption, options);
  }
  if (!user_name.empty() || !password.empty())
    return NotSupported(Unsupported::kOpenWithCredentials);
  state_->open = true;
  // Each opening starts from this charset; Close leaves the codec as it was.
  state_->codec = detail::FindCodec(kUtf16Le);
  state_->Replace(std::make_shared<TextBuffer>());
  state_->position = 0;
  return Status::Ok();
}

Status Stream::Close() {
  if (!state_->open)
    return Status::Failure(StatusCode::kNotOpen, detail::kAlreadyClosedMessage);
  state_->open = false;
  state_->wait_limit_ms = -1;
  // A fresh buffer rather than null, as Size() and Readable() follow the pointer. A stream that
  // shares the old text keeps it.
  state_->Replace(std::make_shared<TextBuffer>());
  state_->position = 0;
  return Status::Ok();
}

Status Stream::Position(std::int64_t position) {
  if (!state_->open) return NotOpen();
  if (position != 0)
    return NotSupported(Unsupported::kMoveToPosition, position);
  state_->position = 0;
  return Status::Ok();
}

Status Stream::GetPosition(std::int64_t& position) const {
  if (!state_->open) return NotOpen();
  position = static_cast<std::int64_t>(state_->position);
  return Status::Ok();
}

Status Stream::GetSize(std::int64_t& size) const {
  if (!state_->open) return NotOpen();
  size = static_cast<std::int64_t>(state_->Size());
  return Status::Ok();
}

Status Stream::Charset(std::u16string_view name) {
  if (!state_->open) return NotOpen();
  // After a write the position has to go back to 0 first; a load leaves it there. The text itself
  // is not converted: the codec only serves later loads and saves.
  if (state_->position != 0) {
    return Status::Failure(StatusCode::kPositionNotZero,
                           detail::kPositionNotZeroMessage);
  }
  const detail::Codec* codec = detail::FindCodec(name);
  if (codec == nullptr) {
    return Status::Failure(StatusCode::kUnknownCharset,
                           detail::UnknownCharsetMessage(name));
  }
  state_->codec = codec;
  return Status::Ok();
}

Status Stream::GetCharset(std::u16string& name) const {
  if (!state_->open) return NotOpen();
  name = state_->codec->name;
  return Status::Ok();
}

Status Stream::LoadFromFile(std::u16string_view path) {
  if (!state_->open) return NotOpen();
  const detail::WaitLimitScope wait(state_->wait_limit_ms);
  return GuardedWith(
      [&] { return NoMemoryFor(true, path); },
      [&] {
        std::filesystem::path native;
        if (Status converted = ToPath(path, native, FailedSide::kReading);
            !converted.ok())
          return converted;
        // Loaded into a local first, so that a failed load leaves the stream's old text and
        // position as they were.
        detail::LoadedText loaded;
        if (Status read = detail::LoadText(native, *state_->codec, loaded);
            !read.ok()) {
          return read;
        }
        if (auto* text = std::get_if<TextBuffer>(&loaded)) {
          state_->Replace(std::make_shared<TextBuffer>(std::move(*text)));
        } else {
          // Both allocations finish before Replace starts, so running out of memory here also
          // leaves the old text in place.
          state_->Replace(std::make_shared<TextBuffer>(),
                          std::make_shared<const detail::HeldText>(
                              std::move(std::get<detail::HeldText>(loaded))));
        }
        state_->position = 0;
        return Status::Ok();
      });
}

// Saves the whole text wherever the position stands, and does not move it.
Status Stream::SaveToFile(std::u16string_view path, int options) {
  if (!state_->open) return NotOpen();
  if (options != adSaveCreateOverWrite)
    return NotSupported(Unsupported::kSaveOption, options);
  const detail::WaitLimitScope wait(state_->wait_limit_ms);
  return GuardedWith(
      [&] { return NoMemoryFor(false, path); },
      [&] {
        std::filesystem::path native;
        if (Status converted = ToPath(path, native, FailedSide::kWriting);
            !converted.ok())
          return converted;
        // The stream goes on holding the bytes, so a load followed by a save leaves `text`
        // unbuilt.
        if (state_->held)
          return detail::SaveHeld(native, *state_->codec, *state_->held);
        return detail::SaveText(native, *state_->codec, *state_->text);
      });
}

Status Stream::SetWaitLimit(std::int64_t milliseconds) {
  if (!state_->open) return NotOpen();
  // Serves later loads and saves until Close sets it back to no limit. A value past the int range
  // is cut: 3000000000 becomes 2147483647.
  state_->wait_limit_ms =
      milliseconds < 0 ? -1
                       : static_cast<int>(std::min<std::int64_t>(
                             milliseconds, std::numeric_limits<int>::max()));
  return Status::Ok();
}

Status Stream::CopyTo(Stream* destination, std::int64_t count) {
  if (!state_->open) return NotOpen();
  if (destination == nullptr) {
    return Status::Failure(StatusCode::kInvalidArgument,
                           detail::kNoDestinationMessage);
  }
  if (!destination->state_->open) {
    return Status::Failure(StatusCode::kNotOpen,
                           detail::kDestinationClosedMessage);
  }
  if (count != adCopyAll) return NotSupported(Unsupported::kCopyCount, count);
  return Guarded([&] {
    State& from = *state_;
    State& to = *destination->state_;
    const std::size_t end = from.Size();
    // A whole text going into an empty stream costs no copying of characters: both streams share
    // the buffer or the held bytes.
    if (from.position == 0 && to.Empty()) {
      to.Replace(from.text, from.held);
      to.position = end;
    } else if (&from != &to) {
      // A stream copied onto itself skips this, since it would only write the same units over
      // themselves. If both streams share one buffer, Writable() moves the destination to its own
      // copy, so this reference still shows the source's text.
      const TextBuffer& text = from.Readable();
      WriteAt(to.Writable(), to.position, text.data() + from.position,
              end - from.position);
    }
    from.position = end;
    return Status::Ok();
  });
}

Status Stream::ReadText(std::int64_t count, std::u16string& text) {
  if (!state_->open) return NotOpen();
  if (count < 0 && count != adReadAll)
    return NotSupported(Unsupported::kReadCount, count);
  return Guarded([&] {
    const std::size_t left = state_->Size() - state_->position;
    // With 10 units, position 7 and a count of 5, 3 are taken. The count is in UTF-16 units, so a
    // read can end between the halves of a surrogate pair.
    const std::size_t take =
        count == adReadAll ? left
                           : std::min(left, static_cast<std::size_t>(count));
    // Returning here keeps a read at the end from decoding held bytes for nothing.
    if (take == 0) {
      text.clear();
      return Status::Ok();
    }
    text.assign(state_->Readable().data() + state_->position, take);
    // Moved only once the copy is made, so a read that ran out of memory can be repeated from the
    // same place.
    state_->position += take;
    return Status::Ok();
  });
}

Status Stream::WriteText(std::u16string_view text) {
  if (!state_->open) return NotOpen();
  return Guarded([&] {
    // Writable() runs even when the new text is empty, so any write decodes held bytes.
    WriteAt(state_->Writable(), state_->position, text.data(), text.size());
    return Status::Ok();
  });
}

}  // namespace textstream
