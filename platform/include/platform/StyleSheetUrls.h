#pragma once

#include <QString>
#include <QStringList>

namespace Platform {

// The style sheet with every url(...) that names something other than a regular file, or
// nothing, turned into url(""): Qt's style engine opens those pictures by name when it draws,
// and a named pipe there would hold the drawing thread. For a name that is not there the
// names with each image format's suffix are looked at too, since Qt's reader tries them.
// Compiled-in resources (":/…") are kept. `refused` (when given) receives each path dropped.
QString StyleSheetWithUsableUrls(const QString& sheet, QStringList* refused = nullptr);

} // namespace Platform
