// textconv: the command-line form of the converter, for people used to
// iconv, uconv and nkf. See HelpText() and docs/textconv.1.in.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "charset_names.h"
#include "closed_output.h"
#include "command_line.h"
#include "detection.h"
#include "file_conversion.h"
#include "file_failure.h"
#include "help_text.h"
#include "input_prefix.h"
#include "ordered_pool.h"
#include "textstream/status.h"
#include "usage_error.h"

namespace {

using textconv::FileOutcome;
using textconv::Request;

// Files up to this size are converted ahead into memory while earlier ones
// are still being written out; bigger ones, and what is not a regular file,
// are converted straight to the output in their turn.
constexpr off_t kMostBytesHeldAhead = off_t{8} << 20;

void Report(const FileOutcome& outcome) {
  if (outcome.output_failed && textconv::StandardOutputReaderGone())
    textconv::EndByBrokenPipe();
  if (outcome.message.empty()) return;
  std::cout.flush();
  std::cerr << outcome.message << std::flush;
}

bool CanHoldAhead(const std::string& name) {
  struct stat info {};
  return name != "-" && ::stat(name.c_str(), &info) == 0 &&
         S_ISREG(info.st_mode) && info.st_size <= kMostBytesHeldAhead;
}

// A write to a pipe whose reader is gone ends the program by SIGPIPE here.
void CopyToStandardOutput(FileOutcome& outcome) {
  std::vector<char> buffer(std::size_t{1} << 20);
  for (off_t at = 0;;) {
    const ssize_t got =
        ::pread(outcome.held_output.get(), buffer.data(), buffer.size(), at);
    if (got <= 0) return;
    at += got;
    for (ssize_t put_all = 0; put_all < got;) {
      const ssize_t put = ::write(STDOUT_FILENO, buffer.data() + put_all,
                                  static_cast<std::size_t>(got - put_all));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        outcome.failed = true;
        outcome.message += "textconv: (standard output): cannot write: " +
                           std::string(std::strerror(errno)) + "\n";
        return;
      }
      put_all += put;
    }
  }
}

// In place, a file named twice (or through a link) would be converted twice
// at once, the second time perhaps from the first one's result: it is
// converted once, for its first name.
std::vector<bool> NamedBefore(const std::vector<std::string>& files) {
  std::vector<bool> named_before(files.size());
  std::set<std::pair<dev_t, ino_t>> seen;
  for (std::size_t i = 0; i < files.size(); ++i) {
    struct stat info {};
    if (::stat(files[i].c_str(), &info) == 0)
      named_before[i] = !seen.emplace(info.st_dev, info.st_ino).second;
  }
  return named_before;
}

int ConvertMany(const Request& request, const textconv::FilePlan& plan) {
  const bool to_output = request.destination == textconv::Destination::kOutput;
  const std::vector<bool> named_before =
      to_output ? std::vector<bool>(request.files.size())
                : NamedBefore(request.files);
  const unsigned threads = textconv::UsableCores();
  bool any_failed = false;
  textconv::RunInOrder(
      // Only output held ahead in memory needs a bound on how far ahead.
      request.files.size(), threads,
      to_output ? std::size_t{2} * threads : request.files.size(),
      [&](std::size_t i) {
        const std::string& name = request.files[i];
        if (named_before[i]) return FileOutcome{};
        if (!to_output) return textconv::ConvertFile(plan, name, {});
        if (CanHoldAhead(name)) return textconv::ConvertFileAhead(plan, name);
        FileOutcome later;
        later.left_for_its_turn = true;
        return later;
      },
      [&](std::size_t i, FileOutcome& outcome) {
        if (outcome.left_for_its_turn) {
          outcome = textconv::ConvertFile(
              plan, request.files[i], {.native = textconv::NativeOutput("-")});
        } else if (outcome.held_output.valid() && !outcome.failed) {
          CopyToStandardOutput(outcome);
        }
        Report(outcome);
        any_failed = any_failed || outcome.failed;
      });
  return any_failed ? 1 : 0;
}

int Convert(const Request& request) {
  const textconv::FilePlan plan = textconv::PlanOf(request);
  if (request.destination == textconv::Destination::kOutput &&
      request.files.size() == 1) {
    const FileOutcome outcome = textconv::ConvertFile(
        plan, request.files[0],
        {.native = textconv::NativeOutput(request.output)});
    Report(outcome);
    return outcome.failed ? 1 : 0;
  }
  return ConvertMany(request, plan);
}

// The name as given, byte for byte, so that a script can reuse it.
std::string DetectedName(const std::string& name) {
  return name == "-" ? textconv::ShownInput("/dev/stdin") : name;
}

// One line per file, "FILE: CHARSET (LINE ENDS)" as nkf --guess prints
// it; a file that cannot be read or decided makes the status 1, and the
// others are still done.
int Detect(const Request& request) {
  int status = 0;
  for (const std::string& name : request.files) {
    const textconv::Input input = textconv::InputNamed(name);
    try {
      const textconv::InputPrefix prefix(input);
      const textconv::Detection detection =
          textconv::DetectCharset(prefix, input);
      std::cout << DetectedName(name) << ": ";
      if (detection.charset) {
        std::cout << textconv::CharsetText(*detection.charset);
        if (!detection.line_ends.empty())
          std::cout << " (" << detection.line_ends << ")";
        std::cout << "\n";
      } else {
        std::cout << "undecided (candidates: "
                  << textconv::CandidateList(detection) << ")\n";
        status = 1;
      }
    } catch (const textconv::FileFailure& failure) {
      std::cout.flush();
      std::cerr << "textconv: " << failure.shown_file() << ": "
                << failure.what() << "\n";
      status = 1;
    }
  }
  return status;
}

int Run(const Request& request) {
  switch (request.action) {
    case textconv::Action::kHelp:
      std::cout << textconv::HelpText();
      return 0;
    case textconv::Action::kVersion:
      std::cout << textconv::VersionText();
      return 0;
    case textconv::Action::kList:
      std::cout << textconv::NameList();
      return 0;
    case textconv::Action::kDetect:
      return Detect(request);
    case textconv::Action::kConvert:
      return Convert(request);
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit should fail the write, not kill the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // One end on a closed pipe, whatever the parent left SIGPIPE as.
  std::signal(SIGPIPE, SIG_DFL);
  try {
    const int status = Run(textconv::ParseCommandLine(
        std::vector<std::string>(argv + 1, argv + argc)));
    std::cout.flush();
    if (!std::cout) {
      if (textconv::StandardOutputReaderGone()) textconv::EndByBrokenPipe();
      std::cerr << "textconv: (standard output): cannot write\n";
      return 1;
    }
    return status;
  } catch (const textconv::UsageError& e) {
    std::cerr << "textconv: " << e.what()
              << "\nTry 'textconv --help' for more information.\n";
    return 2;
  } catch (const textconv::FileFailure& failure) {
    std::cerr << "textconv: " << failure.shown_file() << ": " << failure.what()
              << "\n";
    return 1;
  } catch (const textstream::Error& e) {
    std::cerr << "textconv: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "textconv: " << e.what() << "\n";
    return 1;
  }
}
