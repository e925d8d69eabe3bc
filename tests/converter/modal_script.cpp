/*
 * A 10 ms timer drives everything: each tick takes the active modal widget and passes it to the
 * step at next_, and a step that returns true moves the script on. The step factories build
 * closures that work on the dialog's own child widgets, and report failure by adding to the shared
 * problem list. ClickAndAnswer joins the two, so the script must exist before the click that
 * blocks in the modal loop.
 */
#include "modal_script.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QTest>

namespace {

// A message box's text is added because class and title alone seldom tell two boxes apart.
QString Describe(QWidget* modal) {
  QString text = QString::fromLatin1(modal->metaObject()->className()) +
                 QStringLiteral(" \"") + modal->windowTitle() + QChar(u'"');
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    text += QStringLiteral(": ") + box->text();
  }
  return text;
}

// Looks the box up by the object name Qt's own widget dialog gives it; null when there is no such
// child or no such button.
QAbstractButton* DialogButton(QFileDialog& dialog,
                              QDialogButtonBox::StandardButton which) {
  auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  return box ? box->button(which) : nullptr;
}

}  // namespace

// The time limit counts from here, not from the first window, and no poll happens until an event
// loop runs.
ModalScript::ModalScript(std::vector<Step> steps, int limit_ms)
    : steps_(std::move(steps)), limit_ms_(limit_ms) {
  timer_.setInterval(10);
  connect(&timer_, &QTimer::timeout, this, &ModalScript::Poll);
  timer_.start();
  since_progress_.start();
}

// The count appears only if the script is read before it ended: two steps and one window give
// "only 1 of 2". After a timeout next_ equals the size, so the timeout's own message stands alone.
QString ModalScript::Report() const {
  QStringList lines = problems_;
  if (next_ < steps_.size()) {
    lines << QStringLiteral("only %1 of %2 modal windows were answered")
                 .arg(next_)
                 .arg(steps_.size());
  }
  return lines.join(QStringLiteral("; "));
}

// reject() ends a dialog's exec() even for a message box without an escape button, which would
// ignore close().
void ModalScript::ForceClose(QWidget* modal) {
  if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->reject();
  } else {
    modal->close();
  }
}

void ModalScript::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (next_ == steps_.size()) {
    // Input sent through the window system reaches the window a little
    // later: the window answered last is given the time limit to go.
    if (modal && modal == last_answered_ &&
        since_progress_.elapsed() <= limit_ms_) {
      return;
    }
    if (modal) {
      problems_ << QStringLiteral("unexpected ") + Describe(modal);
      ForceClose(modal);
    }
    return;
  }
  if (modal) {
    // A false result has two meanings, told apart by the problem count: unchanged means ask again
    // at the next poll, grown means the step failed, so its window is closed and the step skipped.
    const qsizetype problems_before = problems_.size();
    if (steps_[next_](modal, problems_)) {
      // The window may still be open here; the next step is then given the same one, which lets
      // several steps work on one dialog.
      last_answered_ = modal;
      ++next_;
      since_progress_.restart();
      return;
    }
    if (problems_.size() != problems_before) {
      ForceClose(modal);
      ++next_;
      return;
    }
  }
  if (since_progress_.elapsed() > limit_ms_) {
    problems_ << QStringLiteral(
                     "step %1: no modal window was answered within %2 ms")
                     .arg(next_ + 1)
                     .arg(limit_ms_);
    if (modal) ForceClose(modal);
    // Giving up skips all remaining steps, so any modal window that appears later is treated as
    // unexpected.
    next_ = steps_.size();
  }
}

namespace steps {

// Callers return false on null; the problem recorded here makes Poll close the window instead of
// retrying.
QFileDialog* AsFileDialog(QWidget* modal, QStringList& problems) {
  auto* dialog = qobject_cast<QFileDialog*>(modal);
  if (!dialog) {
    problems << QStringLiteral("expected the file dialog, got ") +
                    Describe(modal);
  }
  return dialog;
}

ModalScript::Step Choose(const QString& name, QString* directory) {
  return [name, directory](QWidget* modal, QStringList& problems) {
    QFileDialog* found = AsFileDialog(modal, problems);
    if (!found) return false;
    QFileDialog& dialog = *found;
    // Read before selectFile, which can switch folders when the name carries a path. The pointer
    // must outlive the script.
    if (directory) *directory = dialog.directory().absolutePath();
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QAbstractButton* open = DialogButton(dialog, QDialogButtonBox::Open);
    if (!edit || !open) {
      problems << QStringLiteral(
          "the file dialog has no name box or Open button");
      return false;
    }
    // Through selectFile, which also clears the list's selection: the
    // dialog lists its folder on a thread of its own, and a listing that
    // arrives late would otherwise put the file chosen last time back into
    // the name box.
    dialog.selectFile(name);
    // Puts the name in exactly as given, path included, whatever selectFile left in the box.
    edit->setText(name);
    if (!open->isEnabled()) {
      problems << QStringLiteral("the file dialog does not accept \"") + name +
                      QChar(u'"');
      return false;
    }
    open->click();
    // click() runs its handlers before returning, so a dialog still visible has not accepted the
    // name.
    if (dialog.isVisible()) {
      problems << QStringLiteral(
                      "the file dialog stayed open after choosing \"") +
                      name + QChar(u'"');
      return false;
    }
    return true;
  };
}

ModalScript::Step ListThenCancel(QStringList expected) {
  return [expected](QWidget* modal, QStringList& problems) {
    QFileDialog* found = AsFileDialog(modal, problems);
    if (!found) return false;
    QFileDialog& dialog = *found;
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (!view || !view->model()) {
      problems << QStringLiteral("the file dialog has no list of files");
      return false;
    }
    QSet<QString> listed;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
      const QModelIndex index = model->index(row, 0, view->rootIndex());
      // Disabled rows cannot be picked, so they do not count as listed.
      if (model->flags(index) & Qt::ItemIsEnabled)
        listed << index.data().toString();
    }
    // Extra files are accepted. With "a" and "b" expected and only "a" listed, the step retries
    // without a problem, and a file that never comes ends in Poll's timeout.
    for (const QString& name : expected) {
      if (!listed.contains(name)) return false;  // still loading, or missing
    }
    DialogButton(dialog, QDialogButtonBox::Cancel)->click();
    return true;
  };
}

ModalScript::Step Cancel() {
  return [](QWidget* modal, QStringList& problems) {
    QFileDialog* dialog = AsFileDialog(modal, problems);
    if (!dialog) return false;
    DialogButton(*dialog, QDialogButtonBox::Cancel)->click();
    return true;
  };
}

// `seen` is held by reference and must outlive the script. It is filled before the click, while
// the box surely exists, and even when the OK button is missing.
ModalScript::Step AnswerBox(SeenBox& seen) {
  return [&seen](QWidget* modal, QStringList& problems) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) {
      problems << QStringLiteral("expected a message box, got ") +
                      Describe(modal);
      return false;
    }
    seen = {box->windowTitle(), box->text(), box->icon(),
            box->standardButtons()};
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    if (!ok) {
      problems << QStringLiteral("the message box has no OK button: ") +
                      box->text();
      return false;
    }
    ok->click();
    return true;
  };
}

}  // namespace steps

QString ClickAndAnswer(QAbstractButton* button,
                       std::vector<ModalScript::Step> answers) {
  // Being local, the script stops polling on return; windows opened after mouseClick comes back
  // are not answered.
  ModalScript script(std::move(answers));
  QTest::mouseClick(button, Qt::LeftButton);
  return script.Succeeded() ? QString() : script.Report();
}
