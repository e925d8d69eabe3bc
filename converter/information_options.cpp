/*
 * Matches the arguments against two exact spellings and returns the finished text; printing and
 * exiting are left to the caller, so nothing here needs a QApplication. An empty optional lets
 * main go on to open the window.
 */
#include "information_options.h"

#include <string_view>

#include "build_version.h"

namespace converter {

std::optional<std::string> InformationAsked(int argc, const char* const* argv) {
  // Starts past argv[0], the program's name; the first match returns, so "--version --help" gives
  // the version.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") return HelpText();
    if (argument == "--version") return VersionText();
  }
  return std::nullopt;
}

std::string HelpText() {
  return R"help(Usage: japanese-text-converter [--help | --version]
Opens the converter window. "Read File" reads one of the six samples,
EUC.txt, JIS.txt, S-JIS.txt, UNI-BE.txt, UNI-LE.txt or UTF-8.txt, from
../BeforeFile (against the working folder); each of the five buttons writes
its text as EUC-JP, ISO-2022-JP, Shift_JIS, UTF-16LE or UTF-8 into
../ChangedFile, named after the sample and the target (UTF-8_to_S-JIS.txt).

Started in a folder that has no ../BeforeFile (from the desktop menu, say),
the window works in $XDG_DATA_HOME/japanese-text-converter/work, by default
~/.local/share/japanese-text-converter/work: the samples are copied into
BeforeFile beside it when missing, never over a file already there, and the
converted files go to ChangedFile beside it.

      --help     show this help and exit
      --version  show the version and exit
Any other argument is left to Qt (for example -style fusion).
)help";
}

std::string VersionText() {
  // BUILD_VERSION must expand to a string literal, since adjacent literals are joined at compile
  // time.
  return "japanese-text-converter " BUILD_VERSION "\n";
}

}  // namespace converter
