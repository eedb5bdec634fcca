// Rewrites one style sheet over and over, alternating two font groups, and reports each
// finished rewrite on its own line. The test kills it at some point and looks at the sheet.
#include "StyleSheet/CStyleConfigManager.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: stylesheet_rewriter <StyleSheetConfig.ini> <sheet>\n");
        return 2;
    }
    CStyleConfigManager manager(QString::fromLocal8Bit(argv[1]));
    const QStringList sheets{QString::fromLocal8Bit(argv[2])};
    for (long i = 0;; ++i) {
        manager.ModifyStyleSheet(i % 2 ? QStringLiteral("B") : QStringLiteral("A"), sheets);
        std::printf("%ld\n", i);
        std::fflush(stdout);
    }
}
