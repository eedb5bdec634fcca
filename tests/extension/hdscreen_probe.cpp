// Loads ZQBaseExtension the way the program does, before any application object, and prints
// what EnableHDScreenSupport chose. The display test runs it from a temporary folder so that
// "factor.tmp" lands beside it.
#include "ZQBaseExtension.h"

#include <QCoreApplication>
#include <QLibrary>

#include <cstdio>

namespace {

// What a host's own message handler receives, one line each, the tab written as "\\t".
void PrintRecord(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    std::printf("log=%s\n", line.toUtf8().constData());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hdscreen_probe <path of ZQBaseExtension>\n");
        return 2;
    }
    QLibrary extension(QString::fromLocal8Bit(argv[1]));
    if (!extension.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(extension.errorString()));
        return 3;
    }
    const auto enable = reinterpret_cast<PFN_EnableHDScreenSupport>(extension.resolve("EnableHDScreenSupport"));
    if (!enable) {
        std::fprintf(stderr, "EnableHDScreenSupport is not exported\n");
        return 4;
    }
    // The program's own start options.
    const QVariantMap options{{QStringLiteral("windowWidth"), 1200},
                              {QStringLiteral("windowHeight"), 800},
                              {QStringLiteral("expectedRatio"), 1.0},
                              {QStringLiteral("syncRatio"), true},
                              {QStringLiteral("withoutQt"), false}};
    const auto isHD = reinterpret_cast<PFN_IsHDScreen>(extension.resolve("IsHDScreen"));
    qInstallMessageHandler(PrintRecord);
    enable(&options);
    qInstallMessageHandler(nullptr);
    std::printf("IsHDScreen=%d\n", isHD && isHD() ? 1 : 0);
    std::printf("QT_SCALE_FACTOR=%s\n", qgetenv("QT_SCALE_FACTOR").constData());
    std::printf("QtScaling=%d\n", QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling) ? 1 : 0);
    return 0;
}
