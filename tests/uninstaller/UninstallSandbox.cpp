/*
 * Builds a temporary tree, points the process environment into it, then asks both the environment
 * and Qt whether the redirected paths really resolve inside. The constructor runs these steps in
 * order and stops at the first failure, leaving the reason in m_error, which isValid() reads.
 * Values replaced on the way are kept in m_saved and m_unset, and the destructor puts them back
 * before the tree goes. The self-check and the tests share contains() as their test of membership.
 */
#include "UninstallSandbox.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

namespace {

// check() walks this list, so a variable that the constructor redirects is verified only if it is
// named here too.
const char* const kVariables[] = {"HOME",           "XDG_DATA_HOME",   "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                  "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};

} // namespace

CUninstallSandbox::CUninstallSandbox()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // contains() compares canonical paths as text. If the temporary folder is reached through a
    // link, a root that still held the link would match nothing.
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    // With an empty root, path("tmp") would become "/tmp", a real folder outside the tree.
    if (m_root.isEmpty() || m_root == QLatin1String("/")) {
        m_error = QStringLiteral("unusable temporary folder");
        return;
    }
    const QStringList folders = {
        "home/.local/share/applications", "home/.config", "home/.cache", "home/.local/state", "runtime", "tmp"};
    for (const QString& folder : folders) {
        if (!QDir().mkpath(path(folder))) {
            m_error = QStringLiteral("cannot make ") + folder;
            return;
        }
    }
    QFile::setPermissions(path(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(path(QStringLiteral("tmp")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The returns above leave the environment untouched and both lists empty, so the destructor
    // then has nothing to restore.
    setVariable("HOME", homeDir());
    setVariable("XDG_DATA_HOME", path(QStringLiteral("home/.local/share")));
    setVariable("XDG_CONFIG_HOME", path(QStringLiteral("home/.config")));
    setVariable("XDG_CACHE_HOME", path(QStringLiteral("home/.cache")));
    setVariable("XDG_STATE_HOME", path(QStringLiteral("home/.local/state")));
    setVariable("XDG_RUNTIME_DIR", path(QStringLiteral("runtime")));
    setVariable("TMPDIR", tmpDir());
    m_error = check();
}

CUninstallSandbox::~CUninstallSandbox()
{
    for (const auto& saved : qAsConst(m_saved))
        qputenv(saved.first.constData(), saved.second);
    for (const QByteArray& name : qAsConst(m_unset))
        qunsetenv(name.constData());
    const bool keep = QTest::currentTestFailed();
    // m_dir is destroyed after this body, so the choice made here still decides whether the tree
    // is removed.
    m_dir.setAutoRemove(!keep);
    if (keep)
        qInfo() << "kept the sandbox of the failed test:" << m_root;
}

void CUninstallSandbox::setVariable(const char* name, const QString& value)
{
    // A variable that was set but empty goes to m_saved, an absent one to m_unset, so the two
    // states are restored differently.
    if (qEnvironmentVariableIsSet(name))
        m_saved.append({QByteArray(name), qgetenv(name)});
    else
        m_unset.append(QByteArray(name));
    qputenv(name, QFile::encodeName(value));
}

bool CUninstallSandbox::contains(const QString& candidate) const
{
    // An empty text would resolve to the root itself, so an unset variable would count as inside.
    if (candidate.isEmpty() || m_root.isEmpty())
        return false;
    // Resolve the longest existing part, so a link cannot lead out unnoticed.
    QString existing = QDir::cleanPath(QDir(m_root).absoluteFilePath(candidate));
    QString rest;
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        rest = QFileInfo(existing).fileName() + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
        existing = QFileInfo(existing).path();
    }
    const QString resolved = QFileInfo(existing).canonicalFilePath();
    // The added slash keeps siblings apart: with root /tmp/ab, the path /tmp/abc starts with the
    // root's text but not with /tmp/ab/.
    return resolved == m_root || resolved.startsWith(m_root + QLatin1Char('/'));
}

QString CUninstallSandbox::check() const
{
    for (const char* name : kVariables) {
        const QString value = QFile::decodeName(qgetenv(name));
        if (!contains(value))
            return QStringLiteral("%1 lies outside the sandbox: %2").arg(QLatin1String(name), value);
    }
    const QStandardPaths::StandardLocation locations[] = {QStandardPaths::TempLocation, QStandardPaths::HomeLocation,
                                                          QStandardPaths::GenericDataLocation,
                                                          QStandardPaths::ApplicationsLocation};
    for (const auto location : locations) {
        const QString value = QStandardPaths::writableLocation(location);
        if (!contains(value))
            return QStringLiteral("a standard location lies outside the sandbox: ") + value;
    }
    if (!contains(QDir::tempPath()) || !contains(QDir::homePath()))
        return QStringLiteral("Qt's home or temporary folder lies outside the sandbox");
    return QString();
}
