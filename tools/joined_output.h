// Many inputs into one -o OUTPUT, joined as iconv joins them, and still
// saved whole or not at all: each converted in turn straight into the one
// new file that takes OUTPUT's place once all are done (a device or FIFO is
// written through), going on in the charset's state the one before left.
#pragma once

#include "command_line.h"
#include "file_conversion.h"

namespace textconv {

// Exit status 1, and OUTPUT left as it was, when any input failed.
int ConvertJoined(const Request& request, const FilePlan& plan);

}  // namespace textconv
