/*
 * Turns screen measurements and start options into a scaling plan, keeping the arithmetic apart
 * from the one function that touches the disk. PrimaryWorkArea narrows the desktop to a single
 * monitor, whose work size goes to DecideHDScreen together with the parsed options. The decision
 * either enables Qt's own scaling or names a fixed factor, and ApplyFactorFile then carries out
 * its file flags. Nothing is remembered between calls.
 */
#include "HDScreenDecision.h"

#include "ExtensionCommon.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace {

// A missing key gives the fallback, but a value that is present and cannot be converted gives the
// converter's 0, not the default.
template <typename T>
T Option(const QVariantMap& map, const char* key, T fallback, T (QVariant::*convert)(bool*) const)
{
    const auto it = map.constFind(QLatin1String(key));
    if (it == map.constEnd())
        return fallback;
    return (it.value().*convert)(nullptr);
}

Platform::ScreenRect Intersect(const Platform::ScreenRect& a, const Platform::ScreenRect& b)
{
    // In 64 bits: hostile property values may sit near the ends of int.
    const qint64 left = std::max<qint64>(a.x, b.x);
    const qint64 top = std::max<qint64>(a.y, b.y);
    const qint64 right = std::min<qint64>(qint64(a.x) + a.width, qint64(b.x) + b.width);
    const qint64 bottom = std::min<qint64>(qint64(a.y) + a.height, qint64(b.y) + b.height);
    Platform::ScreenRect r;
    // Rectangles that merely touch count as disjoint: a monitor ending at x = 1920 and an area
    // starting there give left = right = 1920.
    if (right <= left || bottom <= top)
        return r;
    r.x = static_cast<int>(left);
    r.y = static_cast<int>(top);
    r.width = static_cast<int>(right - left);
    r.height = static_cast<int>(bottom - top);
    return r;
}

// Makes up to four passes, from the strictest test to none, so a weaker match earlier in the list
// cannot beat a stronger one. Outputs with empty geometry are skipped in each pass. The result
// points into `outputs`, or is null when nothing qualifies.
const Platform::ScreenOutput* ChoosePrimary(const std::vector<Platform::ScreenOutput>& outputs)
{
    const auto find = [&outputs](auto&& accept) -> const Platform::ScreenOutput* {
        for (const Platform::ScreenOutput& out : outputs) {
            if (!out.geometry.IsEmpty() && accept(out))
                return &out;
        }
        return nullptr;
    };
    if (const auto* out = find([](const Platform::ScreenOutput& o) { return o.primary; }))
        return out;
    if (const auto* out = find([](const Platform::ScreenOutput& o) { return o.geometry.Contains(0, 0); }))
        return out;
    if (const auto* out = find([](const Platform::ScreenOutput& o) { return o.connected; }))
        return out;
    return find([](const Platform::ScreenOutput&) { return true; });
}

} // namespace

STPrimaryArea PrimaryWorkArea(const std::vector<Platform::ScreenOutput>& outputs, const Platform::ScreenRect& workArea,
                              const Platform::ScreenRect& desktop)
{
    STPrimaryArea area;
    area.monitor = desktop;
    if (const Platform::ScreenOutput* primary = ChoosePrimary(outputs)) {
        area.monitor = primary->geometry;
        area.widthMM = primary->widthMM;
        area.heightMM = primary->heightMM;
    }
    // With two 1920 x 1080 monitors side by side and a work area of 3840 x 1040 from the origin,
    // the left one keeps 1920 x 1040.
    area.work = Intersect(area.monitor, workArea);
    // A work area that misses the monitor says nothing about it: the whole monitor is usable.
    if (area.work.IsEmpty())
        area.work = area.monitor;
    return area;
}

STHDScreenOptions STHDScreenOptions::FromMap(const QVariantMap& map)
{
    STHDScreenOptions o;
    o.windowWidth = Option(map, "windowWidth", o.windowWidth, &QVariant::toInt);
    o.windowHeight = Option(map, "windowHeight", o.windowHeight, &QVariant::toInt);
    o.expectedRatio = Option(map, "expectedRatio", o.expectedRatio, &QVariant::toDouble);
    // QVariant::toBool takes no success pointer, so it does not fit Option's converter signature.
    const auto flag = [&map](const char* key, bool fallback) {
        const auto it = map.constFind(QLatin1String(key));
        return it == map.constEnd() ? fallback : it.value().toBool();
    };
    o.syncRatio = flag("syncRatio", o.syncRatio);
    o.withoutQt = flag("withoutQt", o.withoutQt);
    o.ignoreSystemFactor = flag("ignoreSystemFactor", o.ignoreSystemFactor);
    return o;
}

STHDScreenDecision DecideHDScreen(const STHDScreenOptions& options, double logicalDpi, int workWidth, int workHeight)
{
    STHDScreenDecision d;
    double scale = logicalDpi / 96.0;
    if (scale == 0)
        scale = 1.0;
    if (scale < 1)
        scale = 1;
    d.scale = scale;
    d.log << QStringLiteral("SystemDPI: %1 SystemScaleFactor: %2")
                 .arg(ZQExtension::DoubleToFixedString(logicalDpi), ZQExtension::DoubleToFixedString(scale));

    // Qt's scaling is tested with the nearest whole factor: 1.25 becomes 1, 1.5 becomes 2.
    const int rounded = static_cast<int>(scale + 0.5);
    const double ratio = options.expectedRatio;
    d.availableWidth = static_cast<int>(workWidth * ratio);
    d.availableHeight = static_cast<int>(workHeight * ratio);
    d.log << QStringLiteral("availableGeometry %1 %2 %3")
                 .arg(d.availableWidth)
                 .arg(d.availableHeight)
                 .arg(ZQExtension::DoubleToFixedString(ratio));

    // 64-bit operands keep the products below from overflowing when the options hold very large
    // sizes.
    const qint64 w = options.windowWidth;
    const qint64 h = options.windowHeight;
    // This branch leaves both file flags false, so an existing factor.tmp stays untouched.
    if (!options.withoutQt && w * rounded <= d.availableWidth && h * rounded <= d.availableHeight) {
        d.log << QStringLiteral("Enable High Dpi Scaling");
        d.enableQtScaling = true;
        return d;
    }

    d.deleteFactorFile = true;
    d.setScaleFactor = true;
    if (options.ignoreSystemFactor) {
        d.scaleFactorText = QStringLiteral("1");
        return d;
    }

    // Steps down from the system scale until the window fits. At 1.5, a 1280 x 960 window in 1920
    // x 1040 needs 1440 rows, at 1.25 it needs 1200, and at 1.0 it fits. A step is taken only from
    // 1.25 or more, so the factor never drops below 1, even if the window is still too large.
    double factor = scale;
    while (w * factor > d.availableWidth || h * factor > d.availableHeight) {
        if (factor < 1.25)
            break;
        factor -= 0.25;
    }
    d.scaleFactorText = ZQExtension::DoubleToFixedString(factor);
    d.log << QStringLiteral("set QT_SCALE_FACTOR=%1").arg(d.scaleFactorText);
    // The file is wanted only when the loop really lowered the factor; the small tolerance absorbs
    // floating-point noise.
    d.writeFactorFile = options.syncRatio && scale - factor > 0.0001;
    return d;
}

bool ApplyFactorFile(const STHDScreenDecision& decision, const QString& dir)
{
    QString folder = QDir::fromNativeSeparators(dir);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString path = folder + QStringLiteral("factor.tmp");
    // Removal comes before the early return, so a factor left by a previous run disappears even
    // when no new one is written.
    if (decision.deleteFactorFile && QFile::exists(path))
        QFile::remove(path);
    if (!decision.writeFactorFile)
        return true;
    // QSaveFile writes to a temporary file and renames it on commit, so a reader never finds a
    // half-written factor.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = decision.scaleFactorText.toLatin1();
    // flush() before commit(): QSaveFile does not check its own final flush.
    if (file.write(text) != text.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool IsHDWidth(int desktopWidth)
{
    return desktopWidth > 2500;
}
