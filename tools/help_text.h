// What --help and --version print. The manual page (docs/textconv.1.in)
// says the same at length; a test keeps the two in step.
#pragma once

#include <string>

namespace textconv {

std::string HelpText();
std::string VersionText();

}  // namespace textconv
