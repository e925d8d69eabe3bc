// What the command line asks for, checked but not yet acted on.
#pragma once

#include <string>
#include <vector>

#include "plan.h"
#include "textstream/conversion.h"

namespace textconv {

enum class Action { kConvert, kDetect, kList, kHelp, kVersion };

// Not the component's textstream::ByteOrderMark: the choice is made from the
// names as typed ("utf-16" unmarked) and the form of the command line, before
// a charset of the component is chosen, which then says it alone.
enum class ByteOrderMark {
  kAsNamed,  // -t: only the unmarked "utf-16" has one, as iconv writes it
  kAsWindowWrites,  // the original form: UTF-8 and UTF-16 with one
  kWith,
  kWithout,
};

// File names are the system's bytes, as given; "-" is standard input or
// output.
struct Request {
  Action action = Action::kConvert;
  std::string from;  // a charset name as typed, or "auto"
  std::string to;
  std::vector<std::string> files;  // the inputs, or the files to detect
  std::string output = "-";
  Destination destination = Destination::kOutput;
  ByteOrderMark bom = ByteOrderMark::kAsNamed;
  // Line ends, what to do with what cannot be converted, the text stage.
  textstream::ConversionOptions options;
};

// Throws UsageError.
Request ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace textconv
