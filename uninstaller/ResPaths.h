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

// Registers the core's built-in resources once; safe to call from any thread.
void InitUninstallerResources();
