/*
 * Passes application-font calls on to Qt and keeps a map from font id to file path beside them: a
 * path is stored only for an id of 0 or more, and a single entry goes only after Qt confirms the
 * removal.
 */
#include "ToolFonts.h"

#include <QFontDatabase>
#include <QMap>

namespace {

QMap<int, QString>& FontRegistry()
{
    static QMap<int, QString> registry;
    return registry;
}

} // namespace

namespace ToolFonts {

int AddApplicationFont(const QString& path)
{
    const int id = QFontDatabase::addApplicationFont(path);
    if (id >= 0)
        FontRegistry().insert(id, path);
    return id;
}

bool RemoveApplicationFont(int id)
{
    const bool removed = QFontDatabase::removeApplicationFont(id);
    if (removed)
        FontRegistry().remove(id);
    return removed;
}

bool RemoveAllApplicationFonts()
{
    FontRegistry().clear();
    return QFontDatabase::removeAllApplicationFonts();
}

} // namespace ToolFonts
