#pragma once

#include <QString>

// Prefixes of the built-in resources, without a trailing "/". Each call makes sure the
// core's resources are registered (they live in a static library).
QString GetResRootPath();
QString GetConfResPath();
QString GetImageResPath();
QString GetLanguageResPath();
QString GetQssResPath();

// Replaces every "url(:/res/image" of a style sheet by "url(" + prefix; an empty prefix
// leaves the sheet as it is.
QString ReplaceImageUrlPrefix(const QString& styleSheet, const QString& prefix);

// What the uninstaller may hold of a style sheet: its own is a few kilobytes.
constexpr qint64 kMaxStyleSheetBytes = 1024 * 1024;

// The style sheet at `path` (a resource or a file), its built-in picture urls moved to
// `imagePrefix` as ReplaceImageUrlPrefix does, as Qt may apply it: read only from a regular
// file (links followed) of at most kMaxStyleSheetBytes, opened without blocking, and with every
// url(...) that names something other than a regular file dropped (Qt would open it by name
// when it draws). Anything else gives an empty sheet. Each refusal is one warning.
QString ReadStyleSheet(const QString& path, const QString& imagePrefix = QString());

// Registers the core's built-in resources once; safe to call from any thread.
void InitUninstallerResources();
