#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A throw-away tree for tests that delete: HOME, the XDG folders and TMPDIR all point inside
// it while it lives, and isValid() is true only when every one of them (and Qt's home and
// temporary locations) really lies inside. A test that deletes must refuse to start when it
// is not valid: CI runs as root. The destructor restores the environment and removes the
// tree, or keeps it (and says where) when the current test failed.
//
// Layout: home/ (HOME, with .local/share, .config, .cache, .local/state), runtime/ (0700),
//         tmp/ (TMPDIR, 0700)
class CUninstallSandbox
{
public:
    CUninstallSandbox();
    ~CUninstallSandbox();
    CUninstallSandbox(const CUninstallSandbox&) = delete;
    CUninstallSandbox& operator=(const CUninstallSandbox&) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    // Canonical path of the tree.
    QString root() const { return m_root; }
    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    QString tmpDir() const { return path(QStringLiteral("tmp")); }
    QString homeDir() const { return path(QStringLiteral("home")); }
    QString applicationsDir() const { return path(QStringLiteral("home/.local/share/applications")); }

    // The process environment as it is now (inside the tree), for child processes.
    QProcessEnvironment environment() const { return QProcessEnvironment::systemEnvironment(); }

    // True when path lies inside the tree (after resolving links of existing parts).
    bool contains(const QString& path) const;

private:
    void setVariable(const char* name, const QString& value);
    QString check() const;

    QTemporaryDir m_dir;
    QString m_root;
    QString m_error;
    QList<QPair<QByteArray, QByteArray>> m_saved;
    QList<QByteArray> m_unset;
};
