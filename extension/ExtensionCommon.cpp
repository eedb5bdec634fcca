/*
 * Locates the library's files beside the host executable, formats doubles independently of locale,
 * and sends both log levels through one private formatter.
 */
#include "ExtensionCommon.h"

#include "platform/AppDir.h"

#include <QDebug>
#include <QDir>

#include <iomanip>
#include <locale>
#include <sstream>

namespace ZQExtension {

namespace {

// Both levels go out as Qt debug messages, so only the bracketed tag tells an error from
// information.
void Log(const char* level, const char* file, int line, const char* function, const QString& text)
{
    // The text is an argument, never part of the format.
    QMessageLogger(file, line, function)
        .debug("[%s][%s][%s:%d][%s]\t%s", "ZQBaseExtension", level, file, line, function, qUtf8Printable(text));
}

} // namespace

QString GetAppDir()
{
    // The path functions below append a bare file name, so the trailing separator must stay.
    static const QString dir = QDir::toNativeSeparators(Platform::ExecutableDir()) + QDir::separator();
    return dir;
}

QString GetProductInfoPath()
{
    return GetAppDir() + QStringLiteral("productInfo.xml");
}

QString GetStyleSheetConfigPath()
{
    return GetAppDir() + QStringLiteral("StyleSheetConfig.ini");
}

QString DoubleToFixedString(double value)
{
    std::ostringstream out;
    // A new stream takes the global locale, which could write 1234.5 with a decimal comma or digit
    // grouping.
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(6) << value;
    return QString::fromStdString(out.str());
}

void LogInfo(const char* file, int line, const char* function, const QString& text)
{
    Log("INFO", file, line, function, text);
}

void LogError(const char* file, int line, const char* function, const QString& text)
{
    Log("ERROR", file, line, function, text);
}

} // namespace ZQExtension
