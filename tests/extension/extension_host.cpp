// Any host of ZQBaseExtension: loads the library by name from its own folder, resolves every
// export and prints what each answers, one "name=value" line each.
#include <QCoreApplication>
#include <QFile>
#include <QLibrary>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

using FnEnable = void (*)(const QVariantMap*);
using FnIsHD = bool (*)();
using FnAppVersion = bool (*)(QString*, const QString&);
using FnBusinessData = bool (*)(QVariant*, int);
using FnSystemVersion = bool (*)(QString*);
using FnModify = void (*)(const QString&, const QStringList&);
using FnSetModify = void (*)(std::function<void(const QString&)>);

// Results go to stdout and errors to stderr, so a test can compare stdout exactly.
void Line(const char* name, const QString& value)
{
    std::printf("%s=%s\n", name, value.toUtf8().constData());
}

} // namespace

int main(int argc, char** argv)
{
    // The export that runs before the application object, as a real host calls it.
    const QString folder = [] {
        char path[4096] = {};
        // Qt's own way to find the program's folder needs an application object, which does not
        // exist yet. readlink adds no terminator, so the length it returns sets the end of the
        // path.
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
        QString exe = n > 0 ? QString::fromLocal8Bit(path, int(n)) : QString();
        return exe.left(exe.lastIndexOf(QLatin1Char('/')));
    }();
    // Without prefix or suffix: QLibrary tries the platform's own, such as libZQBaseExtension.so.
    QLibrary library(folder + QStringLiteral("/ZQBaseExtension"));
    if (!library.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 3;
    }
    // The compiler cannot check these casts: each type must match the signature the library was
    // built with. A missing export resolves to null.
    const auto enable = reinterpret_cast<FnEnable>(library.resolve("EnableHDScreenSupport"));
    const auto isHD = reinterpret_cast<FnIsHD>(library.resolve("IsHDScreen"));
    const auto appVersion = reinterpret_cast<FnAppVersion>(library.resolve("GetAppVersion"));
    const auto businessData = reinterpret_cast<FnBusinessData>(library.resolve("GetBusinessData"));
    const auto systemVersion = reinterpret_cast<FnSystemVersion>(library.resolve("GetSystemVersion"));
    const auto modify = reinterpret_cast<FnModify>(library.resolve("ModifyStyleSheet"));
    const auto setModify = reinterpret_cast<FnSetModify>(library.resolve("SetModifyFunc"));
    // Tested before the first call, so one missing export ends the run with code 4, apart from the
    // 3 of a failed load.
    if (!enable || !isHD || !appVersion || !businessData || !systemVersion || !modify || !setModify) {
        std::fprintf(stderr, "an export is missing\n");
        return 4;
    }
    const QVariantMap options;
    // Given an empty map, not a null pointer, and called before the line that creates the
    // application.
    enable(&options);
    QCoreApplication app(argc, argv);

    Line("IsHDScreen", isHD() ? QStringLiteral("true") : QStringLiteral("false"));
    QString version;
    // The result is printed as 0 or 1. The test expects 0 beside a version, the reverse of
    // GetBusinessData, where 1 goes with a value.
    const bool noVersion = appVersion(&version, library.fileName());
    Line("GetAppVersion", QStringLiteral("%1 %2").arg(noVersion).arg(version));
    // Nine keys, printed in hex. One that is not found leaves `value` empty, so its line ends in
    // "=0 " with the space.
    for (int key = 0x10000; key <= 0x10008; ++key) {
        QVariant value;
        const bool found = businessData(&value, key);
        std::printf("GetBusinessData(%x)=%d %s\n", key, found ? 1 : 0, value.toString().toUtf8().constData());
    }
    QString system;
    const bool noSystem = systemVersion(&system);
    Line("GetSystemVersion", QStringLiteral("%1 %2").arg(noSystem).arg(system));

    const QString sheet = folder + QStringLiteral("/host.qss");
    // No function is set yet, so this call is the one that edits the sheet.
    modify(QStringLiteral("Japanese"), {sheet});
    QStringList groups;
    // Holds `groups` by reference, so it must be taken out of the library again before `groups`
    // goes out of scope.
    setModify([&groups](const QString& group) { groups << group; });
    modify(QStringLiteral("Korean"), {sheet});
    setModify(nullptr);
    // Joined with commas, so a second call of the function would show up as a second name.
    Line("SetModifyFunc", groups.join(QLatin1Char(',')));
    QFile file(sheet);
    // Read after both calls: the test expects the Japanese font still there, untouched by the
    // Korean call. A sheet that cannot be opened gives an empty value.
    Line("ModifyStyleSheet", file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
    return 0;
}
