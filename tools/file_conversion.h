// The conversion of one file of a run, as every file of it is converted:
// its charset found where it must be, then converted to the output, or
// into itself for --in-place and --overwrite. Safe to call from several
// threads at once; it never throws, and says what went wrong in its outcome.
#pragma once

#include <string>
#include <string_view>

#include "file_outcome.h"
#include "one_pass.h"
#include "plan.h"

namespace textconv {

// Converts `name` ("-" standard input) to `output`, or into itself.
FileOutcome ConvertFile(const FilePlan& plan, const std::string& name,
                        const Output& output);

// The same, into memory held by the outcome, for the output to take later;
// `followed` when another text is joined after it, from the first state.
FileOutcome ConvertFileAhead(const FilePlan& plan, const std::string& name,
                             bool followed);

}  // namespace textconv
