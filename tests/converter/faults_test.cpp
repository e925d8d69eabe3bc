// Faults a user can meet in the window, driven through its buttons and
// dialog on Qt's offscreen platform: the output path taken by a folder, the
// disk filling up part-way through a save, an output file that may not be
// written, an input that is a folder, is empty or vanishes after it was
// chosen, and an input of several gigabytes. Each time the user gets the
// error box (or, for an empty file, simply an empty conversion), the earlier
// output stays as it was, no temporary file is left, and the window goes on
// working. The message each fault shows is logged, for the record.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "modal_script.h"
#include "sample_sandbox.h"
#include "startup.h"
#include "tform1.h"

namespace {

using textstream::Check;

const QByteArray kEarlier = "the earlier output, which must survive\n";

// Clicks `button`, which must fail with an error box; returns its text.
QString ClickExpectingError(QAbstractButton* button) {
  SeenBox error;
  const QString problems = ClickAndAnswer(button, {steps::AnswerBox(error)});
  if (!problems.isEmpty()) return u"(no error box: "_qs + problems + u')';
  if (error.icon != QMessageBox::Critical) return u"(not an error box)"_qs;
  return error.text;
}

bool AllEnabled(TForm1& form, bool enabled) {
  for (QToolButton* button :
       {form.SpeedButton1, form.SpeedButton2, form.SpeedButton3,
        form.SpeedButton5, form.SpeedButton6}) {
    if (button->isEnabled() != enabled) return false;
  }
  return true;
}

// The immutable attribute (chattr +i): a file even root may not replace.
class ImmutableFile {
 public:
  explicit ImmutableFile(const QString& path)
      : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) == 0) {
      int set = flags_ | FS_IMMUTABLE_FL;
      made_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &set) == 0;
    }
    if (!made_) reason_ = QString::fromLocal8Bit(std::strerror(errno));
  }
  ~ImmutableFile() { Lift(); }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;

  void Lift() {
    if (made_) ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    made_ = false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool made() const { return made_; }
  const QString& reason() const { return reason_; }

 private:
  int fd_;
  int flags_ = 0;
  bool made_ = false;
  QString reason_;
};

// Lowers the file-size limit (ulimit -f) for as long as it lives. Only the
// soft limit moves, so raising it back needs no privilege.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    if (set_) ::setrlimit(RLIMIT_FSIZE, &saved_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  bool set_ = false;
};

constexpr qint64 kGiB = qint64{1} << 30;
constexpr qint64 kHugeSize = qint64{9} << 29;  // 4.5 GiB
struct Mark {
  qint64 offset;
  QByteArray text;
};
const Mark kMarks[] = {
    {0, "start of a huge file\n"},
    {(qint64{1} << 32) - 8, "across the 4 GiB line\n"},
    {kHugeSize - 12, "end of file\n"},
};

qint64 FreeDiskBytes(const QString& folder) {
  struct statvfs info {};
  if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0) return 0;
  return static_cast<qint64>(info.f_bavail) *
         static_cast<qint64>(info.f_frsize);
}

qint64 AvailableMemoryBytes() {
  QFile meminfo(u"/proc/meminfo"_qs);
  if (!meminfo.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : meminfo.readAll().split('\n')) {
    if (line.startsWith("MemAvailable:")) {
      return line.mid(13).trimmed().split(' ').value(0).toLongLong() << 10;
    }
  }
  return 0;
}

}  // namespace

class ConverterFaultTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void oneFullUse();
  void outputPathTakenByAFolder();
  void diskFullPartWay();
  void outputFileThatMayNotBeWritten();
  void inputThatIsAFolder();
  void emptyInput();
  void inputVanishesAfterTheDialog();
  void fifosWithNoProgramAtTheOtherEnd();
  void fifoThatTricklesIsCutOffAtTheWindowsWait();
  void hugeInput();

 private:
  QString Before(const QString& name) const { return sandbox_->Before(name); }
  QString Changed(const QString& name) const { return sandbox_->Changed(name); }
  QStringList ChangedEntries() const {
    return QDir(sandbox_->changed())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                   QDir::NoDotAndDotDot);
  }
  QString Read(TForm1& form, const QString& name) {
    return ClickAndAnswer(form.Button1, {steps::Choose(name)});
  }

  std::unique_ptr<SampleSandbox> sandbox_;
};

// Each test works in <tmp>/work, so ../BeforeFile and ../ChangedFile are
// folders of its own, holding fresh copies of the samples.
void ConverterFaultTest::init() {
  sandbox_ = std::make_unique<SampleSandbox>();
  QVERIFY(sandbox_->ok());
}

void ConverterFaultTest::cleanup() {
  sandbox_.reset();
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// The road of one typical use, faults aside: the baseline that
// scripts/valgrind-window.sh checks for leaks and bad reads along with the
// faults below. Every sample read, every command run, the window closed.
void ConverterFaultTest::oneFullUse() {
  {
    TForm1 form;
    form.show();
    const std::vector<std::pair<QToolButton*, QString>> commands = {
        {form.SpeedButton1, u"_to_ECU.txt"_qs},
        {form.SpeedButton2, u"_to_JIS.txt"_qs},
        {form.SpeedButton3, u"_to_S-JIS.txt"_qs},
        {form.SpeedButton5, u"_to_UNI-LE.txt"_qs},
        {form.SpeedButton6, u"_to_UTF-8.txt"_qs}};
    for (const QString& sample : kSampleNames) {
      QVERIFY(Read(form, sample).isEmpty());
      for (const auto& [button, suffix] : commands) {
        QTest::mouseClick(button, Qt::LeftButton);
        const QString base = sample.chopped(4);
        QVERIFY2(QFileInfo(Changed(base + suffix)).size() > 0,
                 qPrintable(base + suffix));
      }
    }
    QVERIFY(form.close());
    QVERIFY(!form.ADOReadStream);
  }
  QCOMPARE(ChangedEntries().size(), kSampleNames.size() * 5);
}

void ConverterFaultTest::outputPathTakenByAFolder() {
  TForm1 form;
  form.show();
  QVERIFY(Read(form, u"UTF-8.txt"_qs).isEmpty());
  const QString taken = Changed(u"UTF-8_to_S-JIS.txt"_qs);
  QVERIFY(QDir(sandbox_->changed()).mkdir(u"UTF-8_to_S-JIS.txt"_qs));
  QVERIFY(WriteBytes(taken + u"/inside.txt"_qs, kEarlier));

  const QString message = ClickExpectingError(form.SpeedButton3);
  qInfo("output path taken by a folder: %s", qPrintable(message));
  QVERIFY2(message.contains(taken) && message.contains(u"Is a directory"),
           qPrintable(message));
  QCOMPARE(ChangedEntries(), QStringList{u"UTF-8_to_S-JIS.txt"_qs});
  QCOMPARE(ReadBytes(taken + u"/inside.txt"_qs), kEarlier);

  QVERIFY(QDir(taken).removeRecursively());
  QTest::mouseClick(form.SpeedButton3, Qt::LeftButton);
  QVERIFY(QFileInfo(taken).isFile());
}

void ConverterFaultTest::diskFullPartWay() {
  TForm1 form;
  form.show();
  QVERIFY(Read(form, u"UTF-8.txt"_qs).isEmpty());
  const QString target = Changed(u"UTF-8_to_UTF-8.txt"_qs);
  QVERIFY(WriteBytes(target, kEarlier));
  // The sample's text is several hundred bytes: the save gets part of it
  // out before the limit stops it.
  QVERIFY(ReadBytes(Before(u"UTF-8.txt"_qs)).size() > 200);

  QString message;
  {
    const FileSizeLimit limit(100);
    QVERIFY(limit.set());
    message = ClickExpectingError(form.SpeedButton6);
  }
  qInfo("disk full part-way: %s", qPrintable(message));
  QVERIFY2(message.contains(target) && message.contains(u"File too large"),
           qPrintable(message));
  QCOMPARE(ReadBytes(target), kEarlier);
  QCOMPARE(ChangedEntries(), QStringList{u"UTF-8_to_UTF-8.txt"_qs});

  QTest::mouseClick(form.SpeedButton6, Qt::LeftButton);
  QCOMPARE(ReadBytes(target), ReadBytes(Before(u"UTF-8.txt"_qs)));
}

void ConverterFaultTest::outputFileThatMayNotBeWritten() {
  TForm1 form;
  form.show();
  QVERIFY(Read(form, u"S-JIS.txt"_qs).isEmpty());
  const QString target = Changed(u"S-JIS_to_ECU.txt"_qs);
  QVERIFY(WriteBytes(target, kEarlier));

  // Root may write a read-only file; the immutable attribute stops it too.
  std::unique_ptr<ImmutableFile> immutable;
  QString reason;
  if (::geteuid() == 0) {
    immutable = std::make_unique<ImmutableFile>(target);
    if (!immutable->made()) {
      QSKIP(
          qPrintable(u"running as root, which writes read-only files, and "
                     "cannot set the immutable attribute: "_qs +
                     immutable->reason()));
    }
    reason = u"Operation not permitted"_qs;
  } else {
    QVERIFY(QFile::setPermissions(
        target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    reason = u"Permission denied"_qs;
  }

  const QString message = ClickExpectingError(form.SpeedButton1);
  qInfo("output file that may not be written: %s", qPrintable(message));
  QVERIFY2(message.contains(target) && message.contains(reason),
           qPrintable(message));
  QCOMPARE(ReadBytes(target), kEarlier);
  QCOMPARE(ChangedEntries(), QStringList{u"S-JIS_to_ECU.txt"_qs});

  if (immutable) immutable->Lift();
  QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
  QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
  QVERIFY(ReadBytes(target) != kEarlier);
}

// The dialog does not hand a folder back: choosing one opens it, as a
// file dialog does, and the user goes on from there.
void ConverterFaultTest::inputThatIsAFolder() {
  TForm1 form;
  form.show();
  QVERIFY(Read(form, u"EUC.txt"_qs).isEmpty());
  const std::u16string text = TextOf(*form.ADOReadStream);
  QVERIFY(QFile::remove(Before(u"UTF-8.txt"_qs)));
  QVERIFY(QDir(sandbox_->before()).mkdir(u"UTF-8.txt"_qs));

  QString opened;
  auto choose_folder = [&](QWidget* modal, QStringList& problems) {
    QFileDialog* dialog = steps::AsFileDialog(modal, problems);
    if (!dialog) return false;
    auto* edit = dialog->findChild<QLineEdit*>(u"fileNameEdit"_qs);
    if (!edit) {
      problems << u"the file dialog has no name box"_qs;
      return false;
    }
    // As steps::Choose does: clear the list's selection first, so a late
    // listing cannot bring back the file read before.
    dialog->selectFile(u"UTF-8.txt"_qs);
    edit->setText(u"UTF-8.txt"_qs);
    QTest::keyClick(edit, Qt::Key_Return);
    opened = dialog->directory().absolutePath();
    return true;
  };
  const QString problems =
      ClickAndAnswer(form.Button1, {choose_folder, steps::Cancel()});
  QVERIFY2(problems.isEmpty(), qPrintable(problems));
  QCOMPARE(opened, Before(u"UTF-8.txt"_qs));
  QCOMPARE(form.Panel1->text(), u"euc-jp"_qs);
  QVERIFY(TextOf(*form.ADOReadStream) == text);

  QTest::mouseClick(form.SpeedButton6, Qt::LeftButton);
  QVERIFY(QFileInfo(Changed(u"EUC_to_UTF-8.txt"_qs)).isFile());
}

void ConverterFaultTest::emptyInput() {
  QVERIFY(WriteBytes(Before(u"JIS.txt"_qs), {}));
  TForm1 form;
  form.show();
  QVERIFY(Read(form, u"JIS.txt"_qs).isEmpty());
  QCOMPARE(form.Panel1->text(), u"iso-2022-jp"_qs);
  QVERIFY(AllEnabled(form, true));
  QVERIFY(TextOf(*form.ADOReadStream).empty());

  QTest::mouseClick(form.SpeedButton6, Qt::LeftButton);
  QTest::mouseClick(form.SpeedButton3, Qt::LeftButton);
  QCOMPARE(ReadBytes(Changed(u"JIS_to_UTF-8.txt"_qs)),
           QByteArray("\xEF\xBB\xBF"));
  QVERIFY(QFileInfo(Changed(u"JIS_to_S-JIS.txt"_qs)).isFile());
  QCOMPARE(QFileInfo(Changed(u"JIS_to_S-JIS.txt"_qs)).size(), 0);
}

void ConverterFaultTest::inputVanishesAfterTheDialog() {
  TForm1 form;
  form.show();
  QVERIFY(Read(form, u"EUC.txt"_qs).isEmpty());
  const std::u16string text = TextOf(*form.ADOReadStream);
  const QString vanishing = Before(u"UNI-LE.txt"_qs);
  // Gone the moment the dialog hands the name over, before the load.
  const ModalScript::Step choose = steps::Choose(u"UNI-LE.txt"_qs);
  auto remove_then_choose = [&choose](QWidget* modal, QStringList& problems) {
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      QObject::connect(dialog, &QFileDialog::fileSelected,
                       [](const QString& chosen) { QFile::remove(chosen); });
    }
    return choose(modal, problems);
  };

  SeenBox error;
  const QString problems = ClickAndAnswer(
      form.Button1, {remove_then_choose, steps::AnswerBox(error)});
  QVERIFY2(problems.isEmpty(), qPrintable(problems));
  qInfo("input vanishes after the dialog: %s", qPrintable(error.text));
  QCOMPARE(error.icon, QMessageBox::Critical);
  QVERIFY2(error.text.contains(vanishing) &&
               error.text.contains(u"No such file or directory"),
           qPrintable(error.text));
  QVERIFY(!QFileInfo::exists(vanishing));
  QVERIFY(TextOf(*form.ADOReadStream) == text);
  QVERIFY(AllEnabled(form, true));

  // The text still loaded is the first file's; so is the output's name.
  QTest::mouseClick(form.SpeedButton6, Qt::LeftButton);
  QCOMPARE(ChangedEntries(), QStringList{u"EUC_to_UTF-8.txt"_qs});
}

// A FIFO no program writes to, chosen as a sample, and one no program reads
// from, in the place of an output: each is an error box once the window's
// wait is up, and the window goes on working.
void ConverterFaultTest::fifosWithNoProgramAtTheOtherEnd() {
  TForm1 form;
  form.show();
  QVERIFY(Read(form, u"EUC.txt"_qs).isEmpty());
  const std::u16string text = TextOf(*form.ADOReadStream);
  const QString input = Before(u"S-JIS.txt"_qs);
  QVERIFY(QFile::remove(input));
  QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);

  SeenBox error;
  const QString problems = ClickAndAnswer(
      form.Button1, {steps::Choose(u"S-JIS.txt"_qs), steps::AnswerBox(error)});
  QVERIFY2(problems.isEmpty(), qPrintable(problems));
  qInfo("FIFO with no writer: %s", qPrintable(error.text));
  QCOMPARE(error.icon, QMessageBox::Critical);
  QVERIFY2(error.text.contains(input) && error.text.contains(u"nothing came"),
           qPrintable(error.text));
  QVERIFY(TextOf(*form.ADOReadStream) == text);

  const QString output = Changed(u"EUC_to_UTF-8.txt"_qs);
  QCOMPARE(::mkfifo(QFile::encodeName(output).constData(), 0600), 0);
  const QString saved = ClickExpectingError(form.SpeedButton6);
  qInfo("FIFO with no reader: %s", qPrintable(saved));
  QVERIFY2(saved.contains(output) && saved.contains(u"nothing took"),
           qPrintable(saved));
  struct stat info {};
  QCOMPARE(::stat(QFile::encodeName(output).constData(), &info), 0);
  QVERIFY(S_ISFIFO(info.st_mode));
  QCOMPARE(ChangedEntries(), QStringList{u"EUC_to_UTF-8.txt"_qs});

  QTest::mouseClick(form.SpeedButton3, Qt::LeftButton);
  QVERIFY(QFileInfo(Changed(u"EUC_to_S-JIS.txt"_qs)).isFile());
}

// Sends a byte into a FIFO every 1.5 seconds, once something reads it,
// until told to stop or the reader goes away.
class TricklingWriter {
 public:
  explicit TricklingWriter(const QString& fifo)
      : thread_([this, path = QFile::encodeName(fifo)] { Run(path); }) {}
  ~TricklingWriter() {
    stop_ = true;
    thread_.join();
  }
  TricklingWriter(const TricklingWriter&) = delete;
  TricklingWriter& operator=(const TricklingWriter&) = delete;

 private:
  void Run(const QByteArray& path) {
    // A reader that left ends the writer with EPIPE, not the test with
    // SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    int fd = -1;
    while (!stop_ && fd < 0) {
      fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int sent = 0; fd >= 0 && !stop_ && sent < 20; ++sent) {
      if (::write(fd, "a", 1) != 1) break;
      for (int tick = 0; tick < 150 && !stop_; ++tick)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd >= 0) ::close(fd);
  }

  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// Each byte comes well within the window's wait of 2 seconds, but the wait
// bounds the whole load: the window shows an error once it is up instead of
// freezing for as long as the trickle lasts.
void ConverterFaultTest::fifoThatTricklesIsCutOffAtTheWindowsWait() {
  TForm1 form;
  form.show();
  QVERIFY(Read(form, u"EUC.txt"_qs).isEmpty());
  const std::u16string text = TextOf(*form.ADOReadStream);
  const QString input = Before(u"S-JIS.txt"_qs);
  QVERIFY(QFile::remove(input));
  QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);

  const TricklingWriter writer(input);
  SeenBox error;
  const QString problems = ClickAndAnswer(
      form.Button1, {steps::Choose(u"S-JIS.txt"_qs), steps::AnswerBox(error)});
  QVERIFY2(problems.isEmpty(), qPrintable(problems));
  qInfo("FIFO with a trickling writer: %s", qPrintable(error.text));
  QCOMPARE(error.icon, QMessageBox::Critical);
  QVERIFY2(error.text.contains(input) &&
               error.text.contains(u"did not end within 2 seconds"),
           qPrintable(error.text));
  QVERIFY(TextOf(*form.ADOReadStream) == text);
}

// Slow: runs only with TEXTSTREAM_SLOW_TESTS=1 (ctest -L slow).
void ConverterFaultTest::hugeInput() {
  if (qgetenv("TEXTSTREAM_SLOW_TESTS") != "1") {
    QSKIP("a 4.5 GiB conversion; run with TEXTSTREAM_SLOW_TESTS=1");
  }
  // The text takes two bytes a character and is shared by both streams;
  // the output is as big as the input.
  if (AvailableMemoryBytes() < 2 * kHugeSize + 2 * kGiB) {
    QSKIP(qPrintable(u"needs %1 GiB of available memory, has %2"_qs
                         .arg((2 * kHugeSize + 2 * kGiB) / kGiB)
                         .arg(AvailableMemoryBytes() / kGiB)));
  }
  if (FreeDiskBytes(sandbox_->changed()) < kHugeSize + 2 * kGiB) {
    QSKIP(qPrintable(
        u"needs %1 GiB free in %2, has %3"_qs.arg((kHugeSize + 2 * kGiB) / kGiB)
            .arg(sandbox_->changed())
            .arg(FreeDiskBytes(sandbox_->changed()) / kGiB)));
  }
  // A sparse file of NUL characters with marks at its start, across the
  // 4 GiB line and at its end.
  const QString input = Before(u"UTF-8.txt"_qs);
  {
    QFile file(input);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const Mark& mark : kMarks) {
      QVERIFY(file.seek(mark.offset));
      QCOMPARE(file.write(mark.text), mark.text.size());
    }
  }
  QCOMPARE(QFileInfo(input).size(), kHugeSize);

  TForm1 form;
  form.show();
  QVERIFY(Read(form, u"UTF-8.txt"_qs).isEmpty());
  std::int64_t size = 0;
  Check(form.ADOReadStream->GetSize(size));
  QCOMPARE(size, kHugeSize);

  QTest::mouseClick(form.SpeedButton3, Qt::LeftButton);
  QFile output(Changed(u"UTF-8_to_S-JIS.txt"_qs));
  QCOMPARE(output.size(), kHugeSize);
  QVERIFY(output.open(QIODevice::ReadOnly));
  for (const Mark& mark : kMarks) {
    QVERIFY(output.seek(mark.offset));
    QCOMPARE(output.read(mark.text.size()), mark.text);
  }
  QCOMPARE(ChangedEntries(), QStringList{u"UTF-8_to_S-JIS.txt"_qs});
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's file dialog keeps its history in the user's settings: keep the
  // runs apart from the user's own.
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(u"config"_qs).toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
  converter::IgnoreFileSizeLimitSignal();
  converter::KeepLayoutAt96Dpi();
  QApplication application(argc, argv);
  ConverterFaultTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "faults_test.moc"
