/*
 * Lets one holder at a time have a named lock, through flock on a file in the runtime folder or,
 * failing that, the temporary folder. Acquire does not wait for another holder; on success it
 * keeps the descriptor in m_fd, and the lock lasts until Release or the destructor closes it. A
 * lock file left on disk means nothing by itself, since only the lock on it counts.
 */
#include "platform/SingleInstanceLock.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Platform {

namespace {

QString SanitisedName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
                           || u == '_' || u == '.';
        out += plain ? c : QChar('_');
    }
    out = out.left(64);
    // Distinct names that sanitise alike must not share a lock.
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    // The hash covers the whole original name: "a/b" and "a b" both become "a_b" but end
    // differently, as do names that differ only after 64 characters.
    return out + QLatin1Char('-') + QString::fromLatin1(hash);
}

} // namespace

SingleInstanceLock::~SingleInstanceLock()
{
    Release();
}

QString SingleInstanceLock::LockFilePath(const QString& name)
{
    QString dir = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/cantora-instance-") + SanitisedName(name) + QStringLiteral(".lock");
}

SingleInstanceLock::Result SingleInstanceLock::Acquire(const QString& name)
{
    // A lock already held is kept whatever name is passed.
    if (m_fd >= 0)
        return Result::Acquired;
    // No name means no lock: m_fd stays -1, so a later Release returns false.
    if (name.isEmpty())
        return Result::Acquired;

    const QByteArray path = QFile::encodeName(LockFilePath(name));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::Failed;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

bool SingleInstanceLock::Release()
{
    if (m_fd < 0)
        return false;
    // Closing drops the lock; the file stays so a waiting peer never races an unlink.
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc == 0;
}

} // namespace Platform
