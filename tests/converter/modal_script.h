// Answers the modal windows a command opens, so a test never hangs on one.
//
// A command runs its dialog or message box in a nested event loop; a timer
// started before the command polls QApplication::activeModalWidget() inside
// that loop and hands each modal window to the next step. A step that has
// not closed its window within the time limit (or a window nobody expected)
// is recorded as a problem and the window is closed by force.
#pragma once

#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

class QFileDialog;

// What a test wants to know about a message box it closed.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

class QAbstractButton;

class ModalScript : public QObject {
 public:
  // Returns true once it has closed `modal`; false to be asked again on the
  // next poll (e.g. while a dialog still lists its folder).
  using Step = std::function<bool(QWidget* modal, QStringList& problems)>;

  explicit ModalScript(std::vector<Step> steps, int limit_ms = 5000);

  // Every step has run, or the script gave up.
  bool Finished() const { return next_ == steps_.size(); }
  // Every step ran and nothing unexpected happened.
  bool Succeeded() const { return Finished() && problems_.isEmpty(); }
  QString Report() const;

 private:
  void Poll();
  void ForceClose(QWidget* modal);

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QPointer<QWidget> last_answered_;
  QStringList problems_;
  QTimer timer_;
  QElapsedTimer since_progress_;
  int limit_ms_;
};

// Steps for the window's file dialog and message boxes. The file dialog is
// whichever one the command has open: it lives only while it is shown.
namespace steps {

// The modal window as the file dialog; records a problem if it is not one.
QFileDialog* AsFileDialog(QWidget* modal, QStringList& problems);

// Types `name` into the file dialog's name box and presses Open.
// `directory`, when given, receives the folder the dialog was showing.
ModalScript::Step Choose(const QString& name, QString* directory = nullptr);
// Waits until the file dialog lists every one of `expected`, then cancels.
ModalScript::Step ListThenCancel(QStringList expected);
ModalScript::Step Cancel();
// Records the box and presses its OK button.
ModalScript::Step AnswerBox(SeenBox& seen);

}  // namespace steps

// Clicks `button` and answers the modal windows the click opens; empty when
// every window came and was answered, else what went wrong.
QString ClickAndAnswer(QAbstractButton* button,
                       std::vector<ModalScript::Step> answers);
