#include "routes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "charset_choice.h"
#include "closed_output.h"
#include "file_conversion.h"
#include "full_io.h"
#include "linked_names.h"
#include "notices.h"
#include "ordered_pool.h"
#include "process_pool.h"
#include "shown_names.h"
#include "textstream/charset_names.h"
#include "textstream/conversion.h"
#include "textstream/native_path.h"
#include "textstream/without_bom.h"

namespace textconv {
namespace {

// Prints the outcome's notices on standard error; a failure to write to
// standard output whose reader has gone ends the program by SIGPIPE.
void ReportOutcome(const FileOutcome& outcome) {
  if (outcome.output_failed && StandardOutputReaderGone()) EndByBrokenPipe();
  Print(outcome.notices);
}

// Where files converted one after another go.
struct Sink {
  int descriptor;     // text converted ahead is copied to it
  Output direct;      // what converts straight to it in its turn
  std::string shown;  // its name in messages
  // Each text goes on from the state of the charset the one before left, so
  // that the joined bytes are those of one conversion of the joined texts.
  bool carries_state = false;
};

Sink StandardOutputSink() {
  Sink sink;
  sink.descriptor = STDOUT_FILENO;
  sink.direct.native = NativeOutput("-");
  sink.shown = ShownOutput(sink.direct.native);
  return sink;
}

// Files up to this size are converted ahead into memory while earlier ones
// are still being written out; bigger ones, and what is not a regular file,
// are converted straight to the output in their turn.
constexpr off_t kMostBytesHeldAhead = off_t{8} << 20;

bool CanHoldAhead(const std::string& name) {
  struct stat info {};
  return name != "-" && ::stat(name.c_str(), &info) == 0 &&
         S_ISREG(info.st_mode) && info.st_size <= kMostBytesHeldAhead;
}

// A write to a pipe whose reader is gone ends the program by SIGPIPE here.
// A held text that cannot be read back fails its file (`shown_input`): the
// output would otherwise go on without it.
void CopyToSink(FileOutcome& outcome, const Sink& sink,
                const std::string& shown_input) {
  // Kept across files: a fresh megabyte each time would be mapped and
  // unmapped for every small file.
  static std::vector<char> buffer(std::size_t{1} << 20);
  const int held = outcome.held_output.get();
  std::uint64_t sent = 0;
  const auto unread = [&] {
    outcome.failed = true;
    outcome.notices = {
        {shown_input,
         SystemReason("cannot read its converted text back", errno) +
             (sent > 0 ? SentNote(sent, sink.shown) : std::string())}};
  };
  if (::lseek(held, 0, SEEK_SET) != 0) return unread();
  for (;;) {
    const ssize_t got = ReadFull(held, buffer.data(), buffer.size());
    if (got < 0) return unread();
    if (got == 0) return;
    sent += static_cast<std::uint64_t>(got);
    if (!WriteAll(
            sink.descriptor,
            std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      outcome.failed = true;
      outcome.notices.push_back(
          {sink.shown, SystemReason("cannot write", errno)});
      return;
    }
  }
}

// The folders the files are named in, each cleaned of leftover temporaries
// here, once, before the children that convert the files start: they then
// skip it, instead of each reading it again. (A file reached through a link
// to another folder has that one cleaned by the first child saving there.)
void CleanFoldersOf(const std::vector<std::string>& files) {
  std::set<std::string> folders;
  for (const std::string& name : files) {
    const std::filesystem::path folder =
        std::filesystem::path(InputNamed(name).native).parent_path();
    folders.insert(folder.empty() ? "." : folder.native());
  }
  for (const std::string& folder : folders)
    textstream::CleanFolder(textstream::PathFromNative(folder));
}

// A later name of a file whose first name failed: converted once, for that
// name, the file keeps the old text under this one too, which a user who
// named it in a folder of their own would not guess from the first's
// message.
FileOutcome LeftWithItsFirstName(const Request& request, std::size_t i,
                                 std::size_t first) {
  FileOutcome outcome;
  outcome.failed = true;
  outcome.notices = {{InputNamed(request.files[i]).shown,
                      "keeps the old text: it names the file " +
                          InputNamed(request.files[first]).shown +
                          " does, which was not converted"}};
  return outcome;
}

// Each file into itself, in child processes (see process_pool.h).
RunResult ConvertInPlace(const Request& request, const FilePlan& plan) {
  const LinkedNames names(request.files);
  CleanFoldersOf(request.files);
  std::vector<char> failed(request.files.size(), 0);
  RunResult result;
  // How many the cores and memory allow (a look at the cgroup's files) is
  // asked only when there are files to share out.
  const std::size_t count = request.files.size();
  RunInProcesses(
      count, count > 1 ? textstream::ConversionsSideBySide() : 1,
      [&](std::size_t i) {
        if (names.NamedBefore(i)) return FileOutcome{};
        FileOutcome outcome = ConvertFile(plan, request.files[i], {});
        names.FollowConversion(i, outcome);
        return outcome;
      },
      [&](std::size_t i, FileOutcome& outcome) {
        if (outcome.failed && outcome.notices.empty()) {
          outcome.notices = {{InputNamed(request.files[i]).shown,
                              "its conversion ended before it was done"}};
        }
        // Reported in order: the first name's outcome is known by now. A
        // first name that failed but was converted failed for a link of
        // its own, which its message names.
        const std::size_t first = names.FirstName(i);
        if (names.NamedBefore(i) && failed[first] &&
            names.StillTheOldFile(first))
          outcome = LeftWithItsFirstName(request, i, first);
        failed[i] = outcome.failed;
        ReportOutcome(outcome);
        result.any_failed = result.any_failed || outcome.failed;
      });
  return result;
}

// The files one after another to the sink, in the order given.
RunResult ConvertInOrder(const Request& request, const FilePlan& plan,
                         const Sink& sink) {
  const unsigned threads = textstream::ConversionsSideBySide();
  const std::size_t count = request.files.size();
  auto followed = [&](std::size_t i) {
    return sink.carries_state && i + 1 < count;
  };
  RunResult result;
  std::uint32_t state = 0;  // that the text before left
  RunInOrder(
      count, threads, std::size_t{2} * threads,
      [&](std::size_t i) {
        const std::string& name = request.files[i];
        if (CanHoldAhead(name))
          return ConvertFileAhead(plan, name, followed(i));
        FileOutcome later;
        later.left_for_its_turn = true;
        return later;
      },
      [&](std::size_t i, FileOutcome& outcome) {
        // Held text went on from the first state; after a text that left
        // another, it is converted again from that one.
        const bool held = outcome.held_output.valid() && !outcome.failed;
        if (outcome.left_for_its_turn || (held && state != 0)) {
          Output direct = sink.direct;
          direct.start_state = state;
          direct.followed = followed(i);
          outcome = ConvertFile(plan, request.files[i], direct);
        } else if (held) {
          CopyToSink(outcome, sink, InputNamed(request.files[i]).shown);
        }
        if (!outcome.failed) state = outcome.end_state;
        ReportOutcome(outcome);
        result.any_failed = result.any_failed || outcome.failed;
      });
  return result;
}

// The inputs are joined without byte-order marks; the joined file gets the
// one OUTPUT takes, once, at its start.
std::u16string_view WithoutByteOrderMark(std::u16string_view charset) {
  if (charset == textstream::kUtf8) return textstream::kUtf8WithoutBom;
  if (charset == textstream::kUtf16Le) return textstream::kUtf16LeWithoutBom;
  if (charset == textstream::kUtf16Be) return textstream::kUtf16BeWithoutBom;
  return charset;
}

void Check(const textstream::Status& status, const std::string& native_output) {
  if (!status.ok()) {
    throw FileFailure(ShownOutput(native_output), Reason(status));
  }
}

// Many inputs into one -o OUTPUT, joined as iconv joins them, and still
// saved whole or not at all: each converted in turn straight into the one
// new file that takes OUTPUT's place once all are done (a device or FIFO is
// written through), going on in the charset's state the one before left.
// OUTPUT is left as it was when any input failed.
RunResult ConvertJoined(const Request& request, const FilePlan& plan) {
  const std::string native_output = NativeOutput(request.output);
  textstream::JoinedTarget joined;
  Check(joined.Begin(textstream::PathFromNative(native_output), plan.to,
                     textstream::ByteOrderMark::kAsCharsetSaves),
        native_output);
  FilePlan each = plan;
  each.to = WithoutByteOrderMark(plan.to);
  Sink sink;
  sink.descriptor = joined.descriptor();
  sink.direct.native = native_output;
  sink.direct.descriptor = joined.descriptor();
  sink.shown = ShownOutput(native_output);
  sink.carries_state = true;
  const RunResult result = ConvertInOrder(request, each, sink);
  if (!result.any_failed) Check(joined.Commit(), native_output);
  return result;
}

}  // namespace

RunResult ConvertFiles(const Request& request) {
  const FilePlan plan = PlanOf(request);
  if (request.destination != Destination::kOutput)
    return ConvertInPlace(request, plan);
  if (request.files.size() == 1) {
    const FileOutcome outcome = ConvertFile(
        plan, request.files[0], {.native = NativeOutput(request.output)});
    ReportOutcome(outcome);
    return {.any_failed = outcome.failed};
  }
  if (request.output != "-") return ConvertJoined(request, plan);
  return ConvertInOrder(request, plan, StandardOutputSink());
}

}  // namespace textconv
