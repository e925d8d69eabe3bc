#include "top_level_error_handler.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <exception>
#include <new>

namespace converter {

void TopLevelErrorHandler::Run(QWidget* window,
                               const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (const std::bad_alloc&) {
    Show(window, QStringLiteral("Not enough memory to finish the command."));
  } catch (const std::exception& error) {
    Show(window, QString::fromUtf8(error.what()));
  } catch (...) {
    Show(window, QStringLiteral("The command failed for an unknown reason."));
  }
}

void TopLevelErrorHandler::Show(QWidget* window,
                                const QString& message) noexcept {
  try {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    message, QMessageBox::Ok, window);
    box.exec();
  } catch (...) {
    // Not even the box could be shown (memory is gone); the window must
    // still go on rather than let the exception into the event loop.
  }
}

}  // namespace converter
