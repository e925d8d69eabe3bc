// What became of one file of a run, as data: whether it failed, the lines
// for standard error, and what the run does with its text next.
#pragma once

#include <cstdint>

#include "notices.h"
#include "owned_fd.h"

namespace textconv {

struct FileOutcome {
  bool failed = false;
  // "FILE: what and where", or what was left out or replaced.
  Notices notices;
  // The failure was writing to standard output.
  bool output_failed = false;
  // Converted ahead into memory, for the output in its turn.
  OwnedFd held_output;
  // Not converted yet: to be converted straight to the output in its turn.
  bool left_for_its_turn = false;
  // The state the output's charset was left in (Output::followed).
  std::uint32_t end_state = 0;
};

}  // namespace textconv
