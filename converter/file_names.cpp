/*
 * Splits paths by their text alone; FileNamePart runs before BaseName, which would otherwise cut
 * at a dot in a folder's name.
 */
#include "file_names.h"

#include <QDir>

namespace converter {

QString FullPath(QStringView relative) {
  return QDir::cleanPath(QDir::current().absoluteFilePath(relative.toString()));
}

QString FileNamePart(const QString& path) {
  // With no slash, -1 + 1 = 0 keeps everything.
  return path.mid(path.lastIndexOf(u'/') + 1);
}

QString BaseName(const QString& file_name) {
  const qsizetype dot = file_name.lastIndexOf(u'.');
  return dot < 0 ? file_name : file_name.left(dot);
}

}  // namespace converter
