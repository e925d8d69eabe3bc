// textconv: the command-line form of the converter, for people used to
// iconv, uconv and nkf. See HelpText() and docs/textconv.1.in.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "charset_names.h"
#include "closed_output.h"
#include "command_line.h"
#include "detection.h"
#include "file_conversion.h"
#include "file_failure.h"
#include "help_text.h"
#include "input_prefix.h"
#include "joined_output.h"
#include "many_files.h"
#include "textstream/status.h"
#include "usage_error.h"

namespace {

using textconv::FileOutcome;
using textconv::Request;

// Through stdio rather than <iostream>, whose static object builds the eight
// standard streams and the classic locale at every start (about a twentieth
// of a call on a small file), for what only --detect, --help and the
// messages write.
void Print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

int Convert(const Request& request) {
  const textconv::FilePlan plan = textconv::PlanOf(request);
  if (request.destination == textconv::Destination::kOutput &&
      request.files.size() == 1) {
    const FileOutcome outcome = textconv::ConvertFile(
        plan, request.files[0],
        {.native = textconv::NativeOutput(request.output)});
    textconv::ReportOutcome(outcome);
    return outcome.failed ? 1 : 0;
  }
  if (request.destination == textconv::Destination::kOutput &&
      request.output != "-")
    return textconv::ConvertJoined(request, plan);
  return textconv::ConvertMany(request, plan, textconv::StandardOutputSink());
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
      const textstream::Detection detection =
          textconv::DetectCharset(prefix, input);
      std::string line = DetectedName(name) + ": ";
      if (!detection.charset.empty()) {
        line += textconv::CharsetText(detection.charset, prefix.bytes());
        const std::string_view line_ends =
            textconv::LineEndsName(detection.line_ends);
        if (!line_ends.empty()) line.append(" (").append(line_ends) += ")";
      } else {
        line += "undecided (" + textconv::UndecidedReason(detection) + ")";
        status = 1;
      }
      Print(stdout, line += "\n");
    } catch (const textconv::FileFailure& failure) {
      std::fflush(stdout);
      Print(stderr,
            "textconv: " + failure.shown_file() + ": " + failure.what() + "\n");
      status = 1;
    }
  }
  return status;
}

int Run(const Request& request) {
  switch (request.action) {
    case textconv::Action::kHelp:
      Print(stdout, textconv::HelpText());
      return 0;
    case textconv::Action::kVersion:
      Print(stdout, textconv::VersionText());
      return 0;
    case textconv::Action::kList:
      Print(stdout, textconv::NameList());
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
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      if (textconv::StandardOutputReaderGone()) textconv::EndByBrokenPipe();
      Print(stderr, "textconv: (standard output): cannot write\n");
      return 1;
    }
    return status;
  } catch (const textconv::UsageError& e) {
    Print(stderr, std::string("textconv: ") + e.what() +
                      "\nTry 'textconv --help' for more information.\n");
    return 2;
  } catch (const textconv::FileFailure& failure) {
    Print(stderr,
          "textconv: " + failure.shown_file() + ": " + failure.what() + "\n");
    return 1;
  } catch (const textstream::Error& e) {
    Print(stderr, std::string("textconv: ") + e.what() + "\n");
    return 1;
  } catch (const std::exception& e) {
    Print(stderr, std::string("textconv: ") + e.what() + "\n");
    return 1;
  }
}
