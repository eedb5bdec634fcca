#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

// "userLocal.ini" beside the executable, read and written a whole group at a time.
QMap<QString, QVariant> ReadUserLocal(const QString& group);
// An empty map leaves the file alone. Returns false when the file could not be written.
bool WriteUserLocal(const QString& group, const QMap<QString, QVariant>& values);

// A file name that does not exist yet in `folder` (which ends with "/"): base + extension,
// else "base(2).ext", "base(3).ext", ... Names come from outside text, so the result is
// always one plain file name that stays inside the folder.
QString MakeUniqueFileName(const QString& folder, const QString& base, const QString& extension);

// The file name without folder and extension; empty when the path has no folder part.
QString FileBaseName(const QString& path);

// Turns outside text into a name that is safe as one file name in a folder.
QString SanitizeFileNamePart(const QString& text);

class CParseFileType : public QObject
{
    Q_OBJECT

public:
    explicit CParseFileType(QObject* parent = nullptr)
        : QObject(parent)
    {}
};
