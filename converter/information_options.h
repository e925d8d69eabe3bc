// --help and --version: the two arguments the window answers by printing,
// before anything of Qt or of the display is touched. Every other argument
// is left to Qt, as it always was.
#pragma once

#include <optional>
#include <string>

namespace converter {

// What to print when the command line asks for help or the version (the
// first of the two that it holds); nothing when it asks for neither.
std::optional<std::string> InformationAsked(int argc, const char* const* argv);

std::string HelpText();
std::string VersionText();

}  // namespace converter
