/*
 * Turns input requests into argument lists for xdotool and runs that program as a child, waiting
 * for it to end, so that input goes out in the order of the calls. Widget positions are first
 * mapped to screen points. Results come back as error texts, empty on success, except for
 * WindowsOf, which returns ids. RequestClose does without xdotool and sends its message over the X
 * connection Qt already holds.
 */
#include "x_input.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QProcess>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace x_input {

namespace {

// Qt's widgets and the X server count the same pixels: the tests run with
// no scale factor (see their main()).
QPoint ScreenPoint(const QWidget* widget, QPoint local) {
  return widget->mapToGlobal(local);
}

// No --sync: it waits for the pointer to move, and it may be there already.
// The server handles the move before the click that follows it anyway.
QStringList MoveTo(QPoint point) {
  return {QStringLiteral("mousemove"), QString::number(point.x()),
          QString::number(point.y())};
}

// The 0 lets the server create a name it doesn't have, so XCB_ATOM_NONE comes back only when the
// request fails. The reply is malloc'd by xcb and has to be freed with free.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(
      connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

// Blocks without running Qt's event loop, so widgets of this process react only once the caller
// processes events.
QString Xdotool(const QStringList& arguments, QString* output) {
  QProcess xdotool;
  xdotool.setProcessChannelMode(QProcess::MergedChannels);
  xdotool.start(QStringLiteral("xdotool"), arguments);
  const QString command =
      QStringLiteral("xdotool ") + arguments.join(QChar(u' '));
  if (!xdotool.waitForStarted(10000)) {
    return command + QStringLiteral(": could not start: ") +
           xdotool.errorString();
  }
  if (!xdotool.waitForFinished(20000)) {
    // Waits again after the kill so that the child is gone before xdotool is destroyed.
    xdotool.kill();
    xdotool.waitForFinished();
    return command + QStringLiteral(": still running after 20 s");
  }
  const QString printed = QString::fromLocal8Bit(xdotool.readAll());
  if (xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0) {
    return command + QStringLiteral(": failed: ") + printed;
  }
  // Written on success only: after a failure the caller's string is as it was, which is why
  // WindowsOf gets an empty list.
  if (output) *output = printed;
  return {};
}

// --all: by default xdotool takes a window that meets any one condition,
// so every window of the process would do.
QString WaitForWindowOf(qint64 pid, const QString& title, QString& window) {
  QString found;
  const QString error =
      Xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
               QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
               QStringLiteral("--pid"), QString::number(pid),
               QStringLiteral("--name"), u'^' + title + u'$'},
              &found);
  // Several matches are printed one to a line; the first is taken. After an error there is none
  // and window becomes empty.
  window = found.section(u'\n', 0, 0).trimmed();
  return error;
}

QStringList WindowsOf(qint64 pid, const QString& title) {
  QString found;
  // xdotool fails when it finds nothing.
  Xdotool({QStringLiteral("search"), QStringLiteral("--all"),
           QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
           QString::number(pid), QStringLiteral("--name"), u'^' + title + u'$'},
          &found);
  // Drops the empty piece after the last newline: "12\n34\n" gives two ids, not three.
  return found.split(u'\n', Qt::SkipEmptyParts);
}

QString ClickInWindow(const QString& window, QPoint local) {
  return Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                  window, QString::number(local.x()),
                  QString::number(local.y()), QStringLiteral("click"),
                  QStringLiteral("1")});
}

QString ClickOn(const QWidget* widget) {
  return ClickAt(widget, widget->rect().center());
}

QString ClickAt(const QWidget* widget, QPoint local) {
  return Xdotool(MoveTo(ScreenPoint(widget, local)) +
                 QStringList{QStringLiteral("click"), QStringLiteral("1")});
}

QString DoubleClickAt(const QWidget* widget, QPoint local) {
  // Well inside the double-click interval, as a user's double click is.
  return Xdotool(MoveTo(ScreenPoint(widget, local)) +
                 QStringList{QStringLiteral("click"),
                             QStringLiteral("--repeat"), QStringLiteral("2"),
                             QStringLiteral("--delay"), QStringLiteral("60"),
                             QStringLiteral("1")});
}

// The -- ends the options, so a text such as "-5" is typed, not parsed.
QString Type(const QString& text) {
  return Xdotool({QStringLiteral("type"), QStringLiteral("--delay"),
                  QStringLiteral("15"), QStringLiteral("--"), text});
}

QString Key(const QString& name) {
  return Xdotool({QStringLiteral("key"), QStringLiteral("--"), name});
}

// --sync waits for the focus to arrive, so a Type that follows reaches this window.
QString Focus(const QWindow* window) {
  return Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                  QString::number(window->winId())});
}

QString RequestClose(const QWindow* window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return QStringLiteral("not running on X11");
  xcb_connection_t* connection = x11->connection();
  const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
  const xcb_atom_t delete_window = Atom(connection, "WM_DELETE_WINDOW");
  if (protocols == XCB_ATOM_NONE || delete_window == XCB_ATOM_NONE) {
    return QStringLiteral("the X server knows no WM_DELETE_WINDOW");
  }
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window->winId());
  message.type = protocols;
  message.data.data32[0] = delete_window;
  message.data.data32[1] = XCB_CURRENT_TIME;
  // An empty mask sends the event to the client that created the window, here Qt itself.
  xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&message));
  // Without the flush the event could stay in xcb's buffer. An empty result means it was sent, not
  // that the window has closed.
  xcb_flush(connection);
  return {};
}

}  // namespace x_input
