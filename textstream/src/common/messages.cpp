/*
 * Builds the sentences the user reads when a load, save or text change fails, and for some
 * failures the Status that carries them. FileError and MalformedInput word their message and hand
 * it to FailureOn, which adds the side and file and derives a second wording without the path. The
 * Unrepresentable pair goes straight to Status::Failure, since it knows a place in the text but no
 * file. The other public functions return only a string. Paths pass through Quoted and UTF-16
 * names through ToUtf8, so what the messages show of them is worded alike everywhere. Nothing is
 * kept between calls.
 */
#include "common/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/text_position.h"
#include "common/unicode.h"
#include "textstream/native_path.h"

namespace textstream::detail {
namespace {

// Whether quoting the character itself helps the reader: controls,
// surrogates, noncharacters and invisible format characters would show as
// nothing or as a box.
bool IsPrintable(char32_t c) {
  // The middle range takes DEL, the C1 controls and the no-break space together; 0xAD is the soft
  // hyphen, which usually shows as nothing.
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  // The mask drops the plane and the lowest bit, so one test catches the last two code points of
  // every plane: 0x1FFFF & 0xFFFE is 0xFFFE, as is 0xFFFE itself.
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return false;
  if (c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160)) return false;
  if (c >= 0x17B4 && c <= 0x17B5) return false;
  if (c >= 0x180B && c <= 0x180F) return false;
  if ((c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F))
    return false;
  if (c >= 0x205F && c <= 0x206F) return false;
  // The Hangul fillers, full and half width, count as letters in Unicode but draw blank; the
  // others are the variation selectors and the byte-order mark.
  if (c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0)
    return false;
  if (c >= 0xFFF0 && c <= 0xFFF8) return false;
  if (c >= 0xE0000 && c <= 0xE0FFF) return false;
  return true;
}

// A path as the user should read it in a message.
std::string DisplayPath(const std::filesystem::path& path) {
  return ReadableNative(path.native());
}

std::string Quoted(const std::filesystem::path& path) {
  std::string quoted(1, '"');
  quoted.append(DisplayPath(path)).push_back('"');
  return quoted;
}

// %g drops trailing zeros, so 1500 gives "1.5 seconds" and 2000 "2 seconds"; only exactly 1000
// takes the singular.
std::string Seconds(int milliseconds) {
  char shown[32];
  std::snprintf(shown, sizeof shown, "%g", milliseconds / 1000.0);
  return std::string(shown) + (milliseconds == 1000 ? " second" : " seconds");
}

}  // namespace

// The caller fills in what it alone knows of `place` (a system error, a byte offset); side and
// file are overwritten here.
Status FailureOn(StatusCode code, FailedSide side,
                 const std::filesystem::path& path, std::string message,
                 FailurePlace place) {
  place.side = side;
  place.file = PathFromNative(path.native());
  // Copied while `message` is still whole, as it is moved into the Status below.
  std::string reason = message;
  // The space before the quote goes too, so `Cannot read "a.txt": it was changed` becomes `Cannot
  // read: it was changed`. This relies on the message naming the path through Quoted, right after
  // a space; otherwise the reason stays equal to the full message. Only the first occurrence is
  // removed.
  std::string named(1, ' ');
  named += Quoted(path);
  if (const std::size_t at = reason.find(named); at != std::string::npos)
    reason.erase(at, named.size());
  return Status::Failure(code, std::move(message), std::move(place),
                         std::move(reason));
}

// `action` is a bare verb phrase that must read on from "Cannot ", and `error` is an errno value,
// kept in the place as a number besides being worded.
Status FileError(FailedSide side, const char* action,
                 const std::filesystem::path& path, int error) {
  FailurePlace place;
  place.system_error = error;
  return FailureOn(StatusCode::kFileSystem, side, path,
                   std::string("Cannot ") + action + " " + Quoted(path) + ": " +
                       std::strerror(error) + ".",
                   std::move(place));
}

// The file comes before the folder: if FailureOn is given this text with `path`, it takes out the
// file's name and leaves the folder's, which the reason still needs.
std::string FolderNotFlushedMessage(const std::filesystem::path& path,
                                    const std::filesystem::path& folder,
                                    int error) {
  return "Cannot write " + Quoted(path) + " to the disk: its folder " +
         Quoted(folder) + " could not be flushed (" + std::strerror(error) +
         "); the new file has replaced the earlier one, which a crash may "
         "bring back.";
}

std::string DetectionOutOfMemoryMessage() {
  return "Not enough memory to tell the charset.";
}

std::string OutOfMemoryMessage(bool loading,
                               const std::filesystem::path& path) {
  return loading ? "Not enough memory to load " + Quoted(path) +
                       ": its text does not fit."
                 : "Not enough memory to save " + Quoted(path) +
                       ": the encoded text does not fit.";
}

std::string EndlessInputMessage(const std::filesystem::path& path,
                                std::uint64_t bytes) {
  // The shift rounds down to whole MiB: 3,000,000 bytes are given as 2.
  return "Cannot load " + Quoted(path) + ": it has given " +
         std::to_string(bytes >> 20) +
         " MiB and not ended, more than memory can hold as text.";
}

std::string NoWriterMessage(const std::filesystem::path& path,
                            int milliseconds) {
  return "Cannot read " + Quoted(path) + ": nothing came from it for " +
         Seconds(milliseconds) + " (no program is writing to it).";
}

std::string UnendedInputMessage(const std::filesystem::path& path,
                                int milliseconds) {
  return "Cannot read " + Quoted(path) + ": it did not end within " +
         Seconds(milliseconds) +
         " (the program writing to it is sending too slowly or has stopped).";
}

std::string NoReaderMessage(const std::filesystem::path& path,
                            int milliseconds) {
  return "Cannot write " + Quoted(path) + ": nothing took the text for " +
         Seconds(milliseconds) + " (no program is reading from it).";
}

std::string StalledReaderMessage(const std::filesystem::path& path,
                                 int milliseconds) {
  return "Cannot write " + Quoted(path) +
         ": the text was not all taken within " + Seconds(milliseconds) +
         " (the program reading from it is taking it too slowly or has "
         "stopped).";
}

std::string DanglingLinkMessage(const std::filesystem::path& link,
                                const std::filesystem::path& missing) {
  return "Cannot write " + Quoted(link) +
         ": not writing through a dangling symbolic link (it leads to " +
         Quoted(missing) + ", which does not exist).";
}

std::string ChangedWhileReadMessage(const std::filesystem::path& path) {
  return "Cannot read " + Quoted(path) +
         ": it was changed while being read, so what was read may be part "
         "old and part new.";
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  // Enough for ASCII; other text takes two or three bytes a unit and lets the string grow.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = CodePointAt(text.data() + i, text.data() + text.size());
    // A value this high came from two units, so the second is skipped here, on top of the loop's
    // own step.
    if (c >= 0x10000) {
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      // A lone surrogate has no UTF-8 form; the replacement character keeps the message valid.
      c = 0xFFFD;
    }
    AppendUtf8(c, out);
  }
  return out;
}

Status MalformedInput(const std::filesystem::path& path,
                      std::u16string_view charset, const unsigned char* at,
                      std::size_t available, std::size_t offset) {
  std::string shown;
  // Shows at most four bytes, the longest form UTF-8 has, and reads nothing at `at` when
  // `available` is 0. With E3 81 left, the message ends in "(bytes E3 81).".
  for (std::size_t i = 0; i < std::min<std::size_t>(available, 4); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", at[i]);
    if (!shown.empty()) shown += ' ';
    shown += hex;
  }
  std::string message = "Cannot read " + Quoted(path) + " as " +
                        ToUtf8(charset) + ": malformed input at byte offset " +
                        std::to_string(offset);
  if (shown.empty()) {
    message += " (the file ends inside a character).";
  } else {
    message += " (bytes " + shown + ").";
  }
  FailurePlace place;
  place.byte_offset = offset;
  return FailureOn(StatusCode::kMalformedInput, FailedSide::kReading, path,
                   std::move(message), std::move(place));
}

// For callers that hold the whole text: the position is counted from its start, so the cost grows
// with `index`, which must not exceed the text's size or substr throws.
Status Unrepresentable(std::u16string_view text, std::size_t index,
                       char32_t code_point, std::u16string_view charset) {
  TextPosition position;
  position.Advance(text.substr(0, index));
  return Unrepresentable(position, code_point, charset);
}

Status Unrepresentable(const TextPosition& position, char32_t code_point,
                       std::u16string_view charset) {
  char hex[16];
  // At least four digits, more when needed: U+00A5, U+1F600.
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code_point));
  std::string message = std::string("Cannot write ") + hex;
  // An unprintable character is named by its number alone.
  if (IsPrintable(code_point)) {
    message += " \"";
    AppendUtf8(code_point, message);
    message += "\"";
  }
  message += " in " + ToUtf8(charset) + ": the character at line " +
             std::to_string(position.line()) + ", column " +
             std::to_string(position.column()) +
             " has no code in this charset.";
  FailurePlace place;
  place.side = FailedSide::kWriting;
  place.code_point = code_point;
  place.line = position.line();
  place.column = position.column();
  return Status::Failure(StatusCode::kUnrepresentable, std::move(message),
                         std::move(place));
}

std::string SegmentTooLongMessage(const TextPosition& position,
                                  std::size_t limit) {
  return "Cannot change the text at line " + std::to_string(position.line()) +
         ", column " + std::to_string(position.column()) +
         ": the characters there join into a sequence of more than " +
         std::to_string(limit) + " units, which is not normalized.";
}

std::string UnusablePathMessage(std::u16string_view path) {
  std::string shown;
  std::string culprit;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char16_t unit = path[i];
    // Pairs are tested first, so that the low half of a real pair is not taken for a carried byte
    // or a lone surrogate below.
    const bool paired = IsHighSurrogate(unit) && i + 1 < path.size() &&
                        IsLowSurrogate(path[i + 1]);
    if (paired) {
      AppendUtf8(
          0x10000 + ((char32_t{unit} - 0xD800) << 10) + (path[i + 1] - 0xDC00),
          shown);
      ++i;
      continue;
    }
    char hex[16];
    // This must come before the surrogate test, as these units are low surrogates too. 0xDC80 is
    // shown as \x80, and does not count as the culprit.
    if (unit >= 0xDC80 && unit <= 0xDCFF) {  // an undecodable byte carried
      std::snprintf(hex, sizeof hex, "\\x%02X", unit - 0xDC00u);
      shown += hex;
      continue;
    }
    if (unit == 0 || IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(unit));
      shown += hex;
      // Only the first offending unit is blamed, though each is shown in the name. The closing
      // sentence needs one, so the path passed in must hold a NUL or a lone surrogate outside the
      // carried bytes.
      if (culprit.empty()) culprit = hex;
      continue;
    }
    AppendUtf8(unit, shown);
  }
  return "Cannot use \"" + shown + "\" as a file name: " + culprit +
         " stands for no byte of a name.";
}

std::string NotSupportedMessage(Unsupported what, std::int64_t value) {
  const std::string number = std::to_string(value);
  std::string doing;
  // There is no default, so a compiler that checks switches over enums can point out an enumerator
  // added without its wording. `value` matters only to the cases that use `number`.
  switch (what) {
    case Unsupported::kOpenFromSource:
      doing = "Opening a stream from a source";
      break;
    case Unsupported::kOpenMode:
      doing = "Open mode " + number;
      break;
    case Unsupported::kOpenOption:
      doing = "Open option " + number;
      break;
    case Unsupported::kOpenWithCredentials:
      doing = "Opening with credentials";
      break;
    case Unsupported::kMoveToPosition:
      doing = "Moving to position " + number;
      break;
    case Unsupported::kSaveOption:
      doing = "Save option " + number;
      break;
    case Unsupported::kCopyCount:
      doing = "Copying " + number + " characters";
      break;
    case Unsupported::kReadCount:
      doing = "Reading " + number + " characters";
      break;
  }
  return doing + " is not supported.";
}

std::string UnusableReplacementMessage(char32_t code_point,
                                       std::u16string_view charset) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code_point));
  return std::string("The replacement ") + hex + " has no code in " +
         ToUtf8(charset) + ".";
}

std::string UnknownStateMessage(std::uint32_t state,
                                std::u16string_view charset) {
  return "The state " + std::to_string(state) + " is none of " +
         ToUtf8(charset) + "'s.";
}

std::string UnknownCharsetMessage(std::u16string_view name) {
  // The list is written out by hand and has to be kept in step with the charsets that are
  // accepted.
  return "Unknown charset \"" + ToUtf8(name) +
         "\"; known are euc-jp, iso-2022-jp, shift_jis, unicodeFFFE, "
         "unicode and utf-8.";
}

}  // namespace textstream::detail
