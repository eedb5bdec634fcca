#include "CSkin.h"

#include <QDir>

namespace {
QString WithoutTrailingSeparator(QString path)
{
    path = QDir::fromNativeSeparators(path);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}
} // namespace

CSkin::CSkin(const QString& skinPath)
    : m_strSkinPath(WithoutTrailingSeparator(skinPath))
    , m_strImagePath(m_strSkinPath + QStringLiteral("/PictureNormal"))
{}

QString CSkin::GetSheetPath(const QString& fileName) const
{
    return m_strSkinPath + QLatin1Char('/') + fileName;
}
