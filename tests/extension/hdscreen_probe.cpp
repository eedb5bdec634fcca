// Loads ZQBaseExtension the way the program does, before any application object, and prints
// what EnableHDScreenSupport chose. The display test runs it from a temporary folder so that
// "factor.tmp" lands beside it.
#include "ZQBaseExtension.h"

#include <QCoreApplication>
#include <QLibrary>

#include <cstdio>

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
    enable(&options);
    std::printf("QT_SCALE_FACTOR=%s\n", qgetenv("QT_SCALE_FACTOR").constData());
    std::printf("QtScaling=%d\n", QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling) ? 1 : 0);
    return 0;
}
