#pragma once

#include <QString>

// The uninstaller's temporary folders. Everything lives under one root: the user's temporary
// folder when the user owns it and nobody else may write there, else a folder named with the
// user's id inside it, private to the user. Every function checks its folders on each call
// and returns an empty path when anything is not as it must be; callers refuse empty paths.

// The root, made when missing; empty when no safe root exists.
QString GetUninstallTempRoot();

// True for a name that is one usable path component.
bool IsValidAppName(const QString& appName);

// The temporary copy directory: root + "/_uninstall_temp_00/" + the configured AppName.
// "_uninstall_temp_00" is made private; the copy directory itself is not made here.
QString GetTempCopyDir();
QString GetTempCopyDirFor(const QString& appName);

// The network disk cache: root + "/uninstall/" + AppName, made private.
QString GetUninstallCacheDir();
QString GetUninstallCacheDirFor(const QString& appName);
