// One way to end on a closed pipe, that of coreutils and iconv: a reader
// that closes standard output ends textconv quietly by SIGPIPE, whatever it
// was printing. Text printed by the program itself meets SIGPIPE as it is;
// the component keeps SIGPIPE from its own writes and reports them failed,
// and such a failure is turned into the same end here.
#pragma once

namespace textconv {

// True when standard output is a pipe or socket whose reader has gone.
bool StandardOutputReaderGone();

[[noreturn]] void EndByBrokenPipe();

}  // namespace textconv
