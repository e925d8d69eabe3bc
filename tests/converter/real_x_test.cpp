// The window on a real X server, used the way a user works: the pointer and
// the keyboard are driven through the X server (xdotool), the file dialog
// offers its completions as the name is typed, and each conversion gets one
// click. Run through with_xvfb.sh, which gives every test an X server of its
// own; the offscreen tests cover everything else.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <memory>

#include "modal_script.h"
#include "sample_sandbox.h"
#include "startup.h"
#include "tform1.h"
#include "x_input.h"

namespace {

// Generous: a busy machine may take a while to list a folder or map a
// window. Nothing waits this long when all is well.
constexpr int kPatienceMs = 20000;
// How long a click is given to write its file before it counts as lost.
constexpr int kClickWriteMs = 10000;

QString Describe(const QWidget* window) {
  return QString::fromLatin1(window->metaObject()->className()) +
         QStringLiteral(" \"") + window->windowTitle() +
         QStringLiteral("\" at ") +
         QStringLiteral("%1,%2 %3x%4")
             .arg(window->x())
             .arg(window->y())
             .arg(window->width())
             .arg(window->height());
}

// The program's windows on screen besides the main window: after the
// dialog has gone there should be none. A tooltip grabs nothing and may
// come and go with the pointer.
QStringList StrayWindows(const QWidget& form) {
  QStringList found;
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    if (window == &form || !window->isVisible()) continue;
    if (window->windowType() == Qt::ToolTip) continue;
    found << Describe(window);
  }
  return found;
}

QLineEdit* NameBox(QFileDialog& dialog) {
  return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

bool CompletionsShown(QFileDialog& dialog) {
  QLineEdit* name_box = NameBox(dialog);
  return name_box && name_box->completer() &&
         name_box->completer()->popup()->isVisible();
}

QAbstractButton* DialogButton(QFileDialog& dialog,
                              QDialogButtonBox::StandardButton which) {
  auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  return box ? box->button(which) : nullptr;
}

// A step of the dialog that acts once `ready` says so; `act` returns what
// went wrong, if anything.
ModalScript::Step When(std::function<bool(QFileDialog&)> ready,
                       std::function<QString(QFileDialog&)> act) {
  return [ready, act](QWidget* modal, QStringList& problems) {
    QFileDialog* dialog = steps::AsFileDialog(modal, problems);
    if (!dialog || !ready(*dialog)) return false;
    const QString error = act(*dialog);
    if (!error.isEmpty()) problems << error;
    return error.isEmpty();
  };
}

bool Always(QFileDialog&) { return true; }

// The dialog is on screen and has the keyboard, its name box the focus.
// With no window manager Qt gives a new dialog the focus itself; should it
// not have arrived after a while, the step hands it over as a window
// manager would.
ModalScript::Step ReadyForInput() {
  auto asked_at = std::make_shared<QElapsedTimer>();
  return When(
      [asked_at](QFileDialog& dialog) {
        QWindow* window = dialog.windowHandle();
        if (!window || !window->isExposed()) return false;
        QLineEdit* name_box = NameBox(dialog);
        if (QApplication::activeWindow() == &dialog && name_box &&
            name_box->hasFocus()) {
          return true;
        }
        if (!asked_at->isValid()) asked_at->start();
        if (asked_at->hasExpired(2000)) {
          x_input::Focus(window);
          asked_at->restart();
        }
        return false;
      },
      [](QFileDialog&) { return QString(); });
}

ModalScript::Step TypeText(const QString& text) {
  return When(Always, [text](QFileDialog&) { return x_input::Type(text); });
}

// The completion list is on screen, as a user typing the name sees it.
ModalScript::Step WaitForCompletions() {
  return When(CompletionsShown, [](QFileDialog&) { return QString(); });
}

ModalScript::Step WaitForNoCompletions() {
  return When([](QFileDialog& dialog) { return !CompletionsShown(dialog); },
              [](QFileDialog&) { return QString(); });
}

ModalScript::Step PressKey(const QString& key) {
  return When(Always, [key](QFileDialog&) { return x_input::Key(key); });
}

ModalScript::Step ClickButton(QDialogButtonBox::StandardButton which) {
  return When(Always, [which](QFileDialog& dialog) {
    QAbstractButton* button = DialogButton(dialog, which);
    return button ? x_input::ClickOn(button)
                  : QStringLiteral("the file dialog lacks a button");
  });
}

ModalScript::Step RequestClose() {
  return When(Always, [](QFileDialog& dialog) {
    return x_input::RequestClose(dialog.windowHandle());
  });
}

// The view the dialog shows its folder in, and where `name` is in it once
// the folder has been listed.
QAbstractItemView* VisibleFileView(QFileDialog& dialog) {
  for (auto* view : dialog.findChildren<QAbstractItemView*>()) {
    const QString name = view->objectName();
    if ((name == u"listView" || name == u"treeView") && view->isVisible())
      return view;
  }
  return nullptr;
}

QRect PlaceOf(QAbstractItemView& view, const QString& name) {
  const QAbstractItemModel* model = view.model();
  if (!model) return {};
  const QModelIndex root = view.rootIndex();
  for (int row = 0; row < model->rowCount(root); ++row) {
    const QModelIndex index = model->index(row, 0, root);
    if (index.data().toString() == name) {
      const QRect place = view.visualRect(index);
      return view.viewport()->rect().contains(place) ? place : QRect();
    }
  }
  return {};
}

ModalScript::Step DoubleClickFile(const QString& name) {
  return When(
      [name](QFileDialog& dialog) {
        QAbstractItemView* view = VisibleFileView(dialog);
        return view && !PlaceOf(*view, name).isEmpty();
      },
      [name](QFileDialog& dialog) {
        QAbstractItemView* view = VisibleFileView(dialog);
        return x_input::DoubleClickAt(view->viewport(),
                                      PlaceOf(*view, name).center());
      });
}

// Clicks `button` through the X server the moment the dialog it watches is
// hidden, as the quickest user does: the click reaches the server before
// anything else the program does after closing the dialog (tearing it down,
// loading the file).
class ClickWhenHidden : public QObject {
 public:
  explicit ClickWhenHidden(const QWidget* button) : button_(button) {}
  const QString& error() const { return error_; }
  bool clicked() const { return clicked_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow() && !clicked_) {
      clicked_ = true;
      error_ = x_input::ClickOn(button_);
    }
    return false;
  }

 private:
  const QWidget* button_;
  QString error_;
  bool clicked_ = false;
};

ModalScript::Step WatchHiding(ClickWhenHidden& clicker) {
  return When(Always, [&clicker](QFileDialog& dialog) {
    dialog.installEventFilter(&clicker);
    return QString();
  });
}

// The way a user leaves the dialog, after typing into its name box.
enum class WayOut {
  kReturnWithListClosed,
  kOpenButton,
  kEscape,
  kCancelButton,
  kCloseBox,
};

std::vector<ModalScript::Step> TypeThenLeave(const QString& typed, WayOut way) {
  std::vector<ModalScript::Step> script{ReadyForInput(), TypeText(typed),
                                        WaitForCompletions()};
  auto then = [&script](std::initializer_list<ModalScript::Step> more) {
    script.insert(script.end(), more);
  };
  switch (way) {
    case WayOut::kReturnWithListClosed:
      then({PressKey(QStringLiteral("Escape")), WaitForNoCompletions(),
            PressKey(QStringLiteral("Return"))});
      break;
    // A click beside an open completion list only closes the list, so the
    // user clicks the button a second time.
    case WayOut::kOpenButton:
      then({ClickButton(QDialogButtonBox::Open), WaitForNoCompletions(),
            ClickButton(QDialogButtonBox::Open)});
      break;
    case WayOut::kCancelButton:
      then({ClickButton(QDialogButtonBox::Cancel), WaitForNoCompletions(),
            ClickButton(QDialogButtonBox::Cancel)});
      break;
    // The first Escape closes the list, the second the dialog.
    case WayOut::kEscape:
      then({PressKey(QStringLiteral("Escape")), WaitForNoCompletions(),
            PressKey(QStringLiteral("Escape"))});
      break;
    // With the list still open.
    case WayOut::kCloseBox:
      then({RequestClose()});
      break;
  }
  return script;
}

// What `xdotool getwindowgeometry --shell` says about a window.
QSize SizeOf(const QString& window, QString& error) {
  QString shell;
  error = x_input::Xdotool(
      {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window},
      &shell);
  int width = 0;
  int height = 0;
  for (const QString& line : shell.split(u'\n')) {
    if (line.startsWith(u"WIDTH=")) width = line.mid(6).toInt();
    if (line.startsWith(u"HEIGHT=")) height = line.mid(7).toInt();
  }
  return {width, height};
}

}  // namespace

class RealXWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void typedPathThenOneClickConverts_data();
  void typedPathThenOneClickConverts();
  void fileDoubleClickedThenOneClickConverts();
  void clickAsTheDialogGoesConverts_data();
  void clickAsTheDialogGoesConverts();
  void everyWayOutOfTheDialogLeavesNoPopup_data();
  void everyWayOutOfTheDialogLeavesNoPopup();
  void scaleChosenByTheUser_data();
  void scaleChosenByTheUser();
  void startedAwayWithNoPlaceRefusesInTheBox();

 private:
  // Clicks "Read File" and runs `script` in the dialog; empty when all of
  // it ran and the command has ended.
  QString ReadFile(TForm1& form, std::vector<ModalScript::Step> script);
  // One click on `button`; empty when it wrote `output` and nothing else
  // was on screen before it.
  QString OneClickWrites(TForm1& form, QToolButton* button,
                         const QString& output);

  std::unique_ptr<SampleSandbox> sandbox_;
};

void RealXWindowTest::initTestCase() {
  QCOMPARE(QGuiApplication::platformName(), u"xcb"_qs);
  const QString xdotool = x_input::Xdotool({QStringLiteral("version")});
  QVERIFY2(xdotool.isEmpty(), qPrintable(xdotool));
}

void RealXWindowTest::init() {
  sandbox_ = std::make_unique<SampleSandbox>();
  QVERIFY(sandbox_->ok());
}

void RealXWindowTest::cleanup() { sandbox_.reset(); }

QString RealXWindowTest::ReadFile(TForm1& form,
                                  std::vector<ModalScript::Step> script) {
  ModalScript dialog(std::move(script), kPatienceMs);
  const QString clicked = x_input::ClickOn(form.Button1);
  if (!clicked.isEmpty()) return clicked;
  // The click, the dialog and the load all run inside this wait.
  const bool ended = QTest::qWaitFor(
      [&] { return dialog.Finished() && !QApplication::activeModalWidget(); },
      3 * kPatienceMs);
  if (!dialog.Succeeded()) return dialog.Report();
  if (!ended) return QStringLiteral("the dialog did not go away");
  return {};
}

QString RealXWindowTest::OneClickWrites(TForm1& form, QToolButton* button,
                                        const QString& output) {
  const QStringList strays = StrayWindows(form);
  const QString clicked = x_input::ClickOn(button);
  if (!clicked.isEmpty()) return clicked;
  const QString path = sandbox_->Changed(output);
  const bool written = QTest::qWaitFor(
      [&] { return QFileInfo(path).size() > 0; }, kClickWriteMs);
  QStringList problems;
  if (!strays.isEmpty()) {
    problems << QStringLiteral("on screen after the dialog: ") +
                    strays.join(QStringLiteral(", "));
  }
  if (!written) {
    problems << QStringLiteral("one click on \"") + button->text() +
                    QStringLiteral("\" wrote no ") + output;
  }
  return problems.join(QStringLiteral("; "));
}

void RealXWindowTest::typedPathThenOneClickConverts_data() {
  QTest::addColumn<QString>("sample");
  for (const QString& sample : kSampleNames)
    QTest::newRow(qPrintable(sample)) << sample;
}

// The full path typed into the name box, Return while the completion list
// is open, then one click: for each sample and each conversion button.
void RealXWindowTest::typedPathThenOneClickConverts() {
  QFETCH(QString, sample);
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QList<std::pair<QToolButton*, QString>> conversions{
      {form.SpeedButton1, u"_to_ECU.txt"_qs},
      {form.SpeedButton2, u"_to_JIS.txt"_qs},
      {form.SpeedButton3, u"_to_S-JIS.txt"_qs},
      {form.SpeedButton5, u"_to_UNI-LE.txt"_qs},
      {form.SpeedButton6, u"_to_UTF-8.txt"_qs}};
  for (const auto& [button, suffix] : conversions) {
    const QString read = ReadFile(
        form, {ReadyForInput(), TypeText(sandbox_->Before(sample)),
               WaitForCompletions(), PressKey(QStringLiteral("Return"))});
    QVERIFY2(read.isEmpty(), qPrintable(read));
    QCOMPARE(form.ReadFileName, sandbox_->Before(sample));

    const QString output = sample.chopped(4) + suffix;
    const QString problems = OneClickWrites(form, button, output);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
  }
  QCOMPARE(QDir(sandbox_->changed()).entryList(QDir::Files).size(), 5);
}

// Picked by double click in a fresh window, and again after a name was
// typed into the dialog (Return with its completion list open): the next
// "Read File" opens the dialog at the first click, and the file picked
// there converts at the first click.
void RealXWindowTest::fileDoubleClickedThenOneClickConverts() {
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QString read =
      ReadFile(form, {ReadyForInput(), DoubleClickFile(u"UTF-8.txt"_qs)});
  QVERIFY2(read.isEmpty(), qPrintable(read));
  QCOMPARE(form.ReadFileName, sandbox_->Before(u"UTF-8.txt"_qs));
  QString problems =
      OneClickWrites(form, form.SpeedButton3, u"UTF-8_to_S-JIS.txt"_qs);
  QVERIFY2(problems.isEmpty(), qPrintable(problems));

  read = ReadFile(form,
                  {ReadyForInput(), TypeText(sandbox_->Before(u"EUC.txt"_qs)),
                   WaitForCompletions(), PressKey(QStringLiteral("Return"))});
  QVERIFY2(read.isEmpty(), qPrintable(read));
  read = ReadFile(form, {ReadyForInput(), DoubleClickFile(u"JIS.txt"_qs)});
  QVERIFY2(read.isEmpty(), qPrintable(u"after a typed name: "_qs + read));
  QCOMPARE(form.ReadFileName, sandbox_->Before(u"JIS.txt"_qs));
  problems = OneClickWrites(form, form.SpeedButton3, u"JIS_to_S-JIS.txt"_qs);
  QVERIFY2(problems.isEmpty(), qPrintable(problems));
}

void RealXWindowTest::clickAsTheDialogGoesConverts_data() {
  QTest::addColumn<bool>("list_open");  // at the Return that accepts
  QTest::newRow("Return with the completion list open") << true;
  QTest::newRow("Return with the completion list closed") << false;
}

// A user who picks a file and clicks "to Shift-JIS" at once, before the
// program has even finished closing the dialog: that one click converts.
void RealXWindowTest::clickAsTheDialogGoesConverts() {
  QFETCH(bool, list_open);
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  ClickWhenHidden clicker(form.SpeedButton3);
  std::vector<ModalScript::Step> script{
      ReadyForInput(), TypeText(sandbox_->Before(u"UTF-8.txt"_qs)),
      WaitForCompletions()};
  if (!list_open) {
    script.insert(script.end(),
                  {PressKey(QStringLiteral("Escape")), WaitForNoCompletions()});
  }
  script.insert(script.end(),
                {WatchHiding(clicker), PressKey(QStringLiteral("Return"))});
  const QString read = ReadFile(form, std::move(script));
  QVERIFY2(read.isEmpty(), qPrintable(read));
  QVERIFY(clicker.clicked());
  QVERIFY2(clicker.error().isEmpty(), qPrintable(clicker.error()));
  const QString output = sandbox_->Changed(u"UTF-8_to_S-JIS.txt"_qs);
  QVERIFY2(QTest::qWaitFor([&] { return QFileInfo(output).size() > 0; },
                           kClickWriteMs),
           "the click as the dialog went wrote nothing");
}

void RealXWindowTest::everyWayOutOfTheDialogLeavesNoPopup_data() {
  QTest::addColumn<WayOut>("way");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("output");  // of "to UTF-8" afterwards
  // UTF-8.txt chosen; or EUC.txt, read before, still loaded.
  QTest::newRow("Return, list closed")
      << WayOut::kReturnWithListClosed << u"UTF-8.txt"_qs
      << u"UTF-8_to_UTF-8.txt"_qs;
  QTest::newRow("Open button")
      << WayOut::kOpenButton << u"UTF-8.txt"_qs << u"UTF-8_to_UTF-8.txt"_qs;
  QTest::newRow("Escape") << WayOut::kEscape << u"UT"_qs
                          << u"EUC_to_UTF-8.txt"_qs;
  QTest::newRow("Cancel button")
      << WayOut::kCancelButton << u"UT"_qs << u"EUC_to_UTF-8.txt"_qs;
  QTest::newRow("close box")
      << WayOut::kCloseBox << u"UT"_qs << u"EUC_to_UTF-8.txt"_qs;
}

void RealXWindowTest::everyWayOutOfTheDialogLeavesNoPopup() {
  QFETCH(WayOut, way);
  QFETCH(QString, typed);
  QFETCH(QString, output);
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // Read without typing, so no completion list is ever shown for it.
  const QString earlier =
      ReadFile(form, {ReadyForInput(), DoubleClickFile(u"EUC.txt"_qs)});
  QVERIFY2(earlier.isEmpty(), qPrintable(earlier));

  const QString read = ReadFile(form, TypeThenLeave(typed, way));
  QVERIFY2(read.isEmpty(), qPrintable(read));
  const QString problems = OneClickWrites(form, form.SpeedButton6, output);
  QVERIFY2(problems.isEmpty(), qPrintable(problems));
}

void RealXWindowTest::scaleChosenByTheUser_data() {
  QTest::addColumn<QString>("variable");  // empty: none
  QTest::addColumn<QString>("value");
  QTest::addColumn<double>("scale");
  QTest::newRow("none") << QString() << QString() << 1.0;
  QTest::newRow("QT_SCALE_FACTOR=2") << u"QT_SCALE_FACTOR"_qs << u"2"_qs << 2.0;
  QTest::newRow("QT_SCREEN_SCALE_FACTORS=1.5")
      << u"QT_SCREEN_SCALE_FACTORS"_qs << u"1.5"_qs << 1.5;
}

// The program itself, as started by the user: the 96-ppi layout drawn
// larger as a whole, so "Read File" is where its scaled place is.
void RealXWindowTest::scaleChosenByTheUser() {
  QFETCH(QString, variable);
  QFETCH(QString, value);
  QFETCH(double, scale);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(u"QT_SCALE_FACTOR"_qs);
  environment.remove(u"QT_SCREEN_SCALE_FACTORS"_qs);
  if (!variable.isEmpty()) environment.insert(variable, value);
  QProcess program;
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(QDir::currentPath());
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QStringLiteral(CONVERTER_PROGRAM), {});
  QVERIFY2(program.waitForStarted(kPatienceMs),
           qPrintable(program.errorString()));
  const auto stop = qScopeGuard([&program] {
    program.kill();
    program.waitForFinished();
  });
  QString window;
  QString error =
      x_input::WaitForWindowOf(program.processId(), u"Form1"_qs, window);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  const QSize size = SizeOf(window, error);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  QCOMPARE(size, (QSizeF(234, 222) * scale).toSize());

  const QPointF read_file = QRectF(75, 9, 75, 25).center() * scale;
  error = x_input::ClickInWindow(window, read_file.toPoint());
  QVERIFY2(error.isEmpty(), qPrintable(error));
  QString dialog;
  error = x_input::WaitForWindowOf(program.processId(), u"Open"_qs, dialog);
  QVERIFY2(error.isEmpty(), qPrintable(u"no dialog: "_qs + error));
}

// Started away from its folders, as from the menu, with no place of the
// user's to work in (the data home is a file): the reason is in the error
// box, where a menu start shows it, no window comes, and once the box is
// answered the program ends with 1, having written nothing beside the
// home folder.
void RealXWindowTest::startedAwayWithNoPlaceRefusesInTheBox() {
  const QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString home = dir.filePath(u"home"_qs);
  QVERIFY(QDir().mkdir(home));
  QFile data_home(dir.filePath(u"data"_qs));
  QVERIFY(data_home.open(QIODevice::WriteOnly));
  data_home.close();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(u"HOME"_qs, home);
  environment.insert(u"XDG_DATA_HOME"_qs, data_home.fileName());
  QProcess program;
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(home);
  program.start(QStringLiteral(CONVERTER_PROGRAM), {});
  QVERIFY2(program.waitForStarted(kPatienceMs),
           qPrintable(program.errorString()));
  const auto stop = qScopeGuard([&program] {
    program.kill();
    program.waitForFinished();
  });
  QString box;
  const QString title = QFileInfo(QStringLiteral(CONVERTER_PROGRAM)).fileName();
  QString error = x_input::WaitForWindowOf(program.processId(), title, box);
  QVERIFY2(error.isEmpty(), qPrintable(u"no error box: "_qs + error));
  QVERIFY(x_input::WindowsOf(program.processId(), u"Form1"_qs).isEmpty());
  error = x_input::Xdotool({u"windowfocus"_qs, u"--sync"_qs, box});
  QVERIFY2(error.isEmpty(), qPrintable(error));
  error = x_input::Key(u"Return"_qs);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  QVERIFY(program.waitForFinished(kPatienceMs));
  QCOMPARE(program.exitCode(), 1);
  QVERIFY(QString::fromUtf8(program.readAllStandardError())
              .contains(data_home.fileName() +
                        u": Not a directory; the window does not start"_qs));
  QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
           (QStringList{u"data"_qs, u"home"_qs}));
  QVERIFY(QDir(home).isEmpty());
}

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    listing |= std::strcmp(argv[i], "-functions") == 0;
  if (!listing && qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr,
                 "%s needs an X server: run it through with_xvfb.sh, or "
                 "with DISPLAY set and QT_QPA_PLATFORM=xcb\n",
                 argv[0]);
    return 1;
  }
  // The pointer is moved to where the widgets say they are, pixel for pixel.
  qunsetenv("QT_SCALE_FACTOR");
  qunsetenv("QT_SCREEN_SCALE_FACTORS");
  converter::KeepLayoutAt96Dpi();
  QApplication application(argc, argv);
  RealXWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "real_x_test.moc"
