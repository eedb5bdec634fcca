#pragma once

#include <QImage>
#include <QString>

// The skin: the folder that holds the style sheets and, below it, the images.
class CSkin
{
public:
    // skinPath: the skin folder, absolute, without a trailing separator.
    explicit CSkin(const QString& skinPath);

    // "<skin>", for example "<executable folder>/skin".
    QString GetSkinPath() const { return m_strSkinPath; }
    // "<skin>/PictureNormal": the image folder, absolute, without a trailing separator.
    // Callers append a page folder and a file, for example "/MainView/MessBoxTip.png".
    QString GetImagePath() const { return m_strImagePath; }

    // Where a style sheet of the skin lies.
    QString GetSheetPath(const QString& fileName) const;

    // The skin's pictures are files an installer or a user may replace, and Qt opens what a
    // style sheet or a path names by that name, blocking on a named pipe until something writes
    // to it. These two open a picture only when a regular file (links followed) or nothing is
    // there; anything else is left alone with one warning and draws nothing.
    //
    // The sheet with every url(...) that names such an entry turned into an empty url("").
    static QString SheetWithUsableUrls(const QString& sheet);
    // The picture at the path, or a null image. With a format, only that reader is asked
    // (Qt would otherwise load every image plug-in to guess).
    static QImage ReadPicture(const QString& path, const char* format = nullptr);

private:
    QString m_strSkinPath;
    QString m_strImagePath;
};
