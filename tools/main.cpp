// textconv: the command-line form of the converter, for people used to
// iconv, uconv and nkf. See HelpText() and docs/textconv.1.in.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "charset_names.h"
#include "command_line.h"
#include "conversion.h"
#include "detection.h"
#include "file_failure.h"
#include "help_text.h"
#include "input_prefix.h"
#include "textstream/status.h"
#include "textstream/stream.h"
#include "textstream/without_bom.h"
#include "usage_error.h"

namespace {

using textconv::Request;

std::u16string_view ComponentCharset(const std::string& name) {
  const textconv::Encoding* encoding = textconv::FindEncoding(name);
  if (encoding == nullptr) {
    throw textconv::UsageError(
        "unknown charset \"" + name + "\"; known are " +
        textconv::ShortNameList() +
        " and their other names (textconv --list), and auto for the input");
  }
  return encoding->charset;
}

std::u16string_view OutputCharset(const Request& request) {
  if (textconv::IsAuto(request.to))
    throw textconv::UsageError("auto names no output charset");
  const std::u16string_view charset = ComponentCharset(request.to);
  if (request.bom != textconv::ByteOrderMark::kWithout) return charset;
  if (charset == textstream::kUtf8) return textstream::kUtf8WithoutBom;
  if (charset == textstream::kUtf16Le) return textstream::kUtf16LeWithoutBom;
  if (charset == textstream::kUtf16Be) return textstream::kUtf16BeWithoutBom;
  return charset;
}

std::string CandidateList(const textconv::Detection& detection) {
  if (detection.candidates.empty()) return "none";
  std::string list;
  for (const std::u16string_view charset : detection.candidates) {
    if (!list.empty()) list += ", ";
    list += textconv::CharsetText(charset);
  }
  return list;
}

int Convert(const Request& request) {
  const std::u16string_view to = OutputCharset(request);
  const std::string native_input = textconv::NativeInput(request.input);
  const textconv::Input input{native_input, textconv::ShownInput(native_input)};
  const std::string output = textconv::NativeOutput(request.output);
  if (!textconv::IsAuto(request.from)) {
    textconv::Convert(ComponentCharset(request.from), input, {}, to, output);
    return 0;
  }
  const textconv::InputPrefix prefix(input);
  const textconv::Detection detection = textconv::DetectCharset(prefix, input);
  if (!detection.charset) {
    throw textconv::FileFailure(
        input.shown, "cannot tell the charset (candidates: " +
                         CandidateList(detection) + "); name it with -f");
  }
  textconv::Convert(*detection.charset, input, prefix.opened(), to, output);
  return 0;
}

// One line per file; a file that cannot be read or decided makes the status
// 1, and the others are still done.
int Detect(const Request& request) {
  int status = 0;
  for (const std::string& name : request.detect_files) {
    const std::string native = textconv::NativeInput(name);
    const textconv::Input input{native, textconv::ShownInput(native)};
    try {
      const textconv::InputPrefix prefix(input);
      const textconv::Detection detection =
          textconv::DetectCharset(prefix, input);
      if (detection.charset) {
        std::cout << input.shown << ": "
                  << textconv::CharsetText(*detection.charset) << "\n";
      } else {
        std::cout << input.shown
                  << ": undecided (candidates: " << CandidateList(detection)
                  << ")\n";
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
  try {
    const int status = Run(textconv::ParseCommandLine(
        std::vector<std::string>(argv + 1, argv + argc)));
    std::cout.flush();
    if (!std::cout) {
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
