// The conversion of one file of a run, as every file of it is converted:
// its charset found where it must be, then converted to the output, or
// into itself for --in-place and --overwrite. Safe to call from several
// threads at once; it never throws, and says what went wrong in its outcome.
#pragma once

#include <string>
#include <string_view>

#include "charset_choice.h"
#include "command_line.h"
#include "conversion.h"
#include "owned_fd.h"

namespace textconv {

// What is the same for every file of a run.
struct FilePlan {
  InputCharset from;
  std::u16string_view to;
  ConversionChoices choices;
  Destination destination = Destination::kOutput;
};

struct FileOutcome {
  bool failed = false;
  // For standard error: "textconv: FILE: what and where", or what was left
  // out or replaced.
  std::string message;
  // The failure was writing to standard output.
  bool output_failed = false;
  // Converted ahead into memory, for the output in its turn.
  OwnedFd held_output;
  // Not converted yet: to be converted straight to the output in its turn.
  bool left_for_its_turn = false;
  // The state the output's charset was left in (Output::followed).
  std::uint32_t end_state = 0;
};

// Throws UsageError for charsets that cannot be converted from or to.
FilePlan PlanOf(const Request& request);

// Converts `name` ("-" standard input) to `output`, or into itself.
FileOutcome ConvertFile(const FilePlan& plan, const std::string& name,
                        const Output& output);

// The same, into memory held by the outcome, for the output to take later;
// `followed` when another text is joined after it, from the first state.
FileOutcome ConvertFileAhead(const FilePlan& plan, const std::string& name,
                             bool followed);

}  // namespace textconv
