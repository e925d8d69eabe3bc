#include "file_conversion.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "ascii_guard.h"
#include "charset_names.h"
#include "conversion.h"
#include "detection.h"
#include "file_failure.h"
#include "input_prefix.h"
#include "textstream/charset_names.h"
#include "textstream/conversion.h"
#include "textstream/detect.h"
#include "textstream/native_path.h"

namespace textconv {
namespace {

[[noreturn]] void Fail(const Input& input, const std::string& what) {
  throw FileFailure(input.shown, what);
}

[[noreturn]] void FailWithError(const Input& input, const char* what) {
  Fail(input, std::string(what) + ": " + std::strerror(errno));
}

textstream::Detection DecidedCharset(const InputPrefix& prefix,
                                     const Input& input) {
  const textstream::Detection detection = DetectCharset(prefix, input);
  if (detection.charset.empty()) {
    Fail(input, "cannot tell the charset (" + UndecidedReason(detection) +
                    (NamingHelps(detection) ? "); name it with -f" : ")"));
  }
  return detection;
}

std::string HexBytes(std::string_view bytes) {
  std::string shown;
  char cell[4];
  for (const unsigned char byte : bytes) {
    std::snprintf(cell, sizeof cell, "%s%02X", shown.empty() ? "" : " ", byte);
    shown += cell;
  }
  return shown;
}

// What a byte after a prefix of ASCII suggests the input is.
std::string NotAsciiMessage(const NotAscii& found) {
  const std::string prefix =
      std::to_string(InputPrefix::kBytes >> 20) + " MiB are ASCII";
  std::string what = "cannot tell the charset: the first " + prefix +
                     ", but byte offset " + std::to_string(found.offset);
  what += found.escape ? " starts an ISO-2022-JP escape" : " is not";
  what +=
      " (bytes " + HexBytes(found.bytes.substr(0, found.escape ? 3 : 2)) + ")";
  textstream::Detection after;
  if (found.escape) {
    after.charset = textstream::kIso2022Jp;
  } else if (!textstream::DetectCharset(found.bytes, false, after).ok()) {
    after = {};
  }
  if (!after.charset.empty())
    what += ", which reads as " + CharsetText(after.charset);
  return what + "; name it with -f";
}

OwnedFd NewMemoryFile(const Input& input) {
  OwnedFd file(::memfd_create("textconv", MFD_CLOEXEC));
  if (!file.valid()) FailWithError(input, "cannot hold the converted text");
  return file;
}

// Text held in memory is bound for standard output, and named so.
Output HeldOutput(const OwnedFd& file, bool followed) {
  Output output;
  output.native = NativeOutput("-");
  output.descriptor = file.get();
  output.followed = followed;
  return output;
}

struct stat RegularFileInfo(const Input& input) {
  struct stat info {};
  if (::stat(input.native.c_str(), &info) != 0)
    FailWithError(input, "cannot open");
  if (!S_ISREG(info.st_mode))
    Fail(input, "not a regular file, so it cannot be replaced in place");
  return info;
}

// Into itself through the atomic save, unless it is already in the form
// asked for: then it is not rewritten, and keeps its times whatever they
// are. A regular file, it is read by its name unless `opened` says where.
Losses ConvertInPlace(const FilePlan& plan, std::u16string_view from,
                      const Input& input, const Opened& opened) {
  Output output;
  output.native = input.native;
  output.keep_identical = true;
  output.keep_modification_time = plan.destination == Destination::kOverwrite;
  output.clean_folder_once = true;
  return Convert(from, input, opened, plan.to, output, plan.choices);
}

Losses ConvertFrom(const FilePlan& plan, std::u16string_view from,
                   const Input& input, const Opened& opened,
                   const Output& output) {
  if (plan.destination == Destination::kOutput)
    return Convert(from, input, opened, plan.to, output, plan.choices);
  return ConvertInPlace(plan, from, input, {});
}

// The rest of an input decided from a prefix of ASCII alone, through the
// guard that fails it at a byte only another charset explains. Every
// malformed sequence is such a byte, so none is left out or replaced.
Losses ConvertPastAsciiPrefix(const FilePlan& plan, std::u16string_view from,
                              const InputPrefix& prefix, const Input& input,
                              const Output& output) {
  AsciiGuard guard(prefix.opened().descriptor, prefix.bytes().size(),
                   input.shown);
  FilePlan strict = plan;
  strict.choices.malformed = Malformed::kFail;
  const Opened opened{guard.descriptor(), prefix.bytes()};
  try {
    const Losses losses =
        plan.destination == Destination::kOutput
            ? Convert(from, input, opened, plan.to, output, strict.choices)
            : ConvertInPlace(strict, from, input, opened);
    if (const auto found = guard.Finish())
      throw FileFailure(input.shown, NotAsciiMessage(*found));
    return losses;
  } catch (const FileFailure& failure) {
    const auto found = guard.Finish();
    if (!found) throw;
    throw FileFailure(input.shown, NotAsciiMessage(*found), failure.note());
  }
}

// Opened as the conversion opens its input: the process's own descriptors
// (standard input, /dev/fd/N) where they stand.
OwnedFd OpenToRead(const Input& input) {
  int fd = -1;
  const textstream::Status opened =
      textstream::OpenSource(textstream::PathFromNative(input.native), fd);
  if (!opened.ok()) Fail(input, Reason(opened));
  return OwnedFd(fd);
}

std::string ReadUpTo(const OwnedFd& file, std::size_t size,
                     const Input& input) {
  std::string head(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t put = ::read(file.get(), head.data() + got, size - got);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) FailWithError(input, "cannot read");
    if (put == 0) break;
    got += static_cast<std::size_t>(put);
  }
  head.resize(got);
  return head;
}

// The byte order is in the first two bytes, which the conversion then
// takes as the input's first.
Losses ConvertUnmarkedUtf16(const FilePlan& plan, const Input& input,
                            const Output& output) {
  const OwnedFd source = OpenToRead(input);
  const std::string head = ReadUpTo(source, 2, input);
  return ConvertFrom(plan, Utf16ByOrderMark(head), input,
                     Opened{source.get(), head}, output);
}

Losses ConvertInput(const FilePlan& plan, const Input& input,
                    const Output& output) {
  // Before anything opens it: a FIFO would wait for a writer.
  if (plan.destination != Destination::kOutput) RegularFileInfo(input);
  if (plan.from.unmarked_utf16)
    return ConvertUnmarkedUtf16(plan, input, output);
  if (!plan.from.automatic)
    return ConvertFrom(plan, plan.from.charset, input, {}, output);
  const InputPrefix prefix(input);
  const textstream::Detection detection = DecidedCharset(prefix, input);
  if (detection.ascii_alone && !prefix.whole())
    return ConvertPastAsciiPrefix(plan, detection.charset, prefix, input,
                                  output);
  // A regular file is converted as a named one is, from its start by name.
  return ConvertFrom(plan, detection.charset, input,
                     prefix.rereadable() ? Opened{} : prefix.opened(), output);
}

std::string Counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

const char* UnmappableDone(Unmappable unmappable) {
  switch (unmappable) {
    case Unmappable::kSkip:
      return " left out";
    case Unmappable::kHtml:
      return " escaped";
    case Unmappable::kTranslit:
      return " transliterated";
    default:
      return " replaced";
  }
}

const char* MalformedDone(Malformed malformed) {
  return malformed == Malformed::kSkip ? " left out" : " replaced";
}

std::string CodePointText(char32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

// "2 encoded words left as they stood (malformed, or in a charset not
// read)", after what was lost, when -m met such words.
std::string WordsLeftNote(std::uint64_t count, bool after_losses) {
  if (count == 0) return "";
  return std::string(after_losses ? "; " : "") +
         Counted(count, "encoded word", "encoded words") +
         (count == 1 ? " left as it stood" : " left as they stood") +
         " (malformed, or in a charset not read)";
}

// "3 characters replaced, the first U+00E9 at line 1, column 7".
std::string LossLine(const Losses& losses, const ConversionChoices& choices) {
  std::string line;
  if (losses.unmappable + losses.malformed == 0)
    return WordsLeftNote(losses.encoded_words_left, false);
  // Transliteration replaces what has no look-alike: "2 characters
  // transliterated and 1 replaced", or "..., 1 replaced and" what was
  // malformed.
  const std::uint64_t done = losses.unmappable - losses.unmappable_replaced;
  if (done > 0)
    line = Counted(done, "character", "characters") +
           UnmappableDone(choices.unmappable);
  if (const std::uint64_t replaced = losses.unmappable_replaced) {
    if (done > 0)
      line += (losses.malformed > 0 ? ", " : " and ") +
              std::to_string(replaced) + " replaced";
    else
      line = Counted(replaced, "character", "characters") + " replaced";
  }
  if (losses.malformed > 0) {
    if (!line.empty()) line += " and ";
    line +=
        Counted(losses.malformed, "malformed sequence", "malformed sequences") +
        MalformedDone(choices.malformed);
  }
  const bool one = losses.unmappable + losses.malformed == 1;
  line += one ? ", " : ", the first ";
  if (losses.malformed_first) {
    line += "at byte offset " + std::to_string(losses.byte_offset);
  } else {
    line += CodePointText(losses.code_point) + " at line " +
            std::to_string(losses.line) + ", column " +
            std::to_string(losses.column);
  }
  return line + WordsLeftNote(losses.encoded_words_left, true);
}

}  // namespace

FilePlan PlanOf(const Request& request) {
  FilePlan plan;
  plan.from = InputCharsetOf(request);
  plan.to = OutputCharsetOf(request);
  plan.choices = request.choices;
  plan.destination = request.destination;
  return plan;
}

FileOutcome ConvertFile(const FilePlan& plan, const std::string& name,
                        const Output& output) {
  FileOutcome outcome;
  const Input input = InputNamed(name);
  try {
    const Losses losses = ConvertInput(plan, input, output);
    outcome.end_state = losses.end_state;
    if (losses.unmappable + losses.malformed + losses.encoded_words_left > 0) {
      outcome.message = "textconv: " + input.shown + ": " +
                        LossLine(losses, plan.choices) + "\n";
    }
    outcome.message += losses.ownership_line;
  } catch (const FileFailure& failure) {
    outcome.failed = true;
    outcome.output_failed = failure.shown_file() == ShownOutput("/dev/stdout");
    outcome.message =
        "textconv: " + failure.shown_file() + ": " + failure.what() + "\n";
  } catch (const std::bad_alloc&) {
    outcome.failed = true;
    outcome.message = "textconv: " + input.shown + ": out of memory\n";
  } catch (const std::exception& e) {
    outcome.failed = true;
    outcome.message = "textconv: " + input.shown + ": " + e.what() + "\n";
  }
  return outcome;
}

FileOutcome ConvertFileAhead(const FilePlan& plan, const std::string& name,
                             bool followed) {
  FileOutcome outcome;
  try {
    OwnedFd held = NewMemoryFile(InputNamed(name));
    outcome = ConvertFile(plan, name, HeldOutput(held, followed));
    outcome.held_output = std::move(held);
  } catch (const FileFailure& failure) {
    outcome.failed = true;
    outcome.message =
        "textconv: " + failure.shown_file() + ": " + failure.what() + "\n";
  }
  return outcome;
}

}  // namespace textconv
