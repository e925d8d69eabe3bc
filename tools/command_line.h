// What the command line asks for, checked but not yet acted on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace textconv {

enum class Action { kConvert, kDetect, kList, kHelp, kVersion };
enum class ByteOrderMark { kAsComponentWrites, kWith, kWithout };

// File names are the system's bytes, as given; "-" is standard input or
// output.
struct Request {
  Action action = Action::kConvert;
  std::string from;  // a charset name as typed, or "auto"
  std::string to;
  std::string input = "-";
  std::string output = "-";
  ByteOrderMark bom = ByteOrderMark::kAsComponentWrites;
  std::vector<std::string> detect_files;
};

// Throws UsageError.
Request ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace textconv
