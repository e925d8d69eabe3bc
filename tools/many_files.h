// The files of one run: converted side by side on the usable cores, each to
// the output in the order given or each into itself, a failing one
// reported while the rest go on.
#pragma once

#include <string>

#include "command_line.h"
#include "conversion.h"
#include "file_conversion.h"

namespace textconv {

// Where files converted one after another go.
struct Sink {
  int descriptor;     // text converted ahead is copied to it
  Output direct;      // what converts straight to it in its turn
  std::string shown;  // its name in messages
  // Each text goes on from the state of the charset the one before left, so
  // that the joined bytes are those of one conversion of the joined texts.
  bool carries_state = false;
};

Sink StandardOutputSink();

// Exit status 1 when any file failed, else 0.
int ConvertMany(const Request& request, const FilePlan& plan, const Sink& sink);

// Prints the outcome's message on standard error; a failure to write to
// standard output whose reader has gone ends the program by SIGPIPE.
void ReportOutcome(const FileOutcome& outcome);

}  // namespace textconv
