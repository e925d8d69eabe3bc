// Many inputs into one -o OUTPUT, joined as iconv joins them, and still
// saved whole or not at all: each converted in turn into a temporary file,
// going on in the charset's state the one before left, whose bytes are then
// saved as OUTPUT as they are.
#pragma once

#include "command_line.h"
#include "file_conversion.h"

namespace textconv {

// Exit status 1, and OUTPUT left as it was, when any input failed.
int ConvertJoined(const Request& request, const FilePlan& plan);

}  // namespace textconv
