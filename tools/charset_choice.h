// The component's charsets for a request: the names the user typed, checked
// once before any file is read, and the byte-order mark each side takes.
#pragma once

#include <string_view>

#include "command_line.h"
#include "plan.h"

namespace textconv {

// Throw UsageError for a name of no charset, or of one that is refused.
InputCharset InputCharsetOf(const Request& request);
// The component's charset to save in, with or without a byte-order mark as
// the request says.
std::u16string_view OutputCharsetOf(const Request& request);

// Every file's plan; throws UsageError as the two above do, before any
// file is read.
FilePlan PlanOf(const Request& request);

}  // namespace textconv
