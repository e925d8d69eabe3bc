// Paths as the window's commands use them: full paths resolved against the
// working directory at the moment of use, and the parts of a file's name.
#pragma once

#include <QString>
#include <QStringView>

namespace converter {

// `relative` against the current working directory, with "." and ".."
// folded away. The path need not exist.
QString FullPath(QStringView relative);

// Everything after the last "/"; the whole path when there is none.
QString FileNamePart(const QString& path);

// `file_name` without its extension, which runs from the last "." to the
// end; a name without "." is used whole.
QString BaseName(const QString& file_name);

}  // namespace converter
