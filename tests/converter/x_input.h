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

}  // namespace x_input
