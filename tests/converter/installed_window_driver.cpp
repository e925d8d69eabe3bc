// installed_window_driver PROGRAM FOLDER OUTPUT
//
// Starts PROGRAM in FOLDER, as the desktop starts a menu entry, and uses its
// window through the X server the way a user does: a click on "Read File",
// "UTF-8.txt" typed into the dialog (a bare name, so it is read from the
// folder the dialog opened in) and Return, then, as soon as the dialog has
// gone from the screen, one click on "to Shift-JIS". Succeeds (exit status
// 0) once OUTPUT has been written; else says what went wrong, exit status 1.
// The program is a separate process, so its buttons are found where the
// window's layout (tform1.ui) puts them. Runs on an X server of its own:
// with_xvfb.sh.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QScopeGuard>
#include <QStringList>
#include <QThread>
#include <cstdio>
#include <functional>

#include "x_input.h"

namespace {

// The centres of "Read File" and "to Shift-JIS" in tform1.ui, in the
// window's pixels (the program keeps its 96-dpi layout).
constexpr QPoint kReadFile(112, 21);
constexpr QPoint kToShiftJis(119, 138);
// Generous: a busy machine may take a while to list a folder or map a
// window. Nothing waits this long when all is well.
constexpr int kPatienceMs = 20000;

bool WaitUntil(const std::function<bool()>& done, int limit_ms) {
  const QDeadlineTimer deadline(limit_ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(100);
  }
  return true;
}

// The titles of the program's windows on screen, for a report.
QString WindowsOnScreen(qint64 pid) {
  QStringList titles;
  for (const QString& window : x_input::WindowsOf(pid, QStringLiteral(".*"))) {
    QString title;
    x_input::Xdotool({QStringLiteral("getwindowname"), window}, &title);
    titles << u'"' + title.trimmed() + u'"';
  }
  return titles.isEmpty() ? QStringLiteral("none") : titles.join(u", ");
}

// "Read File", the name typed and Return. Tried again when the dialog is
// still there afterwards: with no window manager, keys that come before the
// dialog's name box has the keyboard are lost.
QString ReadUtf8Sample(qint64 pid, const QString& window) {
  const QString kDialog = QStringLiteral("Open");
  for (int attempt = 1; attempt <= 3; ++attempt) {
    QString dialog;
    if (x_input::WindowsOf(pid, kDialog).isEmpty()) {
      if (QString error = x_input::ClickInWindow(window, kReadFile);
          !error.isEmpty()) {
        return error;
      }
    }
    if (QString error = x_input::WaitForWindowOf(pid, kDialog, dialog);
        !error.isEmpty()) {
      return QStringLiteral("no dialog after \"Read File\": ") + error;
    }
    // The dialog lists its folder in the background; give the keyboard to
    // it as a window manager would.
    QThread::msleep(500 * attempt);
    for (const QStringList& step :
         {QStringList{QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                      dialog},
          QStringList{QStringLiteral("key"), QStringLiteral("ctrl+a")}}) {
      if (QString error = x_input::Xdotool(step); !error.isEmpty())
        return error;
    }
    if (QString error = x_input::Type(QStringLiteral("UTF-8.txt"));
        !error.isEmpty()) {
      return error;
    }
    if (QString error = x_input::Key(QStringLiteral("Return"));
        !error.isEmpty()) {
      return error;
    }
    if (WaitUntil([&] { return x_input::WindowsOf(pid, kDialog).isEmpty(); },
                  5000)) {
      return {};
    }
  }
  return QStringLiteral("the dialog stayed open; on screen: ") +
         WindowsOnScreen(pid);
}

QString UseTheWindow(QProcess& program, const QString& output) {
  const qint64 pid = program.processId();
  QString window;
  if (QString error =
          x_input::WaitForWindowOf(pid, QStringLiteral("Form1"), window);
      !error.isEmpty()) {
    return QStringLiteral("no window: ") + error;
  }
  if (QString error = ReadUtf8Sample(pid, window); !error.isEmpty())
    return error;
  // At once, as a user may: the click must not be lost to what is left of
  // the dialog, nor wait for the load (the window takes it once it has
  // finished).
  if (QString error = x_input::ClickInWindow(window, kToShiftJis);
      !error.isEmpty()) {
    return error;
  }
  if (WaitUntil([&] { return QFileInfo(output).size() > 0; }, kPatienceMs))
    return {};
  return QStringLiteral("one click on \"to Shift-JIS\" wrote no ") + output +
         QStringLiteral("; on screen: ") + WindowsOnScreen(pid);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PROGRAM FOLDER OUTPUT\n", argv[0]);
    return 2;
  }
  const QStringList arguments = QCoreApplication::arguments();
  QProcess program;
  program.setWorkingDirectory(arguments[2]);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(arguments[1], {});
  if (!program.waitForStarted(kPatienceMs)) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[1],
                 qPrintable(program.errorString()));
    return 1;
  }
  const auto stop = qScopeGuard([&program] {
    program.terminate();
    if (!program.waitForFinished(5000)) {
      program.kill();
      program.waitForFinished();
    }
  });
  const QString error = UseTheWindow(program, arguments[3]);
  if (!error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  return 0;
}
