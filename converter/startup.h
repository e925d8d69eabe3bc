// Process settings that must be in place before the QApplication exists.
#pragma once

#include <optional>
#include <string>

namespace converter {

// The window is laid out in pixels for 96 dots per inch and is not scaled to
// the screen's density; a scale factor the user sets explicitly still
// enlarges it as a whole.
void KeepLayoutAt96Dpi();

// A file-size limit (ulimit -f) should make the save fail with a message
// instead of killing the program with SIGXFSZ.
void IgnoreFileSizeLimitSignal();

// What the user must be told at the start, in the window's error box: a
// start from the desktop menu shows no standard error.
struct StartNotice {
  std::string text;
  // The window works all the same, with the samples that are there.
  bool window_goes_on = true;
};

// Started where no ../BeforeFile stands beside the working folder (from the
// desktop menu, say), the window works in the user's own place under
// $XDG_DATA_HOME (user_place.h), its samples copied from the ones installed
// with the program. A sample that cannot be copied is told, and the window
// works there with the others; a place that cannot be had at all keeps
// the window from starting, since where it stands (the home folder) its
// outputs would go to the folder above it. Each is said on standard error
// too.
std::optional<StartNotice> WorkInUserPlaceWhenAway();

}  // namespace converter
