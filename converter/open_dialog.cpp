#include "open_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace {

// Return in the name box accepts the dialog with the box's completion list
// still open. The list holds the pointer, and Qt hides it only when the
// dialog is destroyed, after the dialog itself has left the screen: a click
// the user gave in that moment went to the list and was lost. So the
// popups are closed before the dialog goes.
class FileDialog final : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void done(int result) override {
    ClosePopups();
    QFileDialog::done(result);
  }

 private:
  // While the dialog is modal, every open popup is one of its own.
  static void ClosePopups() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->windowType() == Qt::Popup && window->isVisible())
        window->hide();
    }
  }
};

}  // namespace

bool TOpenDialog::Execute() {
  FileDialog dialog(owner_);
  Configure(dialog);
  dialog.setDirectory(initial_dir_);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  file_name_ = QDir::cleanPath(QFileInfo(chosen.first()).absoluteFilePath());
  return true;
}

void TOpenDialog::Configure(QFileDialog& dialog) {
  // Qt's own dialog rather than the desktop's, so that it behaves alike
  // everywhere and tests can reach its widgets.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name need not exist; the load then reports the missing file.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("テキストファイル(*.txt) (*.TXT)"));
  // "*.TXT" must list the samples named *.txt, as on a case-blind system.
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
}
