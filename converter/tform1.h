// TForm1, the converter's one window: "Read File" loads one of the six
// sample files into the read stream, and five commands write its text in
// another charset to ../ChangedFile.
//
// The controls (Button1, Panel1, SpeedButton1 ... SpeedButton6, no 4), their
// layout and the click bindings come from tform1.ui; like a form's published
// members they are public, and so are the handlers and fields.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>

#include "open_dialog.h"
#include "textstream/status.h"
#include "textstream/stream.h"
#include "ui_tform1.h"

class QCloseEvent;
class QShowEvent;

class TForm1 : public QWidget, public Ui::TForm1 {
  Q_OBJECT

 public:
  // Where the window's streams come from; tests put a failing one in.
  using StreamFactory =
      std::function<textstream::Status(textstream::StreamPtr&)>;

  explicit TForm1(StreamFactory create_stream = textstream::CoStream::Create,
                  QWidget* parent = nullptr);
  ~TForm1() override;

  // The file chooser of "Read File".
  TOpenDialog OpenDialog1;
  // Held from the window's first showing until it closes.
  textstream::StreamPtr ADOReadStream;
  // Full path of the file whose text the read stream holds; empty at start.
  QString ReadFileName;

 public slots:
  void Button1Click();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void SpeedButton5Click();
  void SpeedButton6Click();
  void FormShow();
  void FormClose();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct ConversionCommand;

  void CentreOnScreen();
  void SetConversionButtonsEnabled(bool enabled);

  // The handlers' bodies. They catch nothing: every error goes to the
  // top-level handler the slots run them through.
  void OpenReadStream();
  void ReadSampleFile();
  void RecogniseSampleName(const QString& path);
  void LoadIntoReadStream(const QString& path);
  void Convert(void (TForm1::*handler)());
  void Convert(const ConversionCommand& command);
  void CloseReadStream();

  textstream::Stream& RequireReadStream() const;
  void RunHandler(const std::function<void()>& body);

  static const std::array<ConversionCommand, 5> kConversionCommands;

  StreamFactory create_stream_;
  bool shown_before_ = false;
};
