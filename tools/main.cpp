// textconv: the command-line form of the converter, for people used to
// iconv, uconv and nkf. See HelpText() and docs/textconv.1.in.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "charset_labels.h"
#include "closed_output.h"
#include "command_line.h"
#include "detection.h"
#include "help_text.h"
#include "input_prefix.h"
#include "notices.h"
#include "routes.h"
#include "shown_names.h"

namespace {

using textconv::Request;

// Through stdio rather than <iostream>, whose static object builds the eight
// standard streams and the classic locale at every start (about a twentieth
// of a call on a small file), for what only --detect, --help and --list
// write.
void PrintOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// The name as given, byte for byte, so that a script can reuse it.
std::string DetectedName(const std::string& name) {
  return name == "-" ? textconv::ShownInput("/dev/stdin") : name;
}

// One line per file, "FILE: CHARSET (LINE ENDS)" as nkf --guess prints
// it; a file that cannot be read or decided makes the status 1, and the
// others are still done.
int Detect(const Request& request) {
  int status = textconv::kExitSuccess;
  for (const std::string& name : request.files) {
    const textconv::Input input = textconv::InputNamed(name);
    try {
      const textconv::InputPrefix prefix(input);
      const textstream::Detection detection =
          textconv::DetectCharset(prefix.bytes(), prefix.whole(), input);
      std::string line = DetectedName(name) + ": ";
      if (!detection.charset.empty()) {
        line += textconv::CharsetText(detection.charset, prefix.bytes());
        const std::string_view line_ends =
            textconv::LineEndsName(detection.line_ends);
        if (!line_ends.empty()) line.append(" (").append(line_ends) += ")";
      } else {
        line += "undecided (" + textconv::UndecidedReason(detection) + ")";
        status = textconv::kExitFailure;
      }
      PrintOut(line += "\n");
    } catch (const textconv::FileFailure& failure) {
      textconv::Print({failure.notice()});
      status = textconv::kExitFailure;
    }
  }
  return status;
}

int Run(const Request& request) {
  switch (request.action) {
    case textconv::Action::kHelp:
      PrintOut(textconv::HelpText());
      return textconv::kExitSuccess;
    case textconv::Action::kVersion:
      PrintOut(textconv::VersionText());
      return textconv::kExitSuccess;
    case textconv::Action::kList:
      PrintOut(textconv::NameList());
      return textconv::kExitSuccess;
    case textconv::Action::kDetect:
      return Detect(request);
    case textconv::Action::kConvert:
      return textconv::ConvertFiles(request).any_failed
                 ? textconv::kExitFailure
                 : textconv::kExitSuccess;
  }
  return textconv::kExitUsage;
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
      textconv::Print({{textconv::ShownOutput(textconv::NativeOutput("-")),
                        "cannot write"}});
      return textconv::kExitFailure;
    }
    return status;
  } catch (const textconv::UsageError& e) {
    textconv::PrintUsageError(e);
    return textconv::kExitUsage;
  } catch (const textconv::FileFailure& failure) {
    textconv::Print({failure.notice()});
    return textconv::kExitFailure;
  } catch (const std::exception& e) {
    // textstream::Error among them, which words its own message.
    textconv::PrintError(e.what());
    return textconv::kExitFailure;
  }
}
