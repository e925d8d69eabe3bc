/*
 * Builds a temporary tree of folders and sample copies, makes its work folder current, and goes
 * back on destruction; the helpers beside it move whole files and whole stream texts in or out for
 * comparison.
 */
#include "sample_sandbox.h"

#include <QDir>
#include <QFile>

const QStringList kSampleNames = {
    QStringLiteral("EUC.txt"),    QStringLiteral("JIS.txt"),
    QStringLiteral("S-JIS.txt"),  QStringLiteral("UNI-BE.txt"),
    QStringLiteral("UNI-LE.txt"), QStringLiteral("UTF-8.txt")};

// An early return leaves ok_ false, so callers check ok() first; changing directory comes last,
// after every copy is made.
SampleSandbox::SampleSandbox() : previous_cwd_(QDir::currentPath()) {
  if (!dir_.isValid()) return;
  const QDir root(dir_.path());
  if (!root.mkdir(QStringLiteral("work")) ||
      !root.mkdir(QStringLiteral("BeforeFile")) ||
      !root.mkdir(QStringLiteral("ChangedFile"))) {
    return;
  }
  before_ = root.filePath(QStringLiteral("BeforeFile"));
  changed_ = root.filePath(QStringLiteral("ChangedFile"));
  for (const QString& name : kSampleNames) {
    if (!QFile::copy(QStringLiteral(CONVERTER_SAMPLE_DIR "/") + name,
                     Before(name))) {
      return;
    }
  }
  ok_ = QDir::setCurrent(root.filePath(QStringLiteral("work")));
}

// This body runs before dir_ is destroyed, so the process has left the folder when it is removed.
SampleSandbox::~SampleSandbox() { QDir::setCurrent(previous_cwd_); }

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::u16string TextOf(textstream::Stream& stream) {
  std::u16string text;
  textstream::Check(stream.Position(0));
  textstream::Check(stream.ReadText(textstream::adReadAll, text));
  return text;
}
