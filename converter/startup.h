// Process settings that must be in place before the QApplication exists.
#pragma once

namespace converter {

// The window is laid out in pixels for 96 dots per inch and is not scaled to
// the screen's density; a scale factor the user sets explicitly still
// enlarges it as a whole.
void KeepLayoutAt96Dpi();

// A file-size limit (ulimit -f) should make the save fail with a message
// instead of killing the program with SIGXFSZ.
void IgnoreFileSizeLimitSignal();

// Started where no ../BeforeFile stands beside the working folder (from the
// desktop menu, say), the window works in the user's own place under
// $XDG_DATA_HOME (user_place.h), its samples copied from the ones installed
// with the program. What keeps it from there is said on standard error, and
// the window then starts where it stands, as it always did.
void WorkInUserPlaceWhenAway();

}  // namespace converter
