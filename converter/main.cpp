// The converter: one window that reads a sample file of Japanese text and
// writes it again in another encoding.
#include <QApplication>
#include <QIcon>
#include <cstdio>

#include "information_options.h"
#include "startup.h"
#include "tform1.h"
#include "top_level_error_handler.h"

int main(int argc, char** argv) {
  if (const auto text = converter::InformationAsked(argc, argv)) {
    std::fputs(text->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  converter::IgnoreFileSizeLimitSignal();
  converter::KeepLayoutAt96Dpi();
  const auto notice = converter::WorkInUserPlaceWhenAway();
  QApplication application(argc, argv);
  // The desktop entry and the icon it names, for the task bar and the
  // window's title bar.
  QGuiApplication::setDesktopFileName(
      QStringLiteral("japanese-text-converter"));
  QApplication::setWindowIcon(
      QIcon::fromTheme(QStringLiteral("japanese-text-converter")));
  if (notice && !notice->window_goes_on) {
    converter::TopLevelErrorHandler::Show(nullptr,
                                          QString::fromStdString(notice->text));
    return 1;
  }
  TForm1 Form1;
  Form1.show();
  if (notice) {
    converter::TopLevelErrorHandler::Show(&Form1,
                                          QString::fromStdString(notice->text));
  }
  return QApplication::exec();
}
