// TOpenDialog, the file chooser of "Read File": the folder it starts in and
// the file the user chose last. The dialog window itself exists only while
// it is shown.
//
// A file dialog kept for the window's life outlives each showing with its
// name box's completion list: that list is a window of its own, is not
// hidden with the dialog, and holds the pointer while it is open. After a
// name was typed and Return pressed, the list stayed on screen and the
// user's next click anywhere went to closing it. A dialog made for each
// showing takes its list with it when it is destroyed.
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

class TOpenDialog {
 public:
  // `owner` is the window the dialog is shown over.
  explicit TOpenDialog(QWidget* owner) : owner_(owner) {}

  // The folder the dialog opens in, a full path; whether it exists is not
  // tested.
  void SetInitialDir(const QString& folder) { initial_dir_ = folder; }
  const QString& InitialDir() const { return initial_dir_; }

  // Shows the dialog modally and destroys it before returning; true when
  // the user chose a file, whose full path FileName() then gives.
  bool Execute();
  const QString& FileName() const { return file_name_; }

 private:
  static void Configure(QFileDialog& dialog);

  QWidget* owner_;
  QString initial_dir_;
  QString file_name_;
};
