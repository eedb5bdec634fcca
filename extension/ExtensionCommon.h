#pragma once

#include <QString>

// Routines the library's parts share.
namespace ZQExtension {

// The host executable's folder, with a trailing separator, worked out once.
QString GetAppDir();
QString GetProductInfoPath();
QString GetStyleSheetConfigPath();

// 1.25 -> "1.250000", whatever the locale.
QString DoubleToFixedString(double value);

// One record through Qt's message handler: "[ZQBaseExtension][INFO][file:line][function]\t" + text.
void LogInfo(const char* file, int line, const char* function, const QString& text);
void LogError(const char* file, int line, const char* function, const QString& text);

} // namespace ZQExtension
