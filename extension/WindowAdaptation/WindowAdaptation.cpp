/*
 * Measures the screen, has the scaling decided for the monitor the window opens on, and applies
 * the outcome through Qt attributes, an environment variable and the factor file.
 * EnableHDScreenSupport has to run before the application object is built, because Qt reads the
 * scaling settings while constructing it. IsHDScreen takes a fresh measurement on each call and
 * shares only the choice of monitor.
 */
#include "ExtensionCommon.h"
#include "WindowAdaptation/HDScreenDecision.h"
#include "WindowAdaptation/SystemScale.h"
#include "ZQBaseExtension.h"

#include "platform/ScreenMetrics.h"

#include <QCoreApplication>

#include <cmath>

// Being a macro, it records the line of each use; a function would log its own line.
#define ZQ_EXT_INFO(text) ZQExtension::LogInfo("WindowAdaptation", __LINE__, "EnableHDScreenSupport", (text))

namespace {

STPrimaryArea PrimaryArea(const Platform::ScreenMetrics& metrics)
{
    Platform::ScreenRect work;
    work.x = metrics.workLeft;
    work.y = metrics.workTop;
    work.width = metrics.workWidth;
    work.height = metrics.workHeight;
    Platform::ScreenRect desktop;
    desktop.width = metrics.desktopWidth;
    desktop.height = metrics.desktopHeight;
    return PrimaryWorkArea(metrics.outputs, work, desktop);
}

} // namespace

void EnableHDScreenSupport(const QVariantMap* options)
{
    // X11 has no per-process DPI awareness to switch on: coordinates are physical already.
    const Platform::ScreenMetrics metrics = Platform::QueryScreenMetrics();
    if (!metrics.known) {
        // Nothing to measure (no display): leave Qt's defaults and the files alone.
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
        return;
    }

    const STPrimaryArea primary = PrimaryArea(metrics);
    // Each dimension falls back on its own to the whole display's size when the monitor's is
    // unknown.
    const int widthMM = primary.widthMM > 0 ? primary.widthMM : metrics.widthMM;
    const int heightMM = primary.heightMM > 0 ? primary.heightMM : metrics.heightMM;
    const long long mmSquared = static_cast<long long>(widthMM) * widthMM + static_cast<long long>(heightMM) * heightMM;
    // Diagonal in inches, rounded up and used only for the log: 527 x 296 mm is about 604.4 mm, or
    // 23.8 inches, logged as 24.
    const int inches = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(mmSquared)) * 0.03937));
    ZQ_EXT_INFO(QStringLiteral("Screen info: %1 x %2 %3 inch")
                    .arg(primary.monitor.width)
                    .arg(primary.monitor.height)
                    .arg(inches));

    // The scale is read once per process, like the system's own setting it mirrors.
    ZQExtension::SeedSystemDpi(metrics.logicalDpi);
    // A null pointer is treated as an empty map, so the defaults apply.
    const STHDScreenOptions opts = STHDScreenOptions::FromMap(options ? *options : QVariantMap());
    const STHDScreenDecision decision =
        DecideHDScreen(opts, ZQExtension::GetSystemDpi(), primary.work.width, primary.work.height);
    for (const QString& line : decision.log)
        ZQ_EXT_INFO(line);

    if (decision.enableQtScaling)
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    if (decision.setScaleFactor) {
        // The variable is set before the file is touched, so this process is scaled even if
        // factor.tmp cannot be written; that failure is only logged.
        qputenv("QT_SCALE_FACTOR", decision.scaleFactorText.toLatin1());
        if (!ApplyFactorFile(decision, ZQExtension::GetAppDir()))
            ZQExtension::LogError("WindowAdaptation", __LINE__, "EnableHDScreenSupport",
                                  QStringLiteral("factor.tmp could not be written"));
    }
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

// Gives false when the screen cannot be measured. Two 1920-pixel monitors do not count as HD
// although the desktop is 3840 wide.
bool IsHDScreen()
{
    const Platform::ScreenMetrics metrics = Platform::QueryScreenMetrics();
    // The monitor the window opens on, not all of them side by side.
    return metrics.known && IsHDWidth(PrimaryArea(metrics).monitor.width);
}
