#include "file_conversion.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "ascii_guard.h"
#include "charset_labels.h"
#include "detection.h"
#include "full_io.h"
#include "input_prefix.h"
#include "notices.h"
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
  Fail(input, SystemReason(what, errno));
}

textstream::Detection DecidedCharset(const InputPrefix& prefix,
                                     const Input& input) {
  const textstream::Detection detection =
      DetectCharset(prefix.bytes(), prefix.whole(), input);
  if (detection.charset.empty()) {
    Fail(input,
         UndecidedClause(UndecidedReason(detection), NamingHelps(detection)));
  }
  return detection;
}

// What a byte after a prefix of ASCII suggests the input is.
std::string NotAsciiMessage(const NotAscii& found) {
  textstream::Detection after;
  if (found.escape) {
    after.charset = textstream::kIso2022Jp;
  } else if (!textstream::DetectCharset(found.bytes, false, after).ok()) {
    after = {};
  }
  return NotAsciiClause(
      {.ascii_prefix = InputPrefix::kBytes,
       .offset = found.offset,
       .bytes = std::string_view(found.bytes).substr(0, found.escape ? 3 : 2),
       .escape = found.escape,
       .reads_as = after.charset.empty() ? "" : CharsetText(after.charset)});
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
  // stat follows symbolic links, so a link to a regular file passes, while a directory, device or
  // FIFO is refused below.
  if (::stat(input.native.c_str(), &info) != 0)
    FailWithError(input, "cannot open");
  if (!S_ISREG(info.st_mode))
    Fail(input, "not a regular file, so it cannot be replaced in place");
  return info;
}

// Into itself through the atomic save, unless it is already in the form
// asked for: then it is not rewritten, and keeps its times whatever they
// are. A regular file, it is read by its name unless `opened` says where.
textstream::ConversionReport ConvertInPlace(const FilePlan& plan,
                                            std::u16string_view from,
                                            const Input& input,
                                            const Opened& opened) {
  Output output;
  output.native = input.native;
  output.keep_identical = true;
  output.keep_modification_time = plan.destination == Destination::kOverwrite;
  output.clean_folder_once = true;
  return ConvertInOnePass(from, input, opened, plan.to, output, plan.options);
}

textstream::ConversionReport ConvertFrom(const FilePlan& plan,
                                         std::u16string_view from,
                                         const Input& input,
                                         const Opened& opened,
                                         const Output& output) {
  if (plan.destination == Destination::kOutput)
    return ConvertInOnePass(from, input, opened, plan.to, output, plan.options);
  return ConvertInPlace(plan, from, input, {});
}

// The rest of an input decided from a prefix of ASCII alone, through the
// guard that fails it at a byte only another charset explains. Every
// malformed sequence is such a byte, so none is left out or replaced.
textstream::ConversionReport ConvertPastAsciiPrefix(const FilePlan& plan,
                                                    std::u16string_view from,
                                                    const InputPrefix& prefix,
                                                    const Input& input,
                                                    const Output& output) {
  AsciiGuard guard(prefix.descriptor(), prefix.bytes().size(), input.shown);
  FilePlan strict = plan;
  strict.options.malformed = textstream::Malformed::kFail;
  const Opened opened{guard.descriptor(), prefix.bytes()};
  try {
    const textstream::ConversionReport report =
        plan.destination == Destination::kOutput
            ? ConvertInOnePass(from, input, opened, plan.to, output,
                               strict.options)
            : ConvertInPlace(strict, from, input, opened);
    if (const auto found = guard.Finish())
      throw FileFailure(input.shown, NotAsciiMessage(*found));
    return report;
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
  const ssize_t got = ReadFull(file.get(), head.data(), size);
  if (got < 0) FailWithError(input, "cannot read");
  head.resize(static_cast<std::size_t>(got));
  return head;
}

// The order of an unmarked UTF-16 input that begins with `head`:
// big-endian after FE FF, else little-endian (with or without FF FE).
std::u16string_view Utf16ByOrderMark(std::string_view head) {
  return head.starts_with("\xFE\xFF") ? textstream::kUtf16Be
                                      : textstream::kUtf16Le;
}

// The byte order is in the first two bytes, which the conversion then
// takes as the input's first.
textstream::ConversionReport ConvertUnmarkedUtf16(const FilePlan& plan,
                                                  const Input& input,
                                                  const Output& output) {
  const OwnedFd source = OpenToRead(input);
  const std::string head = ReadUpTo(source, 2, input);
  return ConvertFrom(plan, Utf16ByOrderMark(head), input,
                     Opened{source.get(), head}, output);
}

textstream::ConversionReport ConvertInput(const FilePlan& plan,
                                          const Input& input,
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
  const Opened opened{prefix.descriptor(), prefix.bytes()};
  return ConvertFrom(plan, detection.charset, input,
                     prefix.rereadable() ? Opened{} : opened, output);
}

}  // namespace

FileOutcome ConvertFile(const FilePlan& plan, const std::string& name,
                        const Output& output) {
  FileOutcome outcome;
  const Input input = InputNamed(name);
  try {
    const textstream::ConversionReport report =
        ConvertInput(plan, input, output);
    outcome.end_state = report.end_state;
    const std::string losses = LossClause(report, plan.options);
    if (!losses.empty()) outcome.notices.push_back({input.shown, losses});
    // Asked at once, while the file is as its conversion left it.
    const std::string& saved =
        plan.destination == Destination::kOutput ? output.native : input.native;
    const std::string ownership = OwnershipClause(report, saved);
    if (!ownership.empty())
      outcome.notices.push_back({ShownOutput(saved), ownership});
  } catch (const FileFailure& failure) {
    outcome.failed = true;
    outcome.output_failed = failure.shown_file() == ShownOutput("/dev/stdout");
    outcome.notices = {failure.notice()};
  } catch (const std::bad_alloc&) {
    outcome.failed = true;
    outcome.notices = {{input.shown, "out of memory"}};
  } catch (const std::exception& e) {
    outcome.failed = true;
    outcome.notices = {{input.shown, e.what()}};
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
    outcome.notices = {failure.notice()};
  }
  return outcome;
}

}  // namespace textconv
