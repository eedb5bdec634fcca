#pragma once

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

private:
    QString m_strSkinPath;
    QString m_strImagePath;
};
