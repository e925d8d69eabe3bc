// Where a window test runs: <tmp>/work is the working directory while the
// sandbox lives, so "../BeforeFile" (fresh copies of the samples) and
// "../ChangedFile" are folders of the test's own.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

#include "textstream/stream.h"

// The six samples, in the order the window compares them.
extern const QStringList kSampleNames;

class SampleSandbox {
 public:
  SampleSandbox();
  // Goes back to the working directory there was before.
  ~SampleSandbox();
  SampleSandbox(const SampleSandbox&) = delete;
  SampleSandbox& operator=(const SampleSandbox&) = delete;

  // Whether every folder and copy was made.
  bool ok() const { return ok_; }

  QString path() const { return dir_.path(); }
  QString filePath(const QString& name) const { return dir_.filePath(name); }
  const QString& before() const { return before_; }
  const QString& changed() const { return changed_; }
  QString Before(const QString& name) const { return before_ + u'/' + name; }
  QString Changed(const QString& name) const { return changed_ + u'/' + name; }

 private:
  QTemporaryDir dir_;
  QString before_;
  QString changed_;
  QString previous_cwd_;
  bool ok_ = false;
};

// File and stream helpers the window tests share.
QByteArray ReadBytes(const QString& path);  // empty when unreadable
bool WriteBytes(const QString& path, const QByteArray& bytes);
// The stream's whole text (raises on a failed call).
std::u16string TextOf(textstream::Stream& stream);
