// The converter window, driven as a user would: through its buttons, its
// own file dialog and its message boxes, on Qt's offscreen platform.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QRawFont>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <vector>

#include "modal_script.h"
#include "sample_sandbox.h"
#include "startup.h"
#include "tform1.h"

namespace {

using textstream::Check;

// The text the samples were made from.
std::u16string SampleText() {
  return QString::fromUtf8(ReadBytes(QStringLiteral(CONVERTER_SAMPLE_TEXT)))
      .toStdU16String();
}

std::u16string CharsetOf(textstream::Stream& stream) {
  std::u16string name;
  Check(stream.GetCharset(name));
  return name;
}

// What the component writes for `sample`'s text in `target`, reached
// without the window: load in the sample's charset, re-save in the target.
QByteArray ComponentOutput(const QString& sample, const QString& charset,
                           const QString& target, const QString& scratch) {
  textstream::StreamPtr stream;
  Check(textstream::CoStream::Create(stream));
  Check(stream->Open(textstream::kNoSource, 0, -1, u"", u""));
  // The charset is set twice: before loading it says how to read the bytes, and after loading it
  // says how the same text is to be written.
  Check(stream->Charset(charset.toStdU16String()));
  Check(stream->LoadFromFile(sample.toStdU16String()));
  Check(stream->Charset(target.toStdU16String()));
  // Overwriting is needed because one test may call this several times with the same scratch path.
  Check(stream->SaveToFile(scratch.toStdU16String(),
                           textstream::adSaveCreateOverWrite));
  return ReadBytes(scratch);
}

// Wraps the real factory: remembers every stream it made and the cursor
// that was showing when it was asked.
struct RecordingFactory {
  // Weak pointers, so that recording does not keep a stream alive; expired then tells whether the
  // window has let go of it.
  std::vector<std::weak_ptr<textstream::Stream>> made;
  std::vector<int> cursor_shapes;  // -1: no override cursor

  TForm1::StreamFactory Get() {
    return [this](textstream::StreamPtr& stream) {
      // Looked up before the stream is made, to catch the cursor shown at the moment of the
      // request.
      const QCursor* cursor = QApplication::overrideCursor();
      cursor_shapes.push_back(cursor ? cursor->shape() : -1);
      const textstream::Status status = textstream::CoStream::Create(stream);
      made.push_back(stream);
      return status;
    };
  }
};

// The order is part of the contract: the conversion table uses it as an index, and it runs EUC,
// JIS, Shift-JIS, Unicode little endian, UTF-8. There is no SpeedButton4 in it.
QList<QToolButton*> ConversionButtons(TForm1& form) {
  return {form.SpeedButton1, form.SpeedButton2, form.SpeedButton3,
          form.SpeedButton5, form.SpeedButton6};
}

// With false this asks whether all buttons are disabled, which is more than not all being enabled.
bool AllEnabled(TForm1& form, bool enabled) {
  for (QToolButton* button : ConversionButtons(form)) {
    if (button->isEnabled() != enabled) return false;
  }
  return true;
}

QtMessageHandler previous_message_handler = nullptr;

// The offscreen platform warns each time a box sizes itself; that is noise.
void DropOffscreenSizeHintWarnings(QtMsgType type,
                                   const QMessageLogContext& context,
                                   const QString& message) {
  // Everything but this one warning goes on to the handler that was installed before, so other
  // messages still reach the log.
  if (message.contains(u"does not support propagateSizeHints"_qs)) return;
  previous_message_handler(type, context, message);
}

}  // namespace

// QTest finds the private slots by name: initTestCase runs once, init and cleanup run around each
// test and each data row, and a slot ending in _data fills the table for the test of the same
// name. Most tests create their own form, show it, and drive it through ClickAndAnswer, whose
// returned text is empty when all dialogs went as planned. State does not pass from one test to
// the next, because the form is local and the sandbox is made anew.
class ConverterTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void startState();
  void controlsStayWhenTheWindowGrows();
  void dialogStartsInSampleFolderAndListsSamples();
  void readsEachSample_data();
  void readsEachSample();
  void convertsEachSampleToEachTarget_data();
  void convertsEachSampleToEachTarget();
  void repeatedConversionsReplaceTheFileAndStartFromTheTop();
  void secondSampleReplacesTextAndCharset();
  void refusesOtherNames_data();
  void refusesOtherNames();
  void cancelChangesNothing();
  void refusalAfterAcceptedFileKeepsIt();
  void failedLoadKeepsEverything_data();
  void failedLoadKeepsEverything();
  void unrepresentableTextFailsAndLosesNothing();
  void missingOutputFolder();
  void closingReleasesTheReadStream();
  void closingEndsTheProgramWithStatusZero();
  void failedStartLeavesCommandsSafe();
  void screenReadersGetEachControlsName();
  void shortcutsRunTheCommandsShownInTheTooltips();

 private:
  QString Before(const QString& name) const { return sandbox_->Before(name); }
  QString Changed(const QString& name) const { return sandbox_->Changed(name); }
  // Reads `name` through the window's dialog; empty when all went as planned.
  QString Read(TForm1& form, const QString& name) {
    return ClickAndAnswer(form.Button1, {steps::Choose(name)});
  }

  std::unique_ptr<SampleSandbox> sandbox_;
  // Lies inside the current sandbox, so it is valid from init until cleanup. Nothing is there
  // until ComponentOutput saves to it.
  QString scratch_;
};

void ConverterTest::initTestCase() {
  // Installed here, after QTest has put its own handler in place.
  previous_message_handler =
      qInstallMessageHandler(DropOffscreenSizeHintWarnings);
}

// Each test works in <tmp>/work, so ../BeforeFile and ../ChangedFile are
// folders of its own, holding fresh copies of the samples.
void ConverterTest::init() {
  sandbox_ = std::make_unique<SampleSandbox>();
  QVERIFY(sandbox_->ok());
  // Kept out of ChangedFile, where several tests list the folder and expect just the window's own
  // output.
  QVERIFY(QDir(sandbox_->path()).mkdir(u"scratch"_qs));
  scratch_ = sandbox_->filePath(u"scratch/expected"_qs);
}

void ConverterTest::cleanup() {
  sandbox_.reset();
  // The override cursor belongs to the application, not to a form, so one left behind would spoil
  // the tests that follow. Checking here covers every test.
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Pins down the window before any file is read: its geometry, captions and font, disabled
// conversions and an empty read stream.
void ConverterTest::startState() {
  TForm1 form;
  form.show();

  QCOMPARE(form.objectName(), u"Form1"_qs);
  QCOMPARE(form.windowTitle(), u"Form1"_qs);
  QCOMPARE(form.size(), QSize(234, 222));
  const Qt::WindowFlags flags = form.windowFlags();
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  const QRect screen = form.screen()->availableGeometry();
  // Halving odd sizes rounds, so the two centres may differ by a pixel in each direction.
  QVERIFY((form.frameGeometry().center() - screen.center()).manhattanLength() <=
          2);

  struct Control {
    const char* name;
    QRect geometry;
    QString caption;
  };
  const Control controls[] = {
      {"Button1", {75, 9, 75, 25}, u"Read File"_qs},
      {"Panel1", {45, 39, 150, 25}, QString()},
      {"SpeedButton1", {44, 73, 150, 25}, u"to EUC"_qs},
      {"SpeedButton2", {44, 99, 150, 25}, u"to JIS"_qs},
      {"SpeedButton3", {44, 126, 150, 25}, u"to Shift-JIS"_qs},
      {"SpeedButton5", {44, 152, 150, 25}, u"to Unicode-Little Endian"_qs},
      {"SpeedButton6", {44, 179, 150, 25}, u"to UTF-8"_qs},
  };
  for (const Control& control : controls) {
    // Looked up by object name, which checks the names too. The pointer is verified first because
    // the next lines use it.
    auto* widget = form.findChild<QWidget*>(QString::fromLatin1(control.name));
    QVERIFY2(widget, control.name);
    QCOMPARE(widget->geometry(), control.geometry);
    // Both QLabel and the button classes have a text property, so the panel and the buttons can
    // share this check.
    QCOMPARE(widget->property("text").toString(), control.caption);
  }
  QVERIFY(form.Button1->isEnabled());
  QVERIFY(AllEnabled(form, false));
  for (QToolButton* button : ConversionButtons(form)) {
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextOnly);
  }

  QCOMPARE(form.Panel1->alignment(), Qt::AlignCenter);
  QCOMPARE(form.Panel1->frameShadow(), QFrame::Raised);
  QCOMPARE(form.Panel1->lineWidth(), 1);
  // A label paints its palette's window colour only when it fills its background, so the white
  // needs both this and the palette entry.
  QVERIFY(form.Panel1->autoFillBackground());
  QCOMPARE(form.Panel1->palette().color(QPalette::Window), QColor(Qt::white));

  // The Part's face first, and whatever stands in for it draws Japanese.
  const QFont font = form.SpeedButton5->font();
  QCOMPARE(font.families().value(0), u"ＭＳ Ｐゴシック"_qs);
  QCOMPARE(QFontInfo(font).pixelSize(), 12);
  const QRawFont face = QRawFont::fromFont(font);
  // Iterating over a literal includes its terminating zero, which has no glyph to ask for and is
  // skipped.
  for (char16_t c : u"添付のファイル専用結果テキスト") {
    if (c)
      QVERIFY2(face.supportsCharacter(QChar(c)),
               qPrintable(QFontInfo(font).family()));
  }

  // The stream is made when the window is first shown, so it exists here although nothing has been
  // read.
  QVERIFY(form.ADOReadStream);
  QVERIFY(TextOf(*form.ADOReadStream).empty());
  QVERIFY(form.ReadFileName.isEmpty());
}

void ConverterTest::controlsStayWhenTheWindowGrows() {
  TForm1 form;
  form.show();
  // Taken after show, when the layout is settled, and compared after growing from 234 by 222 to
  // 500 by 400.
  const QRect button = form.SpeedButton6->geometry();
  const QRect panel = form.Panel1->geometry();
  form.resize(500, 400);
  QCOMPARE(form.size(), QSize(500, 400));
  QCOMPARE(form.SpeedButton6->geometry(), button);
  QCOMPARE(form.Panel1->geometry(), panel);
}

void ConverterTest::dialogStartsInSampleFolderAndListsSamples() {
  TForm1 form;
  form.show();
  // "*.TXT" must list *.txt, and nothing else shows up.
  QVERIFY(WriteBytes(Before(u"notes.md"_qs), "x"));
  QVERIFY(QDir(sandbox_->before()).mkdir(u"sub"_qs));
  QString directory;
  QStringList filters;
  // Stays in place if the combo box is not found, so a failed comparison says what was missing.
  QString shown_filter = u"(no list of file types)"_qs;
  const ModalScript::Step list_then_cancel =
      steps::ListThenCancel(kSampleNames);
  // Looks at the dialog while it is open and then hands over to the usual step. The values are
  // copied out because the checks run after the dialog has closed.
  auto look_then_cancel = [&](QWidget* modal, QStringList& problems) {
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      directory = dialog->directory().absolutePath();
      filters = dialog->nameFilters();
      if (auto* types = dialog->findChild<QComboBox*>(u"fileTypeCombo"_qs))
        shown_filter = types->currentText();
    }
    return list_then_cancel(modal, problems);
  };
  const QString problems = ClickAndAnswer(form.Button1, {look_then_cancel});
  QVERIFY2(problems.isEmpty(), qPrintable(problems));
  QCOMPARE(directory, sandbox_->before());
  // The filter has two groups in brackets: the first belongs to the description, and Qt takes the
  // patterns from the last one.
  QCOMPARE(filters, QStringList{u"テキストファイル(*.txt) (*.TXT)"_qs});
  // The user sees the description alone.
  QCOMPARE(shown_filter, u"テキストファイル(*.txt)"_qs);
  QVERIFY(form.Panel1->text().isEmpty());
}

void ConverterTest::readsEachSample_data() {
  QTest::addColumn<QString>("folder");  // relative to the sandbox
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("charset");
  // Parallel to kSampleNames: entry i is the charset of sample i, so the two lists must change
  // together.
  const char* const charsets[] = {"euc-jp",      "iso-2022-jp", "shift_jis",
                                  "unicodeFFFE", "unicode",     "utf-8"};
  for (int i = 0; i < kSampleNames.size(); ++i) {
    QTest::newRow(qPrintable(kSampleNames[i]))
        << u"BeforeFile"_qs << kSampleNames[i]
        << QString::fromLatin1(charsets[i]);
  }
  // Only the file's name counts, not its folder.
  QTest::newRow("UTF-8.txt elsewhere")
      << u"elsewhere"_qs << u"UTF-8.txt"_qs << u"utf-8"_qs;
}

void ConverterTest::readsEachSample() {
  QFETCH(QString, folder);
  QFETCH(QString, name);
  QFETCH(QString, charset);
  const QString path = sandbox_->filePath(folder + u'/' + name);
  // The extra row copies the sample to a new folder and types the full path, which shows that the
  // folder does not decide the charset.
  if (folder != u"BeforeFile") {
    QVERIFY(QDir(sandbox_->path()).mkdir(folder));
    QVERIFY(QFile::copy(Before(name), path));
  }
  TForm1 form;
  form.show();

  // A plain name is taken in the folder the dialog opened in.
  const QString typed = folder == u"BeforeFile" ? name : path;
  const QString problems = Read(form, typed);
  QVERIFY2(problems.isEmpty(), qPrintable(problems));

  QCOMPARE(form.Panel1->text(), charset);
  QVERIFY(AllEnabled(form, true));
  QCOMPARE(form.ReadFileName, path);
  // The stream is checked as well as the panel, since a right caption alone would not prove that
  // the text was read in that charset.
  QCOMPARE(CharsetOf(*form.ADOReadStream), charset.toStdU16String());
  QVERIFY(TextOf(*form.ADOReadStream) == SampleText());
}

// Builds one row for each pair of sample and target. Big-endian UTF-16 appears as a source but has
// no button, so it is not a target.
void ConverterTest::convertsEachSampleToEachTarget_data() {
  QTest::addColumn<QString>("sample");
  QTest::addColumn<QString>("sample_charset");
  QTest::addColumn<int>("button");  // index into ConversionButtons
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("output");
  const char* const charsets[] = {"euc-jp",      "iso-2022-jp", "shift_jis",
                                  "unicodeFFFE", "unicode",     "utf-8"};
  struct Target {
    const char* charset;
    const char* suffix;
  };
  // In the order of ConversionButtons, as the row stores the position as the button to click. The
  // suffixes are compared letter for letter, _to_ECU included.
  const Target targets[] = {{"euc-jp", "_to_ECU.txt"},
                            {"iso-2022-jp", "_to_JIS.txt"},
                            {"shift_jis", "_to_S-JIS.txt"},
                            {"unicode", "_to_UNI-LE.txt"},
                            {"utf-8", "_to_UTF-8.txt"}};
  for (int s = 0; s < kSampleNames.size(); ++s) {
    // Cuts off ".txt", so EUC.txt with the second target gives EUC_to_JIS.txt.
    const QString base = kSampleNames[s].chopped(4);
    for (int t = 0; t < 5; ++t) {
      const QString output = base + QString::fromLatin1(targets[t].suffix);
      QTest::newRow(qPrintable(output))
          << kSampleNames[s] << QString::fromLatin1(charsets[s]) << t
          << QString::fromLatin1(targets[t].charset) << output;
    }
  }
}

void ConverterTest::convertsEachSampleToEachTarget() {
  QFETCH(QString, sample);
  QFETCH(QString, sample_charset);
  QFETCH(int, button);
  QFETCH(QString, target);
  QFETCH(QString, output);
  RecordingFactory factory;
  TForm1 form(factory.Get());
  form.show();
  const QString problems = Read(form, sample);
  QVERIFY2(problems.isEmpty(), qPrintable(problems));

  // With no steps given, any dialog or box that opens is unexpected and gets reported.
  const QString unexpected =
      ClickAndAnswer(ConversionButtons(form)[button], {});
  QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));

  // Listing the whole folder proves both that the file has the right name and that no second one
  // was written.
  QCOMPARE(QDir(sandbox_->changed()).entryList(QDir::Files),
           QStringList{output});
  const QByteArray written = ReadBytes(Changed(output));
  // Without this, two empty results would pass as a match.
  QVERIFY(!written.isEmpty());
  QCOMPARE(written,
           ComponentOutput(Before(sample), sample_charset, target, scratch_));
  // The read stream is only read: text and charset stay as loaded.
  QCOMPARE(CharsetOf(*form.ADOReadStream), sample_charset.toStdU16String());
  QVERIFY(TextOf(*form.ADOReadStream) == SampleText());
  // A write stream of the command's own, made under the busy cursor and
  // gone when the command returns, with the cursor back to normal.
  QCOMPARE(factory.made.size(), std::size_t{2});
  QCOMPARE(factory.cursor_shapes.back(), int(Qt::WaitCursor));
  QVERIFY(factory.made.back().expired());
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Guards against two kinds of leftovers: bytes of an older, longer file, and a read position left
// at the end by the conversion before.
void ConverterTest::repeatedConversionsReplaceTheFileAndStartFromTheTop() {
  TForm1 form;
  form.show();
  QVERIFY(Read(form, u"UTF-8.txt"_qs).isEmpty());
  const QString output = Changed(u"UTF-8_to_S-JIS.txt"_qs);
  // Filler that would remain visible in the result if the file were written into without being
  // replaced.
  QVERIFY(WriteBytes(output, QByteArray(4096, 'x')));

  QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
  // Shift-JIS is written twice after EUC, so the last output comes from a stream that has been
  // read to the end before.
  QTest::mouseClick(form.SpeedButton3, Qt::LeftButton);
  QTest::mouseClick(form.SpeedButton3, Qt::LeftButton);

  const QByteArray expected = ComponentOutput(
      Before(u"UTF-8.txt"_qs), u"utf-8"_qs, u"shift_jis"_qs, scratch_);
  QCOMPARE(ReadBytes(output), expected);
  QCOMPARE(ReadBytes(Changed(u"UTF-8_to_ECU.txt"_qs)),
           ComponentOutput(Before(u"UTF-8.txt"_qs), u"utf-8"_qs, u"euc-jp"_qs,
                           scratch_));
}

void ConverterTest::secondSampleReplacesTextAndCharset() {
  TForm1 form;
  form.show();
  // Short EUC-JP text, two bytes for each character, that differs from the sample text. Anything
  // left over from it would show after the second read.
  QVERIFY(WriteBytes(Before(u"EUC.txt"_qs), "\xC6\xFC\xCB\xDC\r\n"));  // 日本
  QVERIFY(Read(form, u"EUC.txt"_qs).isEmpty());
  QVERIFY(TextOf(*form.ADOReadStream) == u"日本\r\n");
  QVERIFY(Read(form, u"UNI-BE.txt"_qs).isEmpty());

  QCOMPARE(form.Panel1->text(), u"unicodeFFFE"_qs);
  QVERIFY(CharsetOf(*form.ADOReadStream) == u"unicodeFFFE");
  QVERIFY(TextOf(*form.ADOReadStream) == SampleText());
  // The output name must follow the second file, so ReadFileName has to be replaced together with
  // the text.
  QTest::mouseClick(form.SpeedButton5, Qt::LeftButton);
  QCOMPARE(QDir(sandbox_->changed()).entryList(QDir::Files),
           QStringList{u"UNI-BE_to_UNI-LE.txt"_qs});
}

// Names are matched exactly, including case. EUC.TXT passes the dialog's filter and is still
// refused.
void ConverterTest::refusesOtherNames_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("another name") << u"notes.txt"_qs;
  QTest::newRow("lower case") << u"utf-8.txt"_qs;
  QTest::newRow("upper-case extension") << u"EUC.TXT"_qs;
  QTest::newRow("longer extension") << u"UTF-8.txt.bak"_qs;
  QTest::newRow("no extension") << u"UTF-8"_qs;
}

void ConverterTest::refusesOtherNames() {
  QFETCH(QString, name);
  // Real text under the refused name: only the name may decide.
  QVERIFY(QFile::copy(Before(u"UTF-8.txt"_qs), Before(name)));
  TForm1 form;
  form.show();

  SeenBox notice;
  // The steps answer in order: first the file dialog, then the notice that follows it.
  const QString problems = ClickAndAnswer(
      form.Button1, {steps::Choose(name), steps::AnswerBox(notice)});
  QVERIFY2(problems.isEmpty(), qPrintable(problems));

  QCOMPARE(notice.text, u"添付のファイル専用のテストです"_qs);
  QCOMPARE(notice.title, u"結果"_qs);
  // A refusal is a plain notice without an icon, whereas failed loads and saves use the critical
  // one.
  QCOMPARE(notice.icon, QMessageBox::NoIcon);
  QCOMPARE(notice.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY(form.Panel1->text().isEmpty());
  QVERIFY(AllEnabled(form, false));
  QVERIFY(form.ReadFileName.isEmpty());
  QVERIFY(TextOf(*form.ADOReadStream).empty());
}

// Cancels twice, before any file was read and after one, because the two have different state to
// preserve: an empty window and a loaded one.
void ConverterTest::cancelChangesNothing() {
  TForm1 form;
  form.show();
  QVERIFY(ClickAndAnswer(form.Button1, {steps::Cancel()}).isEmpty());
  QVERIFY(form.Panel1->text().isEmpty());
  QVERIFY(AllEnabled(form, false));

  QVERIFY(Read(form, u"S-JIS.txt"_qs).isEmpty());
  const QString read_file = form.ReadFileName;
  QVERIFY(ClickAndAnswer(form.Button1, {steps::Cancel()}).isEmpty());
  QCOMPARE(form.Panel1->text(), u"shift_jis"_qs);
  QVERIFY(AllEnabled(form, true));
  QCOMPARE(form.ReadFileName, read_file);
  QVERIFY(TextOf(*form.ADOReadStream) == SampleText());
}

// A refusal clears the panel but leaves the stream, the file name and the enabled buttons as they
// were, so conversions go on working with the earlier file.
void ConverterTest::refusalAfterAcceptedFileKeepsIt() {
  QVERIFY(WriteBytes(Before(u"other.txt"_qs), "other text\r\n"));
  TForm1 form;
  form.show();
  QVERIFY(Read(form, u"UTF-8.txt"_qs).isEmpty());
  SeenBox notice;
  QVERIFY(ClickAndAnswer(form.Button1, {steps::Choose(u"other.txt"_qs),
                                        steps::AnswerBox(notice)})
              .isEmpty());
  QCOMPARE(notice.text, u"添付のファイル専用のテストです"_qs);

  QVERIFY(form.Panel1->text().isEmpty());
  QVERIFY(AllEnabled(form, true));
  QCOMPARE(form.ReadFileName, Before(u"UTF-8.txt"_qs));
  QVERIFY(TextOf(*form.ADOReadStream) == SampleText());
  // So the output is named after the file whose text it holds.
  QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
  QCOMPARE(QDir(sandbox_->changed()).entryList(QDir::Files),
           QStringList{u"UTF-8_to_JIS.txt"_qs});
}

void ConverterTest::failedLoadKeepsEverything_data() {
  QTest::addColumn<bool>("after_accepted");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("content");  // empty: no such file
  QTest::addColumn<QString>("charset");
  QTest::addColumn<QString>("message_part");
  // Each failure is tried in a fresh window and after a good file. Only the second shows whether
  // an earlier text survives.
  for (bool after : {false, true}) {
    const QString when = after ? u", after a file"_qs : u", first"_qs;
    QTest::newRow(qPrintable(u"missing sample"_qs + when))
        << after << u"JIS.txt"_qs << QByteArray() << u"iso-2022-jp"_qs
        << u"JIS.txt"_qs;
    // The good line comes before the bad bytes on purpose: a load that fails midway must not leave
    // that line in the stream. 0xFF can occur nowhere in UTF-8.
    QTest::newRow(qPrintable(u"malformed bytes"_qs + when))
        << after << u"UTF-8.txt"_qs << QByteArray("ok\r\n\xFF\xFE\xFD")
        << u"utf-8"_qs << u"UTF-8.txt"_qs;
  }
}

void ConverterTest::failedLoadKeepsEverything() {
  QFETCH(bool, after_accepted);
  QFETCH(QString, name);
  QFETCH(QByteArray, content);
  QFETCH(QString, charset);
  QFETCH(QString, message_part);
  TForm1 form;
  form.show();
  if (after_accepted) QVERIFY(Read(form, u"EUC.txt"_qs).isEmpty());
  // Name and text are taken before the failing attempt. In a fresh window both are empty, so the
  // same comparisons serve either case.
  const QString read_file = form.ReadFileName;
  const std::u16string text = TextOf(*form.ADOReadStream);
  // Removed after the first read; EUC.txt is not among the failing names, so that read is not
  // affected.
  QVERIFY(QFile::remove(Before(name)));
  if (!content.isEmpty()) QVERIFY(WriteBytes(Before(name), content));

  SeenBox error;
  const QString problems = ClickAndAnswer(
      form.Button1, {steps::Choose(name), steps::AnswerBox(error)});
  QVERIFY2(problems.isEmpty(), qPrintable(problems));

  QCOMPARE(error.icon, QMessageBox::Critical);
  QCOMPARE(error.title, QCoreApplication::applicationName());
  QCOMPARE(error.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY2(error.text.contains(message_part), qPrintable(error.text));
  // The panel already shows the charset of the file that failed, unlike after a refusal, where it
  // is empty. The file name and the stream stay with the earlier file.
  QCOMPARE(form.Panel1->text(), charset);
  // Without an earlier file there is no text to convert, so the buttons stay disabled.
  QVERIFY(AllEnabled(form, after_accepted));
  QCOMPARE(form.ReadFileName, read_file);
  QVERIFY(TextOf(*form.ADOReadStream) == text);
}

void ConverterTest::unrepresentableTextFailsAndLosesNothing() {
  // Shift_JIS has the Japanese characters but no Hangul, so saving fails partway through the line.
  // The message has to name the first character that does not fit.
  QVERIFY(WriteBytes(Before(u"UTF-8.txt"_qs), "日本語と한국어\r\n"));
  TForm1 form;
  form.show();
  QVERIFY(Read(form, u"UTF-8.txt"_qs).isEmpty());

  SeenBox error;
  QVERIFY(
      ClickAndAnswer(form.SpeedButton3, {steps::AnswerBox(error)}).isEmpty());
  QCOMPARE(error.icon, QMessageBox::Critical);
  QVERIFY2(error.text.contains(u"한"), qPrintable(error.text));
  // A failed save must not leave a partial file behind.
  QVERIFY(QDir(sandbox_->changed()).isEmpty());
  QCOMPARE(QApplication::overrideCursor(), nullptr);

  // UTF-8 can hold the whole text, so this shows that the failed attempt took nothing from the
  // read stream.
  QTest::mouseClick(form.SpeedButton6, Qt::LeftButton);
  QCOMPARE(ReadBytes(Changed(u"UTF-8_to_UTF-8.txt"_qs)),
           ComponentOutput(Before(u"UTF-8.txt"_qs), u"utf-8"_qs, u"utf-8"_qs,
                           scratch_));
}

void ConverterTest::missingOutputFolder() {
  RecordingFactory factory;
  TForm1 form(factory.Get());
  form.show();
  QVERIFY(Read(form, u"UTF-8.txt"_qs).isEmpty());
  // Removed after reading, so that the failure comes from saving alone.
  QVERIFY(QDir(sandbox_->changed()).removeRecursively());

  SeenBox error;
  QVERIFY(
      ClickAndAnswer(form.SpeedButton2, {steps::AnswerBox(error)}).isEmpty());
  QCOMPARE(error.icon, QMessageBox::Critical);
  QCOMPARE(error.title, QCoreApplication::applicationName());
  QVERIFY2(error.text.contains(u"ChangedFile/UTF-8_to_JIS.txt"),
           qPrintable(error.text));
  // The command reports the missing folder and does not create it.
  QVERIFY(!QFileInfo::exists(sandbox_->changed()));
  QCOMPARE(QApplication::overrideCursor(), nullptr);
  // The write stream and the busy cursor must go on the error path too, not just after a
  // successful save.
  QVERIFY(factory.made.back().expired());

  // The window goes on: with the folder back the same command works.
  QVERIFY(QDir(sandbox_->path()).mkdir(u"ChangedFile"_qs));
  QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
  QVERIFY(QFileInfo::exists(Changed(u"UTF-8_to_JIS.txt"_qs)));
}

void ConverterTest::closingReleasesTheReadStream() {
  RecordingFactory factory;
  TForm1 form(factory.Get());
  form.show();
  QVERIFY(Read(form, u"UNI-LE.txt"_qs).isEmpty());
  // Shown again after hiding: the stream is made once, at the first show.
  form.hide();
  form.show();
  // Hiding and showing again must not replace the stream, or the text read before would be lost.
  QCOMPARE(factory.made.size(), std::size_t{1});

  // A script without steps, alive while the window closes, reports any box that appears.
  ModalScript none({});
  QVERIFY(form.close());
  // The form object still exists here, so it is closing that releases the stream and not the
  // destructor.
  QVERIFY(!form.ADOReadStream);
  QVERIFY(factory.made.front().expired());
  QVERIFY2(none.Succeeded(), qPrintable(none.Report()));
}

void ConverterTest::closingEndsTheProgramWithStatusZero() {
  TForm1 form;
  form.show();
  // Queued before exec, which blocks, and run as soon as the event loop starts. Closing the last
  // window then ends the loop.
  QTimer::singleShot(0, &form, &QWidget::close);
  // If closing does not end the loop, this does after five seconds with a status that fails the
  // comparison, so the test cannot hang.
  QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
  QCOMPARE(QApplication::exec(), 0);
  QVERIFY(!form.ADOReadStream);
}

void ConverterTest::failedStartLeavesCommandsSafe() {
  int attempts = 0;
  // Stands in for a factory that runs out of memory: it leaves the pointer null and returns a
  // failure whose text the window has to show.
  TForm1 form([&attempts](textstream::StreamPtr& stream) {
    ++attempts;
    stream.reset();
    return textstream::Status::Failure(textstream::StatusCode::kOutOfMemory,
                                       "No memory left for a text stream.");
  });
  SeenBox start_error;
  {
    // Must exist before show, which opens the error box and does not return until it is answered.
    // The braces end this script before the next one starts.
    ModalScript script({steps::AnswerBox(start_error)});
    form.show();
    QVERIFY2(script.Succeeded(), qPrintable(script.Report()));
  }
  QCOMPARE(start_error.icon, QMessageBox::Critical);
  QCOMPARE(start_error.text, u"No memory left for a text stream."_qs);
  QVERIFY(!form.ADOReadStream);

  // Every command says so instead of touching the missing stream; Read
  // File does before any dialog appears.
  QList<QAbstractButton*> commands{form.Button1};
  for (QToolButton* button : ConversionButtons(form)) commands << button;
  for (QAbstractButton* command : commands) {
    SeenBox error;
    const QString problems = ClickAndAnswer(command, {steps::AnswerBox(error)});
    QVERIFY2(problems.isEmpty(),
             qPrintable(command->text() + u": "_qs + problems));
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2(error.text.contains(u"no text stream"), qPrintable(error.text));
  }
  QVERIFY(QDir(sandbox_->changed()).isEmpty());
  // Counts the calls over the whole test: the commands report the missing stream and do not try to
  // make one again.
  QCOMPARE(attempts, 1);

  ModalScript none({});
  QVERIFY(form.close());
  QVERIFY2(none.Succeeded(), qPrintable(none.Report()));
}

// What a screen reader says for each control: the caption of each button,
// the dialog's title and, for the panel, the charset it shows.
void ConverterTest::screenReadersGetEachControlsName() {
  TForm1 form;
  form.show();
  auto name_of = [](QObject* control) {
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(control);
    // A control without an accessible interface yields a readable mismatch and not a null pointer
    // access.
    return accessible ? accessible->text(QAccessible::Name) : u"(none)"_qs;
  };
  const QList<std::pair<QAbstractButton*, QString>> buttons{
      {form.Button1, u"Read File"_qs},
      {form.SpeedButton1, u"to EUC"_qs},
      {form.SpeedButton2, u"to JIS"_qs},
      {form.SpeedButton3, u"to Shift-JIS"_qs},
      {form.SpeedButton5, u"to Unicode-Little Endian"_qs},
      {form.SpeedButton6, u"to UTF-8"_qs}};
  for (const auto& [button, name] : buttons) {
    QCOMPARE(name_of(button), name);
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->role(),
             QAccessible::Button);
  }
  // Before a file is read the panel has no charset to announce, so its name is empty and the
  // description tells what it is for.
  QCOMPARE(name_of(form.Panel1), QString());
  QVERIFY(!QAccessible::queryAccessibleInterface(form.Panel1)
               ->text(QAccessible::Description)
               .isEmpty());

  QString dialog_name;
  const ModalScript::Step choose = steps::Choose(u"UNI-LE.txt"_qs);
  // The dialog's name can be asked for only while it is open, so this step records it and then
  // makes the normal choice.
  auto name_then_choose = [&](QWidget* modal, QStringList& problems) {
    dialog_name = name_of(modal);
    return choose(modal, problems);
  };
  const QString problems = ClickAndAnswer(form.Button1, {name_then_choose});
  QVERIFY2(problems.isEmpty(), qPrintable(problems));
  QCOMPARE(dialog_name, u"Open"_qs);
  QCOMPARE(name_of(form.Panel1), u"unicode"_qs);
}

// Ctrl+O for "Read File" and Ctrl+1 ... Ctrl+5 for the conversions in the
// order of the buttons, each told in its button's tooltip; the speed
// buttons run from the keyboard without ever taking the focus.
void ConverterTest::shortcutsRunTheCommandsShownInTheTooltips() {
  TForm1 form;
  form.show();
  // Shortcuts act in the active window, so the test waits for activation before it sends keys.
  QApplication::setActiveWindow(&form);
  QVERIFY(QTest::qWaitForWindowActive(&form));
  struct Command {
    QAbstractButton* button;
    const char* keys;
    const char* output;  // after UTF-8.txt was read
  };
  // The digits follow the position of the buttons, not their names: Ctrl+4 belongs to SpeedButton5
  // and Ctrl+5 to SpeedButton6.
  const Command conversions[] = {
      {form.SpeedButton1, "Ctrl+1", "UTF-8_to_ECU.txt"},
      {form.SpeedButton2, "Ctrl+2", "UTF-8_to_JIS.txt"},
      {form.SpeedButton3, "Ctrl+3", "UTF-8_to_S-JIS.txt"},
      {form.SpeedButton5, "Ctrl+4", "UTF-8_to_UNI-LE.txt"},
      {form.SpeedButton6, "Ctrl+5", "UTF-8_to_UTF-8.txt"}};
  // Derives the expected tooltip from the caption and the shortcut, for example "to EUC (Ctrl+1)".
  // The key name is in the platform's own spelling, so no fixed string is compared.
  auto tooltip_tells = [](QAbstractButton* button, const char* keys) {
    const QKeySequence shortcut(QString::fromLatin1(keys));
    return button->shortcut() == shortcut &&
           button->toolTip() ==
               button->text() + u" ("_qs +
                   shortcut.toString(QKeySequence::NativeText) + u')';
  };
  QVERIFY2(tooltip_tells(form.Button1, "Ctrl+O"),
           qPrintable(form.Button1->toolTip()));
  for (const Command& command : conversions) {
    QVERIFY2(tooltip_tells(command.button, command.keys),
             qPrintable(command.button->toolTip()));
  }
  // Sends the keys to the form and not to a button, so the command can start only through its
  // shortcut.
  auto press = [&form](const char* keys) {
    const QKeyCombination combination =
        QKeySequence(QString::fromLatin1(keys))[0];
    QTest::keyClick(&form, combination.key(), combination.keyboardModifiers());
  };

  // Disabled before a file is read: the keys do nothing either.
  {
    ModalScript none({});
    for (const Command& command : conversions) press(command.keys);
    // That nothing happens cannot be polled for, so this waits a fixed time before looking.
    QTest::qWait(300);  // longer than a shortcut's animated click
    QVERIFY2(none.Succeeded(), qPrintable(none.Report()));
    QVERIFY(QDir(sandbox_->changed()).isEmpty());
  }

  {
    ModalScript read({steps::Choose(u"UTF-8.txt"_qs)});
    press("Ctrl+O");
    // The command may run after the key press has returned, so the test polls until the dialog has
    // been answered.
    QTRY_VERIFY(read.Finished());
    QVERIFY2(read.Succeeded(), qPrintable(read.Report()));
  }
  QCOMPARE(form.Panel1->text(), u"utf-8"_qs);
  // The offscreen platform hands nothing back when the dialog closes; a
  // desktop makes the main window active again.
  QApplication::setActiveWindow(&form);
  QVERIFY(QTest::qWaitForWindowActive(&form));
  for (const Command& command : conversions) {
    press(command.keys);
    const QString output = Changed(QString::fromLatin1(command.output));
    // Waiting for each file before the next key keeps the commands from overlapping and ties a
    // missing file to its shortcut.
    QTRY_VERIFY2(QFileInfo::exists(output), command.keys);
    QVERIFY(QApplication::focusWidget() != command.button);
  }
  // Each shortcut wrote its own file and none ran a second command under another name.
  QCOMPARE(QDir(sandbox_->changed()).entryList(QDir::Files).size(), 5);
}

// The environment is set before the QApplication is made, because Qt reads the platform name while
// constructing it. The temporary folder is declared earlier than the application and therefore
// outlives it.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's file dialog keeps its history in the user's settings: keep the
  // runs apart from the user's own.
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(u"config"_qs).toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
  // Covers messages from before the tests start. QTest then installs its own handler, so
  // initTestCase has to repeat this.
  previous_message_handler =
      qInstallMessageHandler(DropOffscreenSizeHintWarnings);
  converter::KeepLayoutAt96Dpi();
  QApplication application(argc, argv);
  ConverterTest test;
  // The number of failed tests becomes the exit status, so zero means that all passed.
  return QTest::qExec(&test, argc, argv);
}

#include "converter_test.moc"
