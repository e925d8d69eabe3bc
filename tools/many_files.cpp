#include "many_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "closed_output.h"
#include "file_failure.h"
#include "linked_names.h"
#include "ordered_pool.h"
#include "process_pool.h"
#include "textstream/conversion.h"
#include "textstream/native_path.h"

namespace textconv {
namespace {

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
void CopyToSink(FileOutcome& outcome, const Sink& sink) {
  // Kept across files: a fresh megabyte each time would be mapped and
  // unmapped for every small file.
  static std::vector<char> buffer(std::size_t{1} << 20);
  for (off_t at = 0;;) {
    const ssize_t got =
        ::pread(outcome.held_output.get(), buffer.data(), buffer.size(), at);
    if (got <= 0) return;
    at += got;
    for (ssize_t put_all = 0; put_all < got;) {
      const ssize_t put = ::write(sink.descriptor, buffer.data() + put_all,
                                  static_cast<std::size_t>(got - put_all));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        outcome.failed = true;
        outcome.message += "textconv: " + sink.shown +
                           ": cannot write: " + std::strerror(errno) + "\n";
        return;
      }
      put_all += put;
    }
  }
}

}  // namespace

Sink StandardOutputSink() {
  Sink sink;
  sink.descriptor = STDOUT_FILENO;
  sink.direct.native = NativeOutput("-");
  sink.shown = ShownOutput(sink.direct.native);
  return sink;
}

void ReportOutcome(const FileOutcome& outcome) {
  if (outcome.output_failed && StandardOutputReaderGone()) EndByBrokenPipe();
  if (outcome.message.empty()) return;
  std::fflush(stdout);
  std::fwrite(outcome.message.data(), 1, outcome.message.size(), stderr);
}

namespace {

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
  outcome.message = "textconv: " + InputNamed(request.files[i]).shown +
                    ": keeps the old text: it names the file " +
                    InputNamed(request.files[first]).shown +
                    " does, which was not converted\n";
  return outcome;
}

// Each file into itself, in child processes (see process_pool.h).
int ConvertInPlace(const Request& request, const FilePlan& plan) {
  const LinkedNames names(request.files);
  CleanFoldersOf(request.files);
  std::vector<char> failed(request.files.size(), 0);
  bool any_failed = false;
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
        if (outcome.failed && outcome.message.empty()) {
          outcome.message = "textconv: " + InputNamed(request.files[i]).shown +
                            ": its conversion ended before it was done\n";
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
        any_failed = any_failed || outcome.failed;
      });
  return any_failed ? 1 : 0;
}

}  // namespace

int ConvertMany(const Request& request, const FilePlan& plan,
                const Sink& sink) {
  if (request.destination != Destination::kOutput)
    return ConvertInPlace(request, plan);
  const unsigned threads = textstream::ConversionsSideBySide();
  const std::size_t count = request.files.size();
  auto followed = [&](std::size_t i) {
    return sink.carries_state && i + 1 < count;
  };
  bool any_failed = false;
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
          CopyToSink(outcome, sink);
        }
        if (!outcome.failed) state = outcome.end_state;
        ReportOutcome(outcome);
        any_failed = any_failed || outcome.failed;
      });
  return any_failed ? 1 : 0;
}

}  // namespace textconv
