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

}  // namespace converter
