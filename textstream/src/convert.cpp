// The one-pass conversion of textstream/conversion.h: the source opened as a
// load opens it, the target as a save does, and one pipeline (pipeline.h)
// between them.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>

#include "block_source.h"
#include "call_guard.h"
#include "codec.h"
#include "file_io.h"
#include "messages.h"
#include "pipeline.h"
#include "textstream/conversion.h"
#include "textstream/stream.h"
#include "textstream/without_bom.h"
#include "transcoder.h"

namespace textstream {
namespace {

using detail::AtomicFileWriter;
using detail::Codec;
using detail::FileReader;

// The codec that writes `charset` with or without a byte-order mark.
const Codec* TargetCodec(std::u16string_view charset, ByteOrderMark mark) {
  // Each row pairs the two names of one encoding, so a name found in either column can be swapped
  // for its partner.
  struct Forms {
    std::u16string_view with;
    std::u16string_view without;
  };
  static constexpr Forms kForms[] = {{kUtf8, kUtf8WithoutBom},
                                     {kUtf16Le, kUtf16LeWithoutBom},
                                     {kUtf16Be, kUtf16BeWithoutBom}};
  // With kAsCharsetSaves the name goes through as given. Otherwise a match in either column picks
  // the column asked for: kUtf8WithoutBom with kWith becomes kUtf8, while kUtf8 with kWith stays
  // as it is. A charset outside the table keeps its name, whatever the mark.
  if (mark != ByteOrderMark::kAsCharsetSaves) {
    for (const Forms& forms : kForms) {
      if (charset == forms.with || charset == forms.without)
        charset = mark == ByteOrderMark::kWith ? forms.with : forms.without;
    }
  }
  // May be null for an unknown name; Convert checks before it dereferences.
  return detail::FindCodec(charset);
}

Status UnknownCharset(std::u16string_view name) {
  return Status::Failure(StatusCode::kUnknownCharset,
                         detail::UnknownCharsetMessage(name));
}

// What the strict conversion below does not do: every choice but the
// defaults of what to do with a loss, of line ends and of the target's time.
std::optional<int> UnsupportedOption(const ConversionOptions& options) {
  // The number returned is the value the refusal message receives. The first mismatch wins, so a
  // call that changes both line_ends and unmappable reports 1.
  if (options.line_ends != LineEnds::kKeep) return 1;
  if (options.unmappable != Unmappable::kFail) return 2;
  if (options.malformed != Malformed::kFail) return 3;
  if (options.keep_identical_target) return 4;
  if (options.keep_modification_time) return 5;
  return std::nullopt;
}

int WaitLimit(std::int64_t milliseconds) {
  // Every negative limit becomes -1. Large ones are clamped while still 64 bits wide, so
  // 5,000,000,000 gives 2,147,483,647 instead of being cut to an unrelated int.
  return milliseconds < 0 ? -1
                          : static_cast<int>(std::min<std::int64_t>(
                                milliseconds, std::numeric_limits<int>::max()));
}

// Opens the source; `offset` is where a regular file's unread bytes start.
Status OpenSource(const ConversionSource& source,
                  const std::filesystem::path& name, FileReader& file,
                  std::size_t& size_hint, std::uint64_t& offset) {
  // A descriptor of 0 or more takes precedence over opening by name; 0 itself counts as one.
  Status opened = source.descriptor >= 0
                      ? file.Adopt(source.descriptor, name, size_hint)
                      : file.Open(name, size_hint);
  if (!opened.ok()) return opened;
  file.ReadWithoutBound();
  // A file opened by name starts at its beginning, so the bytes the caller already holds must be
  // skipped: with 4096 in already_read, reading resumes at 4096. An adopted descriptor has its own
  // starting place.
  offset = source.descriptor >= 0 ? file.start() : source.already_read.size();
  return Status::Ok();
}

Status ConvertStrictly(const ConversionSource& source,
                       const ConversionTarget& target, const Codec& from,
                       const Codec& to, ConversionReport& report) {
  // Both names are converted before anything is opened, so an unusable target path fails without
  // touching the source.
  std::filesystem::path source_name;
  if (Status named = detail::ToPath(source.path, source_name); !named.ok())
    return named;
  std::filesystem::path target_name;
  if (Status named = detail::ToPath(target.path, target_name); !named.ok())
    return named;

  FileReader file;
  std::size_t size_hint = 0;
  std::uint64_t offset = 0;
  // The source comes first: if it cannot be opened, the return happens before Begin could create a
  // temporary file or open the target.
  if (Status opened = OpenSource(source, source_name, file, size_hint, offset);
      !opened.ok())
    return opened;
  // If this goes out of scope uncommitted, its destructor removes any temporary file, which is
  // what cleans up after a failed conversion.
  AtomicFileWriter writer(target_name);
  if (Status begun = target.descriptor >= 0 ? writer.BeginOn(target.descriptor)
                                            : writer.Begin();
      !begun.ok())
    return begun;

  // This holds a pointer to file, which therefore has to be declared earlier and outlive it.
  detail::BlockSource blocks(source.already_read, &file, offset, size_hint);
  detail::BlockTranscoder transcoder(source_name, from, to);
  const Status done = detail::RunPipeline(blocks, transcoder, writer);
  // Filled in before the status is returned, so a failed conversion also reports how much was
  // sent.
  report.bytes_sent = writer.bytes_sent();
  return done;
}

}  // namespace

Status OpenSource(std::u16string_view path, int& descriptor) {
  return detail::GuardedWith(
      [&] { return detail::NoMemoryFor(true, path); },
      [&] {
        std::filesystem::path name;
        if (Status named = detail::ToPath(path, name); !named.ok())
          return named;
        // A name such as /dev/stdin yields a duplicate of the process's own descriptor, which
        // shares its file offset; closing the duplicate leaves the original open. Both calls
        // return -1 and set errno on failure, so one check serves them.
        const std::optional<int> own = detail::OwnDescriptor(name);
        descriptor = own ? ::fcntl(*own, F_DUPFD_CLOEXEC, 0)
                         : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) return detail::FileError("open", name, errno);
        return Status::Ok();
      });
}

Status Convert(const ConversionSource& source, const ConversionTarget& target,
               const ConversionOptions& options, ConversionReport& report) {
  // Cleared first, so a refused call does not leave figures from an earlier one.
  report = ConversionReport{};
  if (const std::optional<int> option = UnsupportedOption(options)) {
    return Status::Failure(
        StatusCode::kNotSupported,
        detail::NotSupportedMessage(detail::Unsupported::kConversionOption,
                                    *option));
  }
  // Options and both charsets are settled before any file is opened; an unknown charset cannot
  // disturb the target.
  const Codec* from = detail::FindCodec(source.charset);
  if (from == nullptr) return UnknownCharset(source.charset);
  const Codec* to = TargetCodec(target.charset, options.byte_order_mark);
  if (to == nullptr) return UnknownCharset(target.charset);
  // Needs a name to live until the return and so span the whole conversion; an unnamed temporary
  // would end with this statement.
  const detail::WaitLimitScope wait(WaitLimit(options.wait_limit_ms));
  return detail::GuardedWith(
      [&] { return detail::NoMemoryFor(true, source.path); },
      [&] { return ConvertStrictly(source, target, *from, *to, report); });
}

}  // namespace textstream
