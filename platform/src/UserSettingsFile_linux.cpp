#include "platform/UserSettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Saving retries when the file changed between its read and its replacement; another writer
// that keeps changing it gets the last word instead of a loop.
constexpr int kSaveAttempts = 3;
// Caps are held in memory whole.
constexpr qint64 kLargestCap = 256 * 1024 * 1024;

struct Snapshot
{
    bool absent = false;
    QByteArray bytes;
    struct stat seen
    {};
};

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file's content, read through one descriptor that was opened without blocking and
// checked: a pipe, a device or a socket is turned away before anything is read, and at most
// maxBytes + 1 bytes are ever read, whatever the file does meanwhile. False with `why` (a
// phrase that follows "the settings file is") when refused.
bool ReadCapped(const QString& path, qint64 maxBytes, SettingsLinks links, Snapshot* out, QString* why)
{
    if (path.isEmpty()) {
        *why = QStringLiteral("not named");
        return false;
    }
    maxBytes = qBound<qint64>(0, maxBytes, kLargestCap);
    // A compiled-in resource is never a pipe or a device; only its size is checked.
    if (path.startsWith(QLatin1Char(':'))) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            out->absent = true;
            return true;
        }
        out->bytes = file.read(maxBytes + 1);
        if (out->bytes.size() <= maxBytes)
            return true;
        *why = QStringLiteral("larger than %1 bytes (%2 bytes)").arg(maxBytes).arg(file.size());
        return false;
    }
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == SettingsLinks::Refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            out->absent = true;
            return true;
        }
        *why = error == ELOOP && links == SettingsLinks::Refuse
                   ? QStringLiteral("a link")
                   : QStringLiteral("not readable (") + SystemError(error) + QLatin1Char(')');
        return false;
    }
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *why = QStringLiteral("not a regular file");
        return false;
    }
    const auto tooLarge = [&](qint64 size) {
        ::close(fd);
        *why = QStringLiteral("larger than %1 bytes (%2 bytes)").arg(maxBytes).arg(size);
        return false;
    };
    if (info.st_size > maxBytes)
        return tooLarge(info.st_size);
    // Room for what fstat saw and one byte more, grown only when the file grows while read.
    qint64 room = qint64(info.st_size) + 1;
    QByteArray bytes(int(room), Qt::Uninitialized);
    qint64 total = 0;
    while (total <= maxBytes) {
        if (total == room) {
            room = qMin(maxBytes + 1, room * 2);
            bytes.resize(int(room));
        }
        const ssize_t n = ::read(fd, bytes.data() + total, size_t(room - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            *why = QStringLiteral("not readable (") + SystemError(error) + QLatin1Char(')');
            return false;
        }
        if (n == 0)
            break;
        total += n;
    }
    if (total > maxBytes)
        return tooLarge(total);
    ::close(fd);
    bytes.truncate(int(total));
    out->bytes = bytes;
    out->seen = info;
    return true;
}

// Settings read from a copy of the checked bytes held in memory. QSettings opens that copy by
// its /proc name, which no one else can swap. The copy lives as long as the settings do.
class SnapshotSettings : public QSettings
{
public:
    SnapshotSettings(int fd, const QString& name)
        : QSettings(name, QSettings::IniFormat)
        , m_fd(fd)
    {}
    ~SnapshotSettings() override { ::close(m_fd); }
    SnapshotSettings(const SnapshotSettings&) = delete;
    SnapshotSettings& operator=(const SnapshotSettings&) = delete;

private:
    int m_fd;
};

std::unique_ptr<QSettings> NoSettings()
{
    // Bound to no file: reads are empty and a sync fails.
    return std::make_unique<QSettings>(QString(), QSettings::IniFormat);
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

std::unique_ptr<QSettings> SettingsOf(const QByteArray& bytes, QString* why)
{
    const int fd = ::memfd_create("settings", MFD_CLOEXEC);
    if (fd < 0 || !WriteAll(fd, bytes)) {
        *why = QStringLiteral("not readable (") + SystemError(errno) + QLatin1Char(')');
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    // QSettings keeps the files it read by name and takes one back unread when its size and
    // time match; /proc names are reused with descriptor numbers, so each copy gets a time of
    // its own. The name is the calling thread's own: a parsed file that QSettings keeps is then
    // taken back by the thread that read it, not handed by Qt to another thread.
    static std::atomic<long> s_stamp{1};
    const struct timespec times[2] = {{0, UTIME_OMIT}, {s_stamp.fetch_add(1), 0}};
    ::futimens(fd, times);
    return std::make_unique<SnapshotSettings>(
        fd, QStringLiteral("/proc/self/task/%1/fd/%2").arg(qint64(::gettid())).arg(fd));
}

// True when the entry at `path` is still what `snapshot` read (or still absent).
bool Unchanged(const QString& path, const Snapshot& snapshot)
{
    struct stat now
    {};
    if (::stat(QFile::encodeName(path).constData(), &now) != 0)
        return snapshot.absent && (errno == ENOENT || errno == ENOTDIR);
    const struct stat& seen = snapshot.seen;
    return !snapshot.absent && now.st_dev == seen.st_dev && now.st_ino == seen.st_ino && now.st_size == seen.st_size
           && now.st_mtim.tv_sec == seen.st_mtim.tv_sec && now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec;
}

} // namespace

QString UserSettingsPath(const QString& organization, const QString& application)
{
    // Where QSettings' user scope looks on this platform.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.config");
    return folder + QLatin1Char('/') + organization + QLatin1Char('/') + application + QStringLiteral(".conf");
}

std::unique_ptr<QSettings> ReadSettingsFile(const QString& path, qint64 maxBytes, QString* refused, SettingsLinks links,
                                            QByteArray* bytes)
{
    if (refused)
        refused->clear();
    if (bytes)
        bytes->clear();
    Snapshot snapshot;
    QString why;
    std::unique_ptr<QSettings> settings;
    if (ReadCapped(path, maxBytes, links, &snapshot, &why)) {
        if (snapshot.absent || snapshot.bytes.isEmpty())
            return NoSettings();
        if (bytes)
            *bytes = snapshot.bytes;
        settings = SettingsOf(snapshot.bytes, &why);
    }
    if (settings)
        return settings;
    if (refused)
        *refused = why + QStringLiteral(", left alone: ") + path;
    return NoSettings();
}

bool WriteSettingsFile(const QString& path, const std::function<void(QSettings&)>& change, qint64 maxBytes,
                       QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
        Snapshot snapshot;
        QString why;
        if (!ReadCapped(path, maxBytes, SettingsLinks::Follow, &snapshot, &why))
            return fail(QStringLiteral("the settings file is ") + why + QStringLiteral(", left alone: ") + path);

        // QSettings makes the change on a copy in a folder of our own, where its lock file and
        // save file cannot meet anything planted.
        // The system's temporary folder first; else one beside the file, which the save needs
        // to be writable anyway.
        const QString folder = QFileInfo(path).absolutePath();
        auto scratch = std::make_unique<QTemporaryDir>();
        if (!scratch->isValid() && QDir().mkpath(folder))
            scratch = std::make_unique<QTemporaryDir>(folder + QStringLiteral("/.settings-XXXXXX"));
        if (!scratch->isValid())
            return fail(QStringLiteral("no temporary folder for the settings: ") + scratch->errorString());
        const QString copy = scratch->filePath(QStringLiteral("settings.conf"));
        {
            QFile file(copy);
            if (!file.open(QIODevice::WriteOnly) || file.write(snapshot.bytes) != snapshot.bytes.size())
                return fail(QStringLiteral("the settings could not be copied: ") + file.errorString());
        }
        {
            QSettings settings(copy, QSettings::IniFormat);
            change(settings);
            settings.sync();
            if (settings.status() != QSettings::NoError)
                return fail(QStringLiteral("the changed settings could not be made"));
        }
        QByteArray result;
        {
            QFile file(copy);
            if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
                return fail(QStringLiteral("the changed settings would be larger than %1 bytes, not saved: %2")
                                .arg(maxBytes)
                                .arg(path));
            result = file.readAll();
        }
        // Nothing changed: the file (or its absence) stays as it is.
        if (result == snapshot.bytes)
            return true;
        if (!Unchanged(path, snapshot))
            continue;
        QDir().mkpath(folder);
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(result) != result.size() || !out.commit())
            return fail(QStringLiteral("the settings could not be saved: ") + out.errorString());
        return true;
    }
    return fail(QStringLiteral("the settings file kept changing while it was saved, left alone: ") + path);
}

QMap<QString, QVariant> ReadSettingsGroup(const QString& path, const QString& group, QString* refused)
{
    QMap<QString, QVariant> values;
    const std::unique_ptr<QSettings> settings = ReadSettingsFile(path, kMaxSettingsFileBytes, refused);
    settings->setIniCodec("UTF-8");
    settings->beginGroup(group);
    const QStringList keys = settings->allKeys();
    for (const QString& key : keys)
        values.insert(key, settings->value(key));
    settings->endGroup();
    return values;
}

bool WriteSettingsGroup(const QString& path, const QString& group, const QMap<QString, QVariant>& values,
                        QString* error)
{
    return WriteSettingsFile(
        path,
        [&](QSettings& settings) {
            settings.setIniCodec("UTF-8");
            settings.beginGroup(group);
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                if (!it.key().isEmpty())
                    settings.setValue(it.key(), it.value());
            }
            settings.endGroup();
        },
        kMaxSettingsFileBytes, error);
}

std::unique_ptr<QSettings> ReadUserSettings(const QString& organization, const QString& application, QString* refused)
{
    return ReadSettingsFile(UserSettingsPath(organization, application), kMaxSettingsFileBytes, refused);
}

bool WriteUserSettings(const QString& organization, const QString& application,
                       const std::function<void(QSettings&)>& change, QString* error)
{
    return WriteSettingsFile(UserSettingsPath(organization, application), change, kMaxSettingsFileBytes, error);
}

} // namespace Platform
