// The one-pass conversion of textstream/conversion.h: the source opened as a
// load opens it, the target as a save does, and one pipeline (pipeline.h)
// between them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "codecs/codec.h"
#include "common/messages.h"
#include "files/file_reader.h"
#include "files/file_writer.h"
#include "files/leftover_temporaries.h"
#include "files/own_descriptor.h"
#include "files/wait_deadline.h"
#include "pipeline/block_source.h"
#include "pipeline/copied_blocks.h"
#include "pipeline/piece_writer.h"
#include "pipeline/pipeline.h"
#include "pipeline/target_comparison.h"
#include "pipeline/transcoder.h"
#include "pipeline/usable_cores.h"
#include "stream/call_guard.h"
#include "stream/conversion_rules.h"
#include "text/normalization.h"
#include "text/text_stage.h"
#include "textstream/conversion.h"
#include "textstream/stream.h"
#include "textstream/without_bom.h"

namespace textstream {
namespace {

using detail::Codec;
using detail::FileReader;
using detail::FileWriter;

// Any negative value becomes -1, and one too large for an int stops at the maximum, since a plain
// cast could turn it into a negative number and so into another meaning.
int WaitLimit(std::int64_t milliseconds) {
  return milliseconds < 0 ? -1
                          : static_cast<int>(std::min<std::int64_t>(
                                milliseconds, std::numeric_limits<int>::max()));
}

// Opens the source; `offset` is where a regular file's unread bytes start.
Status OpenSource(const ConversionSource& source,
                  const std::filesystem::path& name, FileReader& file,
                  std::size_t& size_hint, std::uint64_t& offset) {
  // A descriptor of zero or more wins over opening by name. An adopted descriptor gives its own
  // start(), while a file opened by name is read on after the bytes already in memory: 512 bytes
  // in already_read make the offset 512.
  Status opened = source.descriptor >= 0
                      ? file.Adopt(source.descriptor, name, size_hint)
                      : file.Open(name, size_hint);
  if (!opened.ok()) return opened;
  file.ReadWithoutBound();
  offset = source.descriptor >= 0 ? file.start() : source.already_read.size();
  return Status::Ok();
}

// Runs one conversion whose codecs, rules and start state Convert has checked. Both names and the
// source must prove good before the writer begins, so a source that cannot be opened ends the call
// with no target begun. Commit is reached only after the pipeline succeeds.
Status ConvertWith(const ConversionSource& source,
                   const ConversionTarget& target, const Codec& from,
                   const Codec& to, const detail::ConversionRules& rules,
                   const ConversionOptions& options, ConversionReport& report) {
  std::filesystem::path source_name;
  if (Status named =
          detail::ToPath(source.path, source_name, FailedSide::kReading);
      !named.ok())
    return named;
  std::filesystem::path target_name;
  if (Status named =
          detail::ToPath(target.path, target_name, FailedSide::kWriting);
      !named.ok())
    return named;

  FileReader file;
  std::size_t size_hint = 0;
  std::uint64_t offset = 0;
  if (Status opened = OpenSource(source, source_name, file, size_hint, offset);
      !opened.ok())
    return opened;
  // A target given as a descriptor is not compared, even when keep_identical_target is set;
  // `comparison` then stays empty and the checks of it below are skipped.
  std::optional<detail::TargetComparison> comparison;
  if (options.keep_identical_target && target.descriptor < 0)
    comparison.emplace(target_name);
  FileWriter writer(target_name,
                    {.keep_time = options.keep_modification_time,
                     .clean_folder_once = options.clean_folder_once});
  if (Status begun = target.descriptor >= 0 ? writer.BeginOn(target.descriptor)
                                            : writer.Begin();
      !begun.ok())
    return begun;

  detail::BlockSource blocks(source.already_read, &file, offset, size_hint);
  const detail::TextChanges changes = detail::ChangesOf(options, to);
  detail::BlockTranscoder transcoder(source_name, from, to, rules, changes);
  transcoder.GoOnFrom(target.start_state);  // a state Convert checked
  if (target.followed) transcoder.FollowedByMore();
  detail::BlockWriter::Observer observe;
  if (comparison) {
    // This sees bytes, not text, so the comparison is with what the target file would hold. The
    // capture is by reference, so `comparison` has to outlive the pipeline run.
    observe = [&comparison](const unsigned char* data, std::size_t size) {
      comparison->Compare(data, size);
    };
  }
  Status done = Status::Ok();
  // The source's bytes already are the output, so they bypass the transcoder. The losses read from
  // it below are then those of a transcoder that saw no text.
  if (options.source_is_output) {
    detail::CopiedBlocks copied(blocks, to);
    done = detail::RunPipeline(copied, writer, observe);
  } else {
    done = detail::RunPipeline(blocks, transcoder, writer, observe);
  }
  // Copied whether or not the pipeline succeeded, so that a caller whose conversion failed can
  // still learn what was lost and where the first loss was.
  const detail::Losses& losses = transcoder.losses();
  report.unmappable = losses.unmappable;
  report.unmappable_replaced = losses.unmappable_replaced;
  report.malformed = losses.malformed;
  report.encoded_words_left = losses.words_left;
  report.first_loss = losses.first;
  if (const std::optional<char32_t> failed = transcoder.failed_code_point())
    report.failed_on_combining_mark =
        !changes.normalization && detail::ComposesBackward(*failed);
  // A caller sending several texts into one target can hand this state to the next conversion as
  // its start_state. After a failure the field keeps its default.
  if (done.ok() && target.followed)
    report.end_state = transcoder.EncoderState();
  // Returning before Commit is what keeps the old target in place. The fields filled after Commit,
  // bytes_sent among them, keep the defaults that Convert gave the report.
  if (done.ok() && comparison && comparison->Identical()) {
    report.target_unchanged = true;  // the writer discards its new file
    return done;
  }
  if (done.ok()) done = writer.Commit();
  // Read after Commit, so that they take in what it did, and read after a failure as well.
  report.bytes_sent = writer.bytes_sent();
  report.owner_not_kept = writer.owner_lost();
  report.group_not_kept = writer.group_lost();
  return done;
}

}  // namespace

// Gives the caller an open descriptor, such as ConversionSource takes. `descriptor` is negative if
// the opening failed, and untouched if the path could not be converted.
Status OpenSource(std::u16string_view path, int& descriptor) {
  return detail::GuardedWith(
      [&] { return detail::NoMemoryFor(true, path); },
      [&] {
        std::filesystem::path name;
        if (Status named = detail::ToPath(path, name, FailedSide::kReading);
            !named.ok())
          return named;
        // A path that stands for one of this process's own descriptors is duplicated rather than
        // opened again. The duplicate shares its read position with the original, so reading
        // through one moves the other, yet each is closed separately.
        const std::optional<int> own = detail::OwnDescriptor(name);
        descriptor = own ? ::fcntl(*own, F_DUPFD_CLOEXEC, 0)
                         : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
          return detail::FileError(FailedSide::kReading, "open", name, errno);
        return Status::Ok();
      });
}

JoinedTarget::JoinedTarget() = default;
JoinedTarget::~JoinedTarget() = default;

// Starts a target that several texts are written into: the writer begins, the charset's prefix
// goes in once, and the texts follow through descriptor(). Begin has to succeed before
// descriptor() or Commit() is called, as both use writer_ without a check and it is null until
// here.
Status JoinedTarget::Begin(std::u16string_view path,
                           std::u16string_view charset,
                           ByteOrderMark byte_order_mark) {
  const Codec* codec = detail::TargetCodec(charset, byte_order_mark);
  if (codec == nullptr) return detail::UnknownCharset(charset);
  return detail::GuardedWith(
      [&] { return detail::NoMemoryFor(false, path); },
      [&] {
        std::filesystem::path name;
        if (Status named = detail::ToPath(path, name, FailedSide::kWriting);
            !named.ok())
          return named;
        writer_ = std::make_unique<FileWriter>(name);
        if (Status begun = writer_->Begin(); !begun.ok()) return begun;
        writer_->FlushAsOthersWrite();
        unsigned char mark[detail::Encoder::kMaxPrefixBytes];
        // The encoder is made only to ask for its prefix. Where that is 0 bytes long, the loop
        // below writes nothing.
        const std::size_t size = codec->make_encoder()->Prefix(mark);
        // Straight to the descriptor, where the texts follow it: a target
        // written through would hold it back until the end.
        for (std::size_t put = 0; put < size;) {
          const ssize_t wrote =
              ::write(writer_->descriptor(), mark + put, size - put);
          // A signal can interrupt the write before any byte went out, so it is tried again. A
          // short write is carried on: if 1 of 3 bytes went, the next call starts at mark + 1 with
          // 2 left. A result of 0 ends in an error, which keeps the loop from spinning.
          if (wrote < 0 && errno == EINTR) continue;
          if (wrote <= 0)
            return detail::FileError(FailedSide::kWriting, "write", name,
                                     errno);
          put += static_cast<std::size_t>(wrote);
        }
        return Status::Ok();
      });
}

int JoinedTarget::descriptor() const { return writer_->descriptor(); }

Status JoinedTarget::Commit() {
  return detail::GuardedWith([&] { return Status::Ok(); },
                             [&] { return writer_->Commit(); });
}

unsigned ConversionsSideBySide() {
  return static_cast<unsigned>(
      detail::ThreadsMemoryAllows(detail::UsableCores()));
}

// Best effort: a name that cannot be converted, memory that runs out or a folder that cannot be
// opened ends the call quietly. O_DIRECTORY makes the open fail on anything that is not a folder.
void CleanFolder(std::u16string_view folder) {
  std::filesystem::path name;
  try {
    if (!detail::ToPath(folder, name).ok()) return;
  } catch (const std::bad_alloc&) {
    return;  // left to the saves, which clean the folder themselves
  }
  // Its links are followed: the clean-up removes only this user's own
  // abandoned temporaries, wherever a link may lead it.
  const int folder_fd =
      ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return;
  detail::RemoveLeftoverTemporariesOnce(folder_fd);
  ::close(folder_fd);
}

// Settles what the arguments alone can decide, the charsets, the rules and the start state, before
// ConvertWith opens a file, so that an invalid one of these touches neither source nor target. The
// report is reset first and so holds nothing from an earlier call.
Status Convert(const ConversionSource& source, const ConversionTarget& target,
               const ConversionOptions& options, ConversionReport& report) {
  report = ConversionReport{};
  const Codec* from = detail::FindCodec(source.charset);
  if (from == nullptr) return detail::UnknownCharset(source.charset);
  const Codec* to =
      detail::TargetCodec(target.charset, options.byte_order_mark);
  if (to == nullptr) return detail::UnknownCharset(target.charset);
  // Made outside the guarded body so that the limit holds until Convert returns, for the source
  // and the target alike.
  const detail::WaitLimitScope wait(WaitLimit(options.wait_limit_ms));
  return detail::GuardedWith(
      [&] { return detail::NoMemoryFor(true, source.path); },
      [&] {
        detail::ConversionRules rules;
        if (Status made = detail::MakeRules(options, *to, rules); !made.ok())
          return made;
        // Tried on an encoder made for this check alone, because the transcoder's own GoOnFrom
        // comes after the files are open and its result is not looked at.
        if (!to->make_encoder()->GoOnFrom(target.start_state)) {
          return Status::Failure(
              StatusCode::kInvalidArgument,
              detail::UnknownStateMessage(target.start_state, to->name));
        }
        return ConvertWith(source, target, *from, *to, rules, options, report);
      });
}

}  // namespace textstream
