// The converter: one window that reads a sample file of Japanese text and
// writes it again in another encoding.
#include <QApplication>

#include "startup.h"
#include "tform1.h"

int main(int argc, char** argv) {
  converter::IgnoreFileSizeLimitSignal();
  converter::KeepLayoutAt96Dpi();
  QApplication application(argc, argv);
  TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
