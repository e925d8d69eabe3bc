#include "startup.h"

#include <QByteArray>
#include <csignal>

namespace converter {

void KeepLayoutAt96Dpi() {
  // Not scaled to the screen's density. A scale the user asks for by name
  // (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS) is left in place: Qt applies
  // it to the whole window, so the pixel layout is kept, only drawn larger.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

void IgnoreFileSizeLimitSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace converter
