#pragma once

#include <QByteArray>
#include <QString>

// Reading and making the few files and folders a program trusts. Files a user or an installer
// left may be hostile: they are read only as regular files, never through a link, and only up
// to a cap.
namespace Platform {

// True and the whole content when path is a regular file (not a link) of at most maxBytes.
bool ReadSmallRegularFile(const QString& path, qint64 maxBytes, QByteArray* content);

// True when path is a regular file (not a link) of at most maxBytes.
bool IsSmallRegularFile(const QString& path, qint64 maxBytes);

// True when path is a real directory (not a link) owned by the current user that nobody
// else may write to. With closed set, group and others may not even read or enter it.
bool IsTrustedDir(const QString& path, bool closed);

// Makes path (one level) with mode 0700 when it does not exist, then checks it with
// IsTrustedDir(path, true). False when it cannot be made or fails the check.
bool EnsurePrivateDir(const QString& path);

} // namespace Platform
