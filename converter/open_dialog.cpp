#include "open_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

bool TOpenDialog::Execute() {
  QFileDialog dialog(owner_);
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
