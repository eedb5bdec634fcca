#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

// A throw-away installation and home for one test: the program's executable folder points at
// <root>/app, and HOME, the XDG base folders, the XDG user folders (Music, Downloads, …) and
// XDG_RUNTIME_DIR point inside <root>/home and <root>/runtime, so the code under test reads and
// writes its real standard paths, only inside the tree. QSettings' user scope follows too.
// The destructor restores every variable, the QSettings paths and the executable folder, and
// removes the tree unless the current test failed: then it keeps it and prints where it is.
//
// Layout: app/  home/{.config,.local/share,.local/state,.cache,Music,Desktop,Documents,
//         Downloads,Pictures,Videos}  runtime/ (mode 0700)
class CTempAppFolder
{
public:
    CTempAppFolder();
    ~CTempAppFolder();
    CTempAppFolder(const CTempAppFolder&) = delete;
    CTempAppFolder& operator=(const CTempAppFolder&) = delete;

    bool isValid() const { return m_valid; }
    QString root() const;
    // A path inside the tree; empty (and a warning) for a path that would leave it.
    QString path(const QString& relative) const;

    QString appDir() const;
    QString homeDir() const;
    QString configDir() const;  // XDG_CONFIG_HOME
    QString dataDir() const;    // XDG_DATA_HOME
    QString cacheDir() const;   // XDG_CACHE_HOME
    QString runtimeDir() const; // XDG_RUNTIME_DIR
    QString musicDir() const;   // the XDG music folder

    // Writes a file below the root, making its folders; false on any failure.
    bool writeFile(const QString& relative, const QByteArray& bytes) const;
    // The file's bytes, or an empty array when it cannot be read.
    QByteArray readFile(const QString& relative) const;
    bool exists(const QString& relative) const;
    // Copies a file or a folder (recursively) from the source tree to a path below the root,
    // e.g. copyFromSource("resources/ExeInfoCfg.ini", "app/ExeInfoCfg.ini").
    bool copyFromSource(const QString& relativeSourcePath, const QString& relativeTarget) const;

private:
    void setVariable(const char* name, const QString& value);

    QTemporaryDir m_dir;
    bool m_valid = false;
    QList<QPair<QByteArray, QByteArray>> m_savedValues; // name, value
    QList<QByteArray> m_unsetNames;                     // absent before we set them
    QString m_previousAppDirOverride;                   // empty: none was set
};
