// Input as the X server sees it from a user: pointer moves, clicks and keys
// sent through xdotool (the XTEST extension), and the close request a window
// manager sends when the user clicks a window's close box. Nothing here goes
// through Qt's own event queue, so whatever Qt does with a real desktop's
// input (popups that grab the pointer, focus that follows the server) is
// what the tests see.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

class QWidget;
class QWindow;

namespace x_input {

// Runs xdotool with `arguments`; an empty string when it succeeded, else
// what went wrong. `output`, when given, receives what it printed.
QString Xdotool(const QStringList& arguments, QString* output = nullptr);

// One left click at the centre of `widget` (or at `local` within it).
QString ClickOn(const QWidget* widget);
QString ClickAt(const QWidget* widget, QPoint local);
QString DoubleClickAt(const QWidget* widget, QPoint local);
// Types `text` into whatever window has the keyboard.
QString Type(const QString& text);
// Presses and releases a key named as xdotool names them ("Return").
QString Key(const QString& name);
// Gives `window` the keyboard, as a window manager does for a new window.
QString Focus(const QWindow* window);
// WM_DELETE_WINDOW, the message of a click on the title bar's close box.
QString RequestClose(const QWindow* window);

// Another program's windows, by the X window ids xdotool prints.
// Waits (up to xdotool's time limit) for a visible window of process `pid`
// titled exactly `title`, and puts its id in `window`.
QString WaitForWindowOf(qint64 pid, const QString& title, QString& window);
// The ids of the visible windows of process `pid` titled exactly `title`
// now; none when there is no such window.
QStringList WindowsOf(qint64 pid, const QString& title);
// One left click at `local` within `window`.
QString ClickInWindow(const QString& window, QPoint local);

}  // namespace x_input
