// The application's one top-level error handler. Every command body runs
// through it: an error raised anywhere in a command ends that command, is
// shown in an error box, and the window goes on. Qt forbids exceptions
// through its event loop, so nothing may leave Run.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace converter {

class TopLevelErrorHandler {
 public:
  // Runs `body`; any exception it throws is shown over `window`.
  static void Run(QWidget* window, const std::function<void()>& body) noexcept;

  // The error box: error icon, OK button, captioned with the application's
  // title (the executable's name).
  static void Show(QWidget* window, const QString& message) noexcept;
};

}  // namespace converter
