/*
 * Builds a temporary folder tree and points the whole process at it: environment variables, the
 * user paths of QSettings and the executable folder. The constructor lays out the tree before it
 * touches any of these, so after a failed layout the destructor has nothing to put back. Otherwise
 * the destructor restores them all. The file helpers resolve their names through path(), which
 * refuses names that leave the tree. As the state is process-wide, objects that overlap must go in
 * reverse order of creation.
 */
#include "TempAppFolder.h"

#include "TestPaths.h"

#include "platform/AppDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QtDebug>

namespace {

struct STUserFolder
{
    const char* variable;
    const char* folder;
};

// The one table behind the folders made in the home, the lines of user-dirs.dirs and the variables
// set, which keeps the three in step.
const STUserFolder UserFolders[] = {
    {"XDG_DESKTOP_DIR", "Desktop"}, {"XDG_DOCUMENTS_DIR", "Documents"}, {"XDG_DOWNLOAD_DIR", "Downloads"},
    {"XDG_MUSIC_DIR", "Music"},     {"XDG_PICTURES_DIR", "Pictures"},   {"XDG_VIDEOS_DIR", "Videos"},
};

// Copies a file or a whole folder. Existing folders are merged into and existing files replaced;
// the first failure stops the copy and leaves what was already copied.
bool CopyRecursively(const QString& source, const QString& target)
{
    const QFileInfo info(source);
    if (info.isDir()) {
        if (!QDir().mkpath(target))
            return false;
        // Without Hidden, dot files would be left out silently. System also lists broken links and
        // special files, which then fail the isFile() check below and with it the copy.
        const QStringList entries =
            QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
        for (const QString& entry : entries) {
            if (!CopyRecursively(source + QLatin1Char('/') + entry, target + QLatin1Char('/') + entry))
                return false;
        }
        return true;
    }
    if (!info.isFile())
        return false;
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    // QFile::copy does not overwrite, so an older target has to go first.
    if (QFileInfo::exists(target) && !QFile::remove(target))
        return false;
    return QFile::copy(source, target);
}

} // namespace

CTempAppFolder::CTempAppFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/cantora-test-XXXXXX"))
{
    if (!m_dir.isValid()) {
        qWarning("CTempAppFolder: cannot create a temporary folder: %s", qPrintable(m_dir.errorString()));
        return;
    }
    bool ok = true;
    const QStringList folders = {
        QStringLiteral("app"),
        QStringLiteral("home/.config"),
        QStringLiteral("home/.local/share"),
        QStringLiteral("home/.local/state"),
        QStringLiteral("home/.cache"),
        QStringLiteral("runtime"),
    };
    // After the first failure the remaining steps are skipped, and the single check below reports
    // it.
    for (const QString& folder : folders)
        ok = ok && QDir().mkpath(path(folder));
    for (const STUserFolder& user : UserFolders)
        ok = ok && QDir().mkpath(homeDir() + QLatin1Char('/') + QLatin1String(user.folder));
    // Qt refuses a runtime folder that others can enter.
    ok = ok && QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Qt takes the user folders from user-dirs.dirs, the shell tools from the variables.
    QByteArray userDirs = "# written by CTempAppFolder\n";
    // Gives lines such as XDG_MUSIC_DIR="$HOME/Music"; $HOME is written literally and left for the
    // reader of the file to fill in.
    for (const STUserFolder& user : UserFolders)
        userDirs += QByteArray(user.variable) + "=\"$HOME/" + user.folder + "\"\n";
    ok = ok && writeFile(QStringLiteral("home/.config/user-dirs.dirs"), userDirs);
    if (!ok) {
        qWarning("CTempAppFolder: cannot lay out %s", qPrintable(root()));
        return;
    }

    // From here on the process itself is changed. setVariable notes each old value before it
    // overwrites it.
    setVariable("HOME", homeDir());
    setVariable("XDG_CONFIG_HOME", configDir());
    setVariable("XDG_DATA_HOME", dataDir());
    setVariable("XDG_STATE_HOME", path(QStringLiteral("home/.local/state")));
    setVariable("XDG_CACHE_HOME", cacheDir());
    setVariable("XDG_RUNTIME_DIR", runtimeDir());
    for (const STUserFolder& user : UserFolders)
        setVariable(user.variable, homeDir() + QLatin1Char('/') + QLatin1String(user.folder));

    // QSettings fixes its user folder on first use; move it along with the environment.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir());

    const QString current = Platform::ExecutableDir();
    const QString real = QString::fromStdString(Platform::ParentOfPath(Platform::ExecutablePathNative()));
    // A reported folder that differs from the real one means an override is already in force,
    // perhaps from an outer object. It is kept for the destructor to put back; otherwise an empty
    // string is kept.
    m_previousAppDirOverride = current == real ? QString() : current;
    Platform::SetExecutableDirOverride(appDir());
    m_valid = true;
}

CTempAppFolder::~CTempAppFolder()
{
    // A failed test leaves its tree for a look at what the code under test wrote.
    if (m_dir.isValid() && QTest::currentTestFailed()) {
        m_dir.setAutoRemove(false);
        qInfo("CTempAppFolder: the test failed, its folder is kept: %s", qPrintable(m_dir.path()));
    }
    // The constructor gave up before it changed anything in the process.
    if (!m_valid)
        return;
    Platform::SetExecutableDirOverride(m_previousAppDirOverride);
    // Going backwards, the oldest saved value is written last and wins if a name was set more than
    // once.
    for (auto it = m_savedValues.crbegin(); it != m_savedValues.crend(); ++it)
        qputenv(it->first.constData(), it->second);
    // This has to follow the loop above: a name that was unset at first and then set twice is in
    // both lists, and must end up unset.
    for (const QByteArray& name : m_unsetNames)
        qunsetenv(name.constData());
    // Asked only now, because the answer depends on XDG_CONFIG_HOME and the home folder, which
    // must be the restored ones.
    const QString userConfig = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userConfig);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userConfig);
}

void CTempAppFolder::setVariable(const char* name, const QString& value)
{
    // A variable that is set but empty counts as set, so it comes back empty rather than being
    // removed.
    if (qEnvironmentVariableIsSet(name))
        m_savedValues.append(qMakePair(QByteArray(name), qgetenv(name)));
    else
        m_unsetNames.append(QByteArray(name));
    qputenv(name, QFile::encodeName(value));
}

QString CTempAppFolder::root() const
{
    return m_dir.path();
}

// Makes an absolute path inside the tree, or an empty string for a name that is absolute or climbs
// out. An empty name gives the root itself. Nothing is created and the path need not exist.
QString CTempAppFolder::path(const QString& relative) const
{
    const QString base = QDir::cleanPath(root());
    if (QDir::isAbsolutePath(relative)) {
        qWarning("CTempAppFolder: absolute path given: %s", qPrintable(relative));
        return QString();
    }
    // Cleaning resolves ".." in the text before the check, so "home/../app" is accepted as "app".
    const QString full = QDir::cleanPath(base + QLatin1Char('/') + relative);
    // The slash matters: with base /tmp/t, "../t2/x" becomes /tmp/t2/x, which starts with /tmp/t
    // but not with /tmp/t/.
    if (full != base && !full.startsWith(base + QLatin1Char('/'))) {
        qWarning("CTempAppFolder: path leaves the temporary folder: %s", qPrintable(relative));
        return QString();
    }
    return full;
}

QString CTempAppFolder::appDir() const
{
    return path(QStringLiteral("app"));
}

QString CTempAppFolder::homeDir() const
{
    return path(QStringLiteral("home"));
}

QString CTempAppFolder::configDir() const
{
    return path(QStringLiteral("home/.config"));
}

QString CTempAppFolder::dataDir() const
{
    return path(QStringLiteral("home/.local/share"));
}

QString CTempAppFolder::cacheDir() const
{
    return path(QStringLiteral("home/.cache"));
}

QString CTempAppFolder::runtimeDir() const
{
    return path(QStringLiteral("runtime"));
}

QString CTempAppFolder::musicDir() const
{
    return path(QStringLiteral("home/Music"));
}

bool CTempAppFolder::writeFile(const QString& relative, const QByteArray& bytes) const
{
    const QString target = path(relative);
    if (target.isEmpty() || !QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    // QSaveFile writes beside the target and replaces it only in commit(), so a failed write
    // leaves an earlier file as it was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

// A refused path, a file that cannot be opened and an empty file all give an empty result;
// exists() tells a missing file from an empty one.
QByteArray CTempAppFolder::readFile(const QString& relative) const
{
    const QString target = path(relative);
    QFile file(target);
    if (target.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool CTempAppFolder::exists(const QString& relative) const
{
    const QString target = path(relative);
    return !target.isEmpty() && QFileInfo::exists(target);
}

// The source may be a file or a folder. The target names the copy itself, not the folder to put it
// in.
bool CTempAppFolder::copyFromSource(const QString& relativeSourcePath, const QString& relativeTarget) const
{
    const QString target = path(relativeTarget);
    if (target.isEmpty())
        return false;
    const QString source = TestPaths::SourcePath(relativeSourcePath);
    if (!QFileInfo::exists(source)) {
        qWarning("CTempAppFolder: no such source file: %s", qPrintable(source));
        return false;
    }
    return CopyRecursively(source, target);
}
