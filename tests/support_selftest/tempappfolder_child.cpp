// Run by tst_TempAppFolder as a child process: one test function that passes and one that
// fails, each leaving the path of its CTempAppFolder on standard output.
#include "TempAppFolder.h"

#include <QTest>
#include <cstdio>

class TempAppFolderChild : public QObject
{
    Q_OBJECT

private slots:
    void passes()
    {
        CTempAppFolder folder;
        QVERIFY(folder.writeFile(QStringLiteral("home/evidence.txt"), "kept?"));
        std::printf("ROOT=%s\n", qPrintable(folder.root()));
        std::fflush(stdout);
    }
    void fails()
    {
        CTempAppFolder folder;
        QVERIFY(folder.writeFile(QStringLiteral("home/evidence.txt"), "kept?"));
        std::printf("ROOT=%s\n", qPrintable(folder.root()));
        std::fflush(stdout);
        QFAIL("failing on purpose");
    }
};

QTEST_GUILESS_MAIN(TempAppFolderChild)
#include "tempappfolder_child.moc"
