// The voice grid's log lines for its preview player: each names the grid's own handler, and the
// preview's check line is debug output, not the terminal's.
#include "AppMain.h"
#include "CFakePreviewPlayer.h"
#include "CSoundEffectView.h"
#include "LogFormat.h"
#include "TempAppFolder.h"

#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

class TestVoiceGridLog : public QObject
{
    Q_OBJECT

private:
    // A program folder with the product's configuration and skin, and the log set up in it.
    static bool SetUp(CTempAppFolder& folder)
    {
        if (!folder.isValid()
            || !folder.copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"),
                                      QStringLiteral("app/ExeInfoCfg.ini"))
            || !folder.copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")))
            return false;
        LogInit(L"grid.log", folder.path(QStringLiteral("log")).toStdWString().c_str());
        return !LogFilePath().isEmpty();
    }

    static QString LogText()
    {
        QFile log(LogFilePath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private slots:
    void cleanup() { LogResetForTesting(); }

    void playerStateNamesItsHandler()
    {
        CTempAppFolder folder;
        QVERIFY(SetUp(folder));
        CFakePreviewPlayer* player = nullptr;
        const auto players = [&player](QObject* parent) {
            player = new CFakePreviewPlayer(parent);
            return player;
        };
        {
            CSoundEffectView view(nullptr, players);
            QVERIFY(player);
            player->SetState(QMediaPlayer::PlayingState);
            player->SetState(QMediaPlayer::StoppedState);
        }
        const QString text = LogText();
        QCOMPARE(text.count(QStringLiteral("CSoundEffectView::SlotStateChanged:1")), 1);
        QCOMPARE(text.count(QStringLiteral("CSoundEffectView::SlotStateChanged:0")), 1);
        QVERIFY2(!text.contains(QStringLiteral("operator")), qPrintable(text));
    }

    // Each check while a preview loads writes its line where the program's other debug lines
    // go (the log); standard output, which a user starting the program from a terminal sees,
    // gets none.
    void checkLineIsDebugOutput()
    {
        // Qt's messages reach the terminal through the program's own filter, as in the program.
        const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
        InstallTerminalMessageFilter();
        const auto restore = qScopeGuard([testHandler] {
            LogResetForTesting();
            qInstallMessageHandler(testHandler);
        });
        CTempAppFolder folder;
        QVERIFY(SetUp(folder));
        CSoundEffectView view(nullptr, [](QObject* parent) { return new CFakePreviewPlayer(parent); });

        const QString outPath = folder.path(QStringLiteral("stdout.txt"));
        std::fflush(stdout);
        const int saved = ::dup(1);
        QVERIFY(saved >= 0);
        const int file = ::open(QFile::encodeName(outPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QVERIFY(file >= 0);
        ::dup2(file, 1);
        ::close(file);
        QMetaObject::invokeMethod(&view, "SlotPlayCheck");
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);

        QFile out(outPath);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray printed = out.readAll();
        QVERIFY2(!printed.contains("PlayCheck"), printed.constData());
        QCOMPARE(LogText().count(QStringLiteral("=================PlayCheck=================")), 1);
    }
};

QTEST_MAIN(TestVoiceGridLog)
#include "tst_voicegrid_log.moc"
