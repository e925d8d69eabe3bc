#include "startup.h"

#include <QByteArray>
#include <csignal>

namespace converter {

void KeepLayoutAt96Dpi() {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  // A user-wide scale factor would enlarge the pixel layout just the same.
  qunsetenv("QT_SCALE_FACTOR");
  qunsetenv("QT_SCREEN_SCALE_FACTORS");
}

void IgnoreFileSizeLimitSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace converter
