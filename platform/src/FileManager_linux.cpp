/*
 * Asks the desktop's file manager over the D-Bus session bus to show a file, and opens the
 * containing folder instead when there is no bus or the call fails. The call is asynchronous, so
 * ShowInFileManager returns before its outcome is known.
 */
#include "platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace Platform {

namespace {

void OpenFolder(const QString& filePath)
{
    const QFileInfo info(filePath);
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

} // namespace

void ShowInFileManager(const QString& filePath, QObject* context)
{
    if (filePath.isEmpty())
        return;
    const QString absolute = QFileInfo(filePath).absoluteFilePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        OpenFolder(absolute);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    const QDBusPendingCall pending = bus.asyncCall(call, kShowItemsTimeoutMs);
    // The context owns the watcher: if it is destroyed before the reply, the folder fallback does
    // not run either.
    auto* watcher = new QDBusPendingCallWatcher(pending, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [absolute](QDBusPendingCallWatcher* self) {
        // No file manager on the bus, an error reply or no answer in time: open the folder.
        if (self->isError())
            OpenFolder(absolute);
        self->deleteLater();
    });
}

} // namespace Platform
