#include "tform1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <array>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "file_names.h"
#include "textstream/stream_closer.h"
#include "top_level_error_handler.h"

using textstream::Check;

// One row of the conversion-command table: the five conversion handlers
// are this one procedure with a target charset and an output suffix.
struct TForm1::ConversionCommand {
  void (TForm1::*handler)();
  std::u16string_view charset;
  QStringView suffix;
};

namespace {

constexpr QStringView kSampleFolder = u"../BeforeFile";
constexpr QStringView kOutputFolder = u"../ChangedFile";

// The supplied samples, compared in this order with the chosen file's name:
// exactly, case included. The file's content is never looked at.
struct SampleName {
  QStringView file_name;
  std::u16string_view charset;
};
constexpr std::array<SampleName, 6> kSampleNames{{
    {u"EUC.txt", textstream::kEucJp},
    {u"JIS.txt", textstream::kIso2022Jp},
    {u"S-JIS.txt", textstream::kShiftJis},
    {u"UNI-BE.txt", textstream::kUtf16Be},
    {u"UNI-LE.txt", textstream::kUtf16Le},
    {u"UTF-8.txt", textstream::kUtf8},
}};

QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()),
                 static_cast<qsizetype>(text.size()));
}

// The application-wide busy cursor, shown while a conversion runs and
// restored on every way out of it.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

void Open(textstream::Stream& stream) {
  Check(stream.Open(textstream::kNoSource, textstream::adModeUnknown,
                    textstream::adOpenStreamUnspecified, u"", u""));
  // A FIFO with no program, or a slow one, at the other end must not freeze
  // the window: the limit bounds each load and save in all.
  Check(stream.SetWaitLimit(2000));
}

}  // namespace

TForm1::TForm1(StreamFactory create_stream, QWidget* parent)
    : QWidget(parent),
      OpenDialog1(this),
      create_stream_(std::move(create_stream)) {
  setupUi(this);
  // Close box only: the window can be resized by its frame but neither
  // minimised nor maximised from the title bar.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

TForm1::~TForm1() = default;

void TForm1::RunHandler(const std::function<void()>& body) {
  converter::TopLevelErrorHandler::Run(this, body);
}

// ---- The window's own events ----

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_before_) return;
  shown_before_ = true;
  CentreOnScreen();
  FormShow();
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TForm1::CentreOnScreen() {
  const QScreen* target =
      screen() ? screen() : QGuiApplication::primaryScreen();
  if (!target) return;
  QRect frame = frameGeometry();
  frame.moveCenter(target->availableGeometry().center());
  move(frame.topLeft());
}

void TForm1::FormShow() {
  RunHandler([this] { OpenReadStream(); });
}

void TForm1::FormClose() {
  RunHandler([this] { CloseReadStream(); });
}

void TForm1::OpenReadStream() {
  textstream::StreamPtr stream;
  Check(create_stream_(stream));
  if (!stream) {
    throw std::runtime_error("The text stream component returned no stream.");
  }
  Open(*stream);
  // Kept only once open, so a window whose start failed has no stream at
  // all, and every command can tell.
  ADOReadStream = std::move(stream);
  SetConversionButtonsEnabled(false);
}

void TForm1::CloseReadStream() {
  if (!ADOReadStream) return;
  const textstream::Status closed = ADOReadStream->Close();
  ADOReadStream.reset();
  Check(closed);
}

textstream::Stream& TForm1::RequireReadStream() const {
  if (!ADOReadStream) {
    throw textstream::Error(
        textstream::StatusCode::kNotOpen,
        "There is no text stream to work with: it could not be opened when "
        "the window was shown. Close the window and start the program again.");
  }
  return *ADOReadStream;
}

void TForm1::SetConversionButtonsEnabled(bool enabled) {
  for (QToolButton* button :
       {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton5, SpeedButton6}) {
    button->setEnabled(enabled);
  }
}

// ---- Read File ----

void TForm1::Button1Click() {
  RunHandler([this] { ReadSampleFile(); });
}

void TForm1::ReadSampleFile() {
  RequireReadStream();
  OpenDialog1.SetInitialDir(converter::FullPath(kSampleFolder));
  // Execute() destroys the dialog before it returns: nothing of it is left
  // to take the next click, not even one on the message boxes that follow.
  if (!OpenDialog1.Execute()) return;
  const QString path = OpenDialog1.FileName();
  // The dialog's area is redrawn before a long load can hold the window.
  repaint();

  RecogniseSampleName(path);
  if (Panel1->text().isEmpty()) {
    QMessageBox notice(QMessageBox::NoIcon, QStringLiteral("結果"),
                       QStringLiteral("添付のファイル専用のテストです"),
                       QMessageBox::Ok, this);
    notice.exec();
    return;
  }
  LoadIntoReadStream(path);
  SetConversionButtonsEnabled(true);
}

void TForm1::RecogniseSampleName(const QString& path) {
  Panel1->clear();
  const QString file_name = converter::FileNamePart(path);
  for (const SampleName& sample : kSampleNames) {
    if (file_name == sample.file_name)
      Panel1->setText(ToQString(sample.charset));
  }
}

void TForm1::LoadIntoReadStream(const QString& path) {
  textstream::Stream& stream = RequireReadStream();
  // The panel's caption is where the recognised charset is held.
  Check(stream.Position(0));
  Check(stream.Charset(Panel1->text().toStdU16String()));
  Check(stream.LoadFromFile(path.toStdU16String()));
  // Only now: the output files are named after this path, so it must name
  // the file whose text the stream holds, never a refused or unreadable one.
  ReadFileName = path;
}

// ---- The five conversions ----

const std::array<TForm1::ConversionCommand, 5> TForm1::kConversionCommands{{
    {&TForm1::SpeedButton1Click, textstream::kEucJp, u"_to_ECU.txt"},
    {&TForm1::SpeedButton2Click, textstream::kIso2022Jp, u"_to_JIS.txt"},
    {&TForm1::SpeedButton3Click, textstream::kShiftJis, u"_to_S-JIS.txt"},
    {&TForm1::SpeedButton5Click, textstream::kUtf16Le, u"_to_UNI-LE.txt"},
    {&TForm1::SpeedButton6Click, textstream::kUtf8, u"_to_UTF-8.txt"},
}};

void TForm1::SpeedButton1Click() {
  RunHandler([this] { Convert(&TForm1::SpeedButton1Click); });
}
void TForm1::SpeedButton2Click() {
  RunHandler([this] { Convert(&TForm1::SpeedButton2Click); });
}
void TForm1::SpeedButton3Click() {
  RunHandler([this] { Convert(&TForm1::SpeedButton3Click); });
}
void TForm1::SpeedButton5Click() {
  RunHandler([this] { Convert(&TForm1::SpeedButton5Click); });
}
void TForm1::SpeedButton6Click() {
  RunHandler([this] { Convert(&TForm1::SpeedButton6Click); });
}

void TForm1::Convert(void (TForm1::*handler)()) {
  for (const ConversionCommand& command : kConversionCommands) {
    if (command.handler == handler) return Convert(command);
  }
  throw std::logic_error("No conversion command belongs to this button.");
}

void TForm1::Convert(const ConversionCommand& command) {
  textstream::Stream& read_stream = RequireReadStream();
  if (ReadFileName.isEmpty()) {
    throw std::runtime_error(
        "No file has been read yet: press \"Read File\" first.");
  }
  // Neither created nor tested: a missing folder is the save's error.
  const QString output_path =
      converter::FullPath(kOutputFolder) + u'/' +
      converter::BaseName(converter::FileNamePart(ReadFileName)) +
      command.suffix.toString();

  const BusyCursor busy;
  textstream::StreamPtr write_stream;
  Check(create_stream_(write_stream));
  if (!write_stream) {
    throw std::runtime_error("The text stream component returned no stream.");
  }
  const textstream::StreamCloser close_write_stream(write_stream);
  Open(*write_stream);
  Check(write_stream->Position(0));
  Check(write_stream->Charset(command.charset));
  Check(read_stream.Position(0));
  Check(read_stream.CopyTo(write_stream.get(), textstream::adCopyAll));
  Check(write_stream->SaveToFile(output_path.toStdU16String(),
                                 textstream::adSaveCreateOverWrite));
}
