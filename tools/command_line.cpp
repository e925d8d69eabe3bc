#include "command_line.h"

#include <string_view>

#include "usage_error.h"

namespace textconv {
namespace {

struct ValueOption {
  std::string_view short_name;  // "-f"
  std::string_view long_name;   // "--from-code"
  std::string Request::*field;
};

const ValueOption kValueOptions[] = {
    {"-f", "--from-code", &Request::from},
    {"-t", "--to-code", &Request::to},
    {"-o", "--output", &Request::output},
};

// What the options say, before the operands are placed.
struct Parsed {
  Request request;
  bool from_given = false;
  bool to_given = false;
  bool output_given = false;
  bool detect = false;
  bool list = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> operands;
};

bool TakeValueOption(const std::vector<std::string>& arguments, std::size_t& i,
                     Parsed& parsed) {
  const std::string& argument = arguments[i];
  for (const ValueOption& option : kValueOptions) {
    std::optional<std::string> value;
    if (argument == option.short_name || argument == option.long_name) {
      if (i + 1 == arguments.size())
        throw UsageError("option " + argument + " needs a value");
      value = arguments[++i];
    } else if (argument.starts_with(option.short_name) &&
               !argument.starts_with("--")) {
      value = argument.substr(option.short_name.size());
    } else if (argument.starts_with(std::string(option.long_name) + "=")) {
      value = argument.substr(option.long_name.size() + 1);
    } else {
      continue;
    }
    parsed.request.*option.field = *value;
    if (option.field == &Request::from) parsed.from_given = true;
    if (option.field == &Request::to) parsed.to_given = true;
    if (option.field == &Request::output) parsed.output_given = true;
    return true;
  }
  return false;
}

bool TakeFlag(const std::string& argument, Parsed& parsed) {
  if (argument == "-l" || argument == "--list") {
    parsed.list = true;
  } else if (argument == "-h" || argument == "--help") {
    parsed.help = true;
  } else if (argument == "--version") {
    parsed.version = true;
  } else if (argument == "--detect" || argument == "--guess") {
    parsed.detect = true;
  } else if (argument == "--bom") {
    parsed.request.bom = ByteOrderMark::kWith;
  } else if (argument == "--no-bom") {
    parsed.request.bom = ByteOrderMark::kWithout;
  } else {
    return false;
  }
  return true;
}

Parsed ParseOptions(const std::vector<std::string>& arguments) {
  Parsed parsed;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (options_ended || argument == "-" || !argument.starts_with("-")) {
      parsed.operands.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (!TakeFlag(argument, parsed) &&
               !TakeValueOption(arguments, i, parsed)) {
      throw UsageError("unknown option " + argument);
    }
  }
  return parsed;
}

void PlaceConversionOperands(Parsed& parsed) {
  Request& request = parsed.request;
  std::vector<std::string>& operands = parsed.operands;
  if (!parsed.from_given && !parsed.to_given && !parsed.output_given &&
      operands.size() == 4) {
    // The original form: FROM INPUT TO OUTPUT.
    request.from = operands[0];
    request.input = operands[1];
    request.to = operands[2];
    request.output = operands[3];
    return;
  }
  if (!parsed.from_given && !parsed.to_given && operands.empty())
    throw UsageError("no charsets given");
  if (!parsed.from_given) throw UsageError("no input charset given (-f)");
  if (!parsed.to_given) throw UsageError("no output charset given (-t)");
  if (operands.size() > 1) throw UsageError("more than one input file given");
  if (operands.size() == 1) request.input = operands[0];
}

}  // namespace

Request ParseCommandLine(const std::vector<std::string>& arguments) {
  Parsed parsed = ParseOptions(arguments);
  Request& request = parsed.request;
  if (parsed.help) {
    request.action = Action::kHelp;
  } else if (parsed.version) {
    request.action = Action::kVersion;
  } else if (parsed.list) {
    request.action = Action::kList;
  } else if (parsed.detect) {
    if (parsed.operands.empty())
      throw UsageError(
          "--detect needs at least one file (- for standard input)");
    request.action = Action::kDetect;
    request.detect_files = parsed.operands;
  } else {
    PlaceConversionOperands(parsed);
  }
  return request;
}

}  // namespace textconv
